#pragma once
// Memory figures of a benchmark, each measured in a child process of its own so that what
// one measurement leaves resident never counts in the next.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace sorn::bench {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it is not there.
inline long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Runs `measure` in a forked child and gives back what it returned; -1 when the child
// could not report.
inline long measuredInChild(const std::function<long()>& measure) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const long figure = measure();
        (void)!::write(pipeFds[1], &figure, sizeof figure);
        std::_Exit(0);
    }
    ::close(pipeFds[1]);
    long figure = -1;
    if (child < 0 || ::read(pipeFds[0], &figure, sizeof figure) != sizeof figure) figure = -1;
    ::close(pipeFds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return figure;
}

// In the calling process: the peak resident size during `work` above the size before it,
// in KiB; -1 when `work` fails.
inline long peakDuringKiB(const std::function<bool()>& work) {
    const long idle = statusKiB("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts from now
    return work() ? statusKiB("VmHWM") - idle : -1;
}

}  // namespace sorn::bench
