// status, log and debugview.
#include <csignal>
#include <cstdio>
#include <string>

#include "command.h"
#include "core/app.h"
#include "core/file_routines.h"
#include "output.h"
#include "platform/posix/debug_socket.h"
#include "platform/protection.h"
#include "signals.h"
#include "sorn/sorn.h"

namespace sornctl {
namespace {

std::string protectionName(sorn::platform::ProtectionKind kind) {
    switch (kind) {
        case sorn::platform::ProtectionKind::System:
            return "system";
        case sorn::platform::ProtectionKind::Keyring:
            return "keyring";
        case sorn::platform::ProtectionKind::KeyFile:
            return "key file";
        case sorn::platform::ProtectionKind::None:
            break;
    }
    return "none";
}

}  // namespace

std::string protectionInForce() {
    return protectionName(sorn::platform::protection().kind());
}

namespace {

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
        .text("log file", log.logFilePath())
        .text("protection", protectionInForce());
    report.print(context.json);
}

void debugview(Context& context, bool force) {
    if (!force && sorn::platform::posix::debugViewerListening()) {
        return fail(context, "another viewer is already listening (--force takes the socket over)");
    }
    sorn::platform::posix::DebugSocket socket;
    if (!socket.ok()) {
        return fail(context, "cannot bind " + socket.path());
    }
    const StopSignals stop;
    std::fprintf(stderr, "listening on %s (Ctrl-C to stop)\n", socket.path().c_str());
    std::string message;
    while (!stop.caught()) {
        if (!socket.receive(message, 200)) continue;
        if (context.json) {
            printJson(Json{{"message", jsonText(message)}});
        } else {
            std::fwrite(message.data(), 1, message.size(), stdout);
            if (message.empty() || message.back() != '\n') std::fputc('\n', stdout);
        }
        std::fflush(stdout);
    }
}

const Registration registration([](CLI::App& app, Context& context) {
    app.add_subcommand("status",
                       "Show the store, the trace switches, the log file and the protection key "
                       "in force")
        ->callback([&context] { status(context); });

    auto* log = app.add_subcommand("log", "Write TEXT as one trace line");
    static std::string text;
    log->add_option("TEXT", text, "The message")->required();
    log->callback([] { logMessage(text.c_str()); });

    auto* view = app.add_subcommand(
        "debugview", "Print debugger output as it arrives, until interrupted (exit 0)");
    static bool force = false;
    view->add_flag("--force", force, "Take the socket over from a viewer that already listens");
    view->callback([&context] { debugview(context, force); });
});

}  // namespace
}  // namespace sornctl
