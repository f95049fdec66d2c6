// The terminal's width from the kernel, read again after each SIGWINCH.
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "terminal.h"

namespace sornctl {
namespace {

// Starts at 1 so that the first columns() call asks the kernel. The type is one a signal handler
// may write.
volatile std::sig_atomic_t resized = 1;

void noteResize(int) {
    resized = 1;
}

}  // namespace

void prepareStandardStreams() {}

Terminal::Terminal() : usable_(::isatty(STDERR_FILENO) == 1) {
    if (!usable_) return;
    struct sigaction action {};
    action.sa_handler = noteResize;
    sigemptyset(&action.sa_mask);
    // Lets system calls that a resize interrupts restart where they can.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

Terminal::~Terminal() {
    if (usable_) signal(SIGWINCH, SIG_DFL);
}

size_t Terminal::columns() const {
    static size_t known = 80;
    if (resized) {
        // Cleared before the query: a resize arriving during it sets the flag again, and the next
        // call asks once more.
        resized = 0;
        winsize size{};
        known =
            ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    }
    return known;
}

}  // namespace sornctl
