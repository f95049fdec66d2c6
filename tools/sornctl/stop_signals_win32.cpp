// Ctrl-C, Ctrl-Break and the console closing, from the console's control handler. The
// handler runs on a thread of its own that the system starts; the numbers are those the C
// runtime gives these events (SIGINT, SIGBREAK), the console closing counts as a hang-up.
#include "stop_signals_win32.h"

#include <windows.h>

#include <atomic>
#include <csignal>

#include "signals.h"

namespace sornctl {
namespace {

constexpr int kHangUp = 1;

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            caughtSignal.store(SIGINT);
            return TRUE;
        case CTRL_BREAK_EVENT:
            caughtSignal.store(SIGBREAK);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // The process ends when this returns: it waits here while the command stops and
            // cleans up, up to the system's own time limit.
            caughtSignal.store(kHangUp);
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

StopSignals::StopSignals() {
    caughtSignal.store(0);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

int StopSignals::caught() const {
    return caughtSignal.load();
}

const char* stopSignalCodes() {
    return "130 Ctrl-C, 149 Ctrl-Break, 129 the console closed";
}

}  // namespace sornctl
