#pragma once
// The ratio table of the benchmarks: each row is a piece of the library's work timed against
// its floor (the least that work needs) in the same run, in interleaved rounds; a round's
// ratio is the median of its samples over the median of the floor's, and a row gives the
// median of its rounds with their range, against its goal. The growth table scales one
// input by 10 x steps and gives the library's exponent beside the floor's.
// Portable: the Windows ratio program uses it too.
#include <functional>
#include <string>
#include <vector>

namespace sorn::bench {

// How a row's ratio is read: time over the floor's time (at most the goal), or speed over
// the floor's speed, the floor's time over the library's (at least the goal).
enum class Goal { TimeAtMost, SpeedAtLeast };

struct RowDefinition {
    std::string work;   // what the library does
    std::string floor;  // what the floor does
    double goal = 1.0;
    Goal kind = Goal::TimeAtMost;
    int rounds = 5;
    int samples = 31;  // of each, per round
    // The clock of the samples, in microseconds; null for the wall clock. Work that only
    // computes and copies may be timed by the thread's processor time, which a busy machine's
    // other programs do not add to.
    double (*clockUs)() = nullptr;
};

struct RowResult {
    RowDefinition definition;
    double floorUs = 0;  // median of every floor sample
    double oursUs = 0;   // median of every sample of the library's work
    double ratio = 0;    // median of the rounds' ratios
    double lowest = 0;   // the rounds' range
    double highest = 0;
    bool holds() const;
};

// Times `floor` and `ours` one sample each in turn, in alternating order, for every round;
// `before` (untimed) runs before each sample, to restore what a sample changed.
RowResult measureRow(const RowDefinition& definition, const std::function<void()>& floor,
                     const std::function<void()>& ours, const std::function<void()>& before = {});

// One input scaled in steps of 10 x: the library's work and the floor's at each step.
struct GrowthStep {
    std::string size;  // the input's size at this step, for a person
    std::function<void()> floor;
    std::function<void()> ours;
};

struct GrowthResult {
    std::string input;
    std::string work;
    std::string floor;
    std::vector<std::string> sizes;
    std::vector<double> floorUs;
    std::vector<double> oursUs;
    // log10 of the time's growth over the last 10 x step, where fixed costs weigh least
    double floorExponent = 0;
    double oursExponent = 0;
    // the same over the whole range, per 10 x step
    double floorOverall = 0;
    double oursOverall = 0;
    bool holds() const;  // no steeper than the floor over the last step (within 0.1)
};

// Every step's pairs are taken in rounds that visit all the steps in turn, so that a change
// in the machine's speed during the run weighs on every step alike.
GrowthResult measureGrowth(const std::string& input, const std::string& work,
                           const std::string& floor, const std::vector<GrowthStep>& steps,
                           int samples = 15, double (*clockUs)() = nullptr);

// Results kept for the tables printed at the end of the run.
void keep(const RowResult& row);
void keep(const GrowthResult& growth);
void printTables();

// The row as a line of text (the Windows ratio program prints it alone).
std::string rowLine(const RowResult& row);

}  // namespace sorn::bench
