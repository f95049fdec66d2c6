// Ctrl-C, SIGTERM and SIGHUP (the terminal closed).
#include <atomic>
#include <csignal>

#include "signals.h"

namespace sornctl {
namespace {

std::atomic<int> caughtSignal{0};
// A handler can interrupt any instruction, so its store must not need a lock.
static_assert(std::atomic<int>::is_always_lock_free);

// The earlier actions are kept once per process, so only one StopSignals may live at a time: a
// second would save note() as the earlier action.
struct sigaction oldInterrupt {};
struct sigaction oldTerminate {};
struct sigaction oldHangUp {};

void note(int signal) {
    caughtSignal.store(signal);
}

}  // namespace

StopSignals::StopSignals() {
    caughtSignal.store(0);
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInterrupt);
    sigaction(SIGTERM, &action, &oldTerminate);
    sigaction(SIGHUP, &action, &oldHangUp);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGTERM, &oldTerminate, nullptr);
    sigaction(SIGHUP, &oldHangUp, nullptr);
}

int StopSignals::caught() const {
    return caughtSignal.load();
}

// Each code is 128 plus the signal number, as in exitCode(): 2, 15 and 1.
const char* stopSignalCodes() {
    return "130 Ctrl-C, 143 SIGTERM, 129 SIGHUP";
}

}  // namespace sornctl
