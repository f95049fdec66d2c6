#pragma once
// The stop requests of the system while a long command runs (Ctrl-C, and SIGTERM and SIGHUP
// or Ctrl-Break and the console closing): the handler only notes the request, and the
// command stops at its next check and cleans up.

namespace sornctl {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal caught since construction, 0 when none. Safe on any thread.
    int caught() const;
    // 128 + the signal, the exit code of a command a signal ended (stopSignalCodes()).
    int exitCode() const { return 128 + caught(); }
};

// The exit codes of the stop requests of this system, for the exit-code rule.
const char* stopSignalCodes();

}  // namespace sornctl
