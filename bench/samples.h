#pragma once
// Timed samples of a benchmark: each call timed on its own, the median reported, so that a
// stray slow call (a page fault, a busy neighbour) does not decide the result.
#include <algorithm>
#include <chrono>
#include <vector>

namespace sorn::bench {

// The microseconds one run of `call` takes.
template <class Call>
double timedUs(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// The same by `clockUs` (microseconds); the wall clock when it is null.
template <class Call>
double timedUs(Call&& call, double (*clockUs)()) {
    if (!clockUs) return timedUs(call);
    const double start = clockUs();
    call();
    return clockUs() - start;
}

inline double median(std::vector<double>& samples) {
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(samples.size() / 2),
                     samples.end());
    return samples[samples.size() / 2];
}

}  // namespace sorn::bench
