#pragma once
// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) while a long command runs: the
// handler only notes the signal, and the command stops at its next check and cleans up.
#include <csignal>

namespace sornctl {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal caught since construction, 0 when none. Safe on any thread.
    int caught() const;
    // 128 + the signal, the exit code of a command a signal ended (130, 143, 129).
    int exitCode() const { return 128 + caught(); }

private:
    struct sigaction oldInterrupt_ {};
    struct sigaction oldTerminate_ {};
    struct sigaction oldHangUp_ {};
};

}  // namespace sornctl
