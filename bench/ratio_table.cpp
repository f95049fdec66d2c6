/*
 * Times a piece of work and its floor in alternating pairs, reduces the samples to medians, ratios
 * and exponents, and prints the collected results as text tables. Both measuring functions draw
 * their samples through one helper and only return their result; it reaches the tables when it is
 * passed to keep(). Kept results live in one process-wide object behind a mutex, so printTables()
 * shows what was kept before it, in that order.
 */
#include "bench/ratio_table.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "bench/samples.h"

namespace sorn::bench {
namespace {

struct Kept {
    std::mutex mutex;
    std::vector<RowResult> rows;
    std::vector<GrowthResult> growths;
};

// Built on the first call, so keeping a result does not depend on the order in which static
// objects are set up.
Kept& kept() {
    static Kept instance;
    return instance;
}

// The two kinds are inverses: with 50 us for the floor and 60 us for the library, the time ratio
// is 1.2 and the speed ratio 0.83. A time that is not positive gives 0 instead of a division.
double ratioOf(Goal kind, double floorUs, double oursUs) {
    if (floorUs <= 0 || oursUs <= 0) return 0;
    return kind == Goal::TimeAtMost ? oursUs / floorUs : floorUs / oursUs;
}

// The rounds in which a growth table visits its steps.
constexpr int kGrowthRounds = 5;

// Samples of both, one each in turn, the order alternating from pair to pair (`first`: the
// index of the first pair among those taken of the same two before).
void samplePairs(int count, int first, const std::function<void()>& floor,
                 const std::function<void()>& ours, const std::function<void()>& before,
                 double (*clockUs)(), std::vector<double>& floorSamples,
                 std::vector<double>& ourSamples) {
    const auto timed = [&before, clockUs](std::vector<double>& samples,
                                          const std::function<void()>& call) {
        // Runs outside the timed call, so its cost is in no sample. The test is needed because
        // calling an empty std::function throws.
        if (before) before();
        samples.push_back(timedUs(call, clockUs));
    };
    // Counting from `first` carries the alternation across calls: after 3 pairs, the next 3 are
    // numbers 3, 4 and 5, so the library's work leads in the first of them.
    for (int i = first; i < first + count; ++i) {
        if (i % 2 == 0) {
            timed(floorSamples, floor);
            timed(ourSamples, ours);
        } else {
            timed(ourSamples, ours);
            timed(floorSamples, floor);
        }
    }
}

}  // namespace

bool RowResult::holds() const {
    return definition.kind == Goal::TimeAtMost ? ratio <= definition.goal
                                               : ratio >= definition.goal;
}

// The margin is one-sided: beside a floor of 0.95, an exponent of 1.04 holds and 1.06 does not,
// while a lower one passes however low it is.
bool GrowthResult::holds() const {
    return oursExponent <= floorExponent + 0.1;
}

RowResult measureRow(const RowDefinition& definition, const std::function<void()>& floor,
                     const std::function<void()>& ours, const std::function<void()>& before) {
    RowResult result{definition};
    std::vector<double> allFloor, allOurs, ratios;
    // median() picks an element of its list, so a row needs at least one round and one sample per
    // round.
    for (int round = 0; round < definition.rounds; ++round) {
        std::vector<double> floorSamples, ourSamples;
        samplePairs(definition.samples, 0, floor, ours, before, definition.clockUs, floorSamples,
                    ourSamples);
        allFloor.insert(allFloor.end(), floorSamples.begin(), floorSamples.end());
        allOurs.insert(allOurs.end(), ourSamples.begin(), ourSamples.end());
        ratios.push_back(ratioOf(definition.kind, median(floorSamples), median(ourSamples)));
    }
    // Taken over the samples of all rounds together, so oursUs / floorUs can differ a little from
    // `ratio`, the median of the rounds' own ratios.
    result.floorUs = median(allFloor);
    result.oursUs = median(allOurs);
    result.lowest = *std::min_element(ratios.begin(), ratios.end());
    result.highest = *std::max_element(ratios.begin(), ratios.end());
    result.ratio = median(ratios);
    return result;
}

GrowthResult measureGrowth(const std::string& input, const std::string& work,
                           const std::string& floor, const std::vector<GrowthStep>& steps,
                           int samples, double (*clockUs)()) {
    GrowthResult result{input, work, floor, {}, {}, {}, 0, 0};
    // The steps are visited in rounds, a share of the samples each time, so that a machine
    // that gets slower or faster meanwhile moves every step alike, not the last ones alone.
    std::vector<std::vector<double>> floorSamples(steps.size()), ourSamples(steps.size());
    // With fewer samples than kGrowthRounds there are only as many rounds as samples, so no round
    // is left without a pair.
    const int rounds = std::max(1, std::min(samples, kGrowthRounds));
    for (int round = 0, taken = 0; round < rounds; ++round) {
        // The running total is divided, not the share, so rounding loses no sample: 31 samples in
        // 5 rounds end at 6, 12, 18, 24 and 31, which gives counts of 6, 6, 6, 6 and 7.
        const int count = samples * (round + 1) / rounds - taken;
        for (size_t i = 0; i < steps.size(); ++i) {
            samplePairs(count, taken, steps[i].floor, steps[i].ours, {}, clockUs, floorSamples[i],
                        ourSamples[i]);
        }
        taken += count;
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        result.sizes.push_back(steps[i].size);
        result.floorUs.push_back(median(floorSamples[i]));
        result.oursUs.push_back(median(ourSamples[i]));
    }
    // An exponent needs two sizes to compare; with fewer, all four stay 0.
    if (steps.size() >= 2) {
        const double decades = static_cast<double>(steps.size() - 1);
        // The mean exponent per step: over 4 steps, times from 10 us to 10,000 us give log10(1000)
        // / 3 = 1, which is linear growth.
        const auto overall = [decades](const std::vector<double>& times) {
            return std::log10(times.back() / times.front()) / decades;
        };
        // From 200 us to 2,000 us this gives 1, and to 20,000 us it gives 2, which is quadratic
        // growth.
        const auto last = [](const std::vector<double>& times) {
            return std::log10(times.back() / times[times.size() - 2]);
        };
        result.floorExponent = last(result.floorUs);
        result.oursExponent = last(result.oursUs);
        result.floorOverall = overall(result.floorUs);
        result.oursOverall = overall(result.oursUs);
    }
    return result;
}

void keep(const RowResult& row) {
    const std::lock_guard<std::mutex> hold(kept().mutex);
    kept().rows.push_back(row);
}

void keep(const GrowthResult& growth) {
    const std::lock_guard<std::mutex> hold(kept().mutex);
    kept().growths.push_back(growth);
}

std::string rowLine(const RowResult& row) {
    char line[512];
    const char* sign = row.definition.kind == Goal::TimeAtMost ? "<=" : ">=";
    // The widths match the heading in printTables(), where the range's 11 columns are 5 + 1 + 5.
    // They are minimums, so a longer name shifts its row, and snprintf cuts the line at the
    // buffer's end.
    std::snprintf(line, sizeof line,
                  "%-58s | %-42s | %10.1f | %10.1f | %5.2f | %5.2f-%-5.2f | %s %.2f %s",
                  row.definition.work.c_str(), row.definition.floor.c_str(), row.floorUs,
                  row.oursUs, row.ratio, row.lowest, row.highest, sign, row.definition.goal,
                  row.holds() ? "ok" : "MISSED");
    return line;
}

void printTables() {
    // Held until the tables are out. The mutex is not recursive, so nothing called from here may
    // call keep().
    const std::lock_guard<std::mutex> hold(kept().mutex);
    if (!kept().rows.empty()) {
        std::printf(
            "\nRatios against their floors (medians of interleaved rounds; range over the "
            "rounds)\n");
        std::printf("%-58s | %-42s | %10s | %10s | %5s | %-11s | %s\n", "work", "floor", "floor us",
                    "sorn us", "ratio", "range", "goal");
        for (const RowResult& row : kept().rows) std::printf("%s\n", rowLine(row).c_str());
    }
    if (!kept().growths.empty()) {
        std::printf(
            "\nGrowth: each input scaled by 10 x steps; exponent = log10 of the time's "
            "growth per step\n");
        for (const GrowthResult& growth : kept().growths) {
            std::printf("%s (%s; floor: %s)\n", growth.input.c_str(), growth.work.c_str(),
                        growth.floor.c_str());
            for (size_t i = 0; i < growth.sizes.size(); ++i) {
                std::printf("  %-14s floor %12.1f us   sorn %12.1f us\n", growth.sizes[i].c_str(),
                            growth.floorUs[i], growth.oursUs[i]);
            }
            std::printf(
                "  exponent over the last step: sorn %.2f, floor %.2f %s (whole range: "
                "sorn %.2f, floor %.2f)\n",
                growth.oursExponent, growth.floorExponent,
                growth.holds() ? "ok" : "STEEPER THAN ITS FLOOR", growth.oursOverall,
                growth.floorOverall);
        }
    }
    std::fflush(stdout);
}

}  // namespace sorn::bench
