// The debugger output arrives on the library's debug socket, which one viewer binds.
#include <cstdio>
#include <string>

#include "core/app.h"
#include "debug_viewer.h"
#include "output.h"
#include "platform/posix/debug_socket.h"
#include "signals.h"

namespace sornctl {

void debugview(Context& context, bool force) {
    // Asked before the DebugSocket is constructed, so that without force a viewer that already
    // listens keeps its socket.
    if (!force && sorn::platform::posix::debugViewerListening()) {
        return fail(context, "another viewer is already listening (--force takes the socket over)");
    }
    sorn::platform::posix::DebugSocket socket;
    if (!socket.ok()) {
        return fail(context, "cannot bind " + socket.path());
    }
    const StopSignals stop;
    std::fprintf(stderr, "listening on %s (Ctrl-C to stop)\n", socket.path().c_str());
    if (!sorn::logger().toDebugger()) {
        std::fprintf(stderr, "sornctl: nothing will arrive from this store: %s\n", kTracingOff);
    }
    std::string message;
    while (!stop.caught()) {
        // A receive that brings nothing leads back to the loop test, which is where a stop request
        // is noticed. Only then is the binding checked, so a message that did arrive is printed
        // before this viewer gives up.
        if (!socket.receive(message, 200)) {
            if (!socket.stillBound()) {
                return fail(context, "another viewer took " + socket.path() +
                                         " over (debugview --force); this one stops");
            }
            continue;
        }
        if (context.json) {
            printJson(Json{{"message", jsonText(message)}});
        } else {
            std::fwrite(message.data(), 1, message.size(), stdout);
            // A message that already ends its line gets no second line feed; an empty one prints
            // as a blank line.
            if (message.empty() || message.back() != '\n') std::fputc('\n', stdout);
        }
        // Flushed after each message, since a pipe or file would otherwise hold the output back in
        // the stdio buffer.
        std::fflush(stdout);
    }
}

}  // namespace sornctl
