// status, log and debugview.
#include <csignal>
#include <cstdio>
#include <string>

#include "command.h"
#include "core/app.h"
#include "core/file_routines.h"
#include "output.h"
#include "platform/posix/debug_socket.h"
#include "sorn/sorn.h"

namespace sornctl {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void status(Context& context) {
    const sorn::CsornApp& app = sorn::theApp();
    const sorn::CDbgLog& log = sorn::logger();
    Report report;
    report.text("store", app.m_iniPath)
        .flag("store exists", sorn::fileExists(app.m_iniPath))
        .flag("tracing", log.enabled())
        .flag("trace to file", log.toFile())
        .flag("trace to debugger", log.toDebugger())
        .flag("cache-bust", app.m_cacheBust)
        .text("log file", log.logFilePath());
    report.print(context.json);
}

void debugview(Context& context) {
    sorn::platform::posix::DebugSocket socket;
    if (!socket.ok()) {
        return fail(context, "cannot bind " + socket.path());
    }
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    std::fprintf(stderr, "listening on %s (Ctrl-C to stop)\n", socket.path().c_str());
    std::string message;
    while (!interrupted) {
        if (!socket.receive(message, 200)) continue;
        if (context.json) {
            std::printf("%s\n", jsonQuoted(message).c_str());
        } else {
            std::fwrite(message.data(), 1, message.size(), stdout);
            if (message.empty() || message.back() != '\n') std::fputc('\n', stdout);
        }
        std::fflush(stdout);
    }
}

const Registration registration([](CLI::App& app, Context& context) {
    app.add_subcommand("status", "Show the store, the trace switches and the log file")
        ->callback([&context] { status(context); });

    auto* log = app.add_subcommand("log", "Write TEXT as one trace line");
    static std::string text;
    log->add_option("TEXT", text, "The message")->required();
    log->callback([] { logMessage(text.c_str()); });

    app.add_subcommand("debugview", "Print debugger output as it arrives, until interrupted")
        ->callback([&context] { debugview(context); });
});

}  // namespace
}  // namespace sornctl
