/*
 * Notes SIGINT, SIGTERM and SIGHUP in an atomic that caught() reads. The constructor installs the
 * handler and the destructor puts the earlier actions back.
 */
#include "signals.h"

#include <atomic>

namespace sornctl {
namespace {

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note(int signal) {
    caughtSignal.store(signal);
}

}  // namespace

StopSignals::StopSignals() {
    // Cleared before the handlers go in, so a signal arriving during setup is kept.
    caughtSignal.store(0);
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInterrupt_);
    sigaction(SIGTERM, &action, &oldTerminate_);
    sigaction(SIGHUP, &action, &oldHangUp_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &oldInterrupt_, nullptr);
    sigaction(SIGTERM, &oldTerminate_, nullptr);
    sigaction(SIGHUP, &oldHangUp_, nullptr);
}

int StopSignals::caught() const {
    return caughtSignal.load();
}

}  // namespace sornctl
