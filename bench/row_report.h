#pragma once
// A row or growth result as a benchmark's counters and label, kept for the closing tables.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/ratio_table.h"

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
    keep(row);
}

inline void report(benchmark::State& state, const GrowthResult& growth) {
    state.counters["sorn_exponent"] = growth.oursExponent;
    state.counters["floor_exponent"] = growth.floorExponent;
    state.SetLabel(growth.holds() ? "no steeper than its floor" : "STEEPER THAN ITS FLOOR");
    keep(growth);
}

}  // namespace sorn::bench
