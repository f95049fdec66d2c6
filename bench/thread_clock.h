#pragma once
// The calling thread's processor time in microseconds (POSIX benchmarks).
#include <time.h>

namespace sorn::bench {

inline double threadCpuUs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace sorn::bench
