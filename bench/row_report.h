/*
 * Turns measurements into the counters and the verdict label that the benchmark library shows
 * beside a benchmark. The report() functions take a finished result and also pass it to keep() for
 * the closing tables, whereas againstFloor() does its own timing inside the benchmark's loop and
 * leaves its ratio in the counters and label alone.
 */
#pragma once
// A row or growth result as a benchmark's counters and label, kept for the closing tables.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "bench/ratio_table.h"
#include "bench/samples.h"

namespace sorn::bench {

inline void report(benchmark::State& state, const RowResult& row) {
    state.counters["floor_us"] = row.floorUs;
    state.counters["sorn_us"] = row.oursUs;
    state.counters["ratio"] = row.ratio;
    state.counters["ratio_low"] = row.lowest;
    state.counters["ratio_high"] = row.highest;
    char label[64];
    std::snprintf(label, sizeof label, "%s %.2f: %s",
                  row.definition.kind == Goal::TimeAtMost ? "<=" : ">=", row.definition.goal,
                  row.holds() ? "ok" : "MISSED");
    state.SetLabel(label);
    // Each call adds a row, while counters and label are overwritten, so a benchmark that reports
    // inside its loop should run a single iteration.
    keep(row);
}

inline void report(benchmark::State& state, const GrowthResult& growth) {
    state.counters["sorn_exponent"] = growth.oursExponent;
    state.counters["floor_exponent"] = growth.floorExponent;
    state.SetLabel(growth.holds() ? "no steeper than its floor" : "STEEPER THAN ITS FLOOR");
    keep(growth);
}

// Times `floor` and `ours` once each per benchmark iteration, in alternating order, and
// reports the ratio of their medians against `limit`.
inline void againstFloor(benchmark::State& state, double limit, const std::function<void()>& floor,
                         const std::function<void()>& ours) {
    std::vector<double> floorSamples;
    std::vector<double> ourSamples;
    int round = 0;
    // The benchmark library sets the number of passes, and each adds one sample to both lists; the
    // medians below need at least one.
    for (auto _ : state) {
        if (round++ % 2 == 0) {
            floorSamples.push_back(timedUs(floor));
            ourSamples.push_back(timedUs(ours));
        } else {
            ourSamples.push_back(timedUs(ours));
            floorSamples.push_back(timedUs(floor));
        }
    }
    const double floorUs = median(floorSamples);
    const double ourUs = median(ourSamples);
    const double ratio = ourUs / floorUs;
    state.counters["floor_us"] = floorUs;
    state.counters["ours_us"] = ourUs;
    state.counters["ratio"] = ratio;
    char label[64];
    // Both formats take the same single argument, and a ratio equal to the limit passes: 1.5
    // against 1.5 reads "ratio ok (<= 1.5)".
    std::snprintf(label, sizeof label, ratio <= limit ? "ratio ok (<= %.1f)" : "RATIO ABOVE %.1f",
                  limit);
    state.SetLabel(label);
}

}  // namespace sorn::bench
