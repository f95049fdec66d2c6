// status, log and debugview.
#include <cstdio>
#include <string>

#include "command.h"
#include "core/app.h"
#include "core/file_routines.h"
#include "debug_viewer.h"
#include "output.h"
#include "protection_state.h"
#include "sorn/sorn.h"

namespace sornctl {
namespace {

// Reads the library's state as it stands in this process and changes none of it. The Context
// decides only whether the report is printed as JSON.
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
        .text("protection", protectionInWords(), protectionKind());
    report.print(context.json);
}

// The switch is read once, before writing, so the report and the hint agree with what was done
// with the text. With tracing off the text is dropped, and the reason goes into the JSON report
// or, in plain form, to stderr, which leaves stdout empty.
void log(Context& context, const std::string& text) {
    const bool tracing = isLogging();
    if (tracing) logMessage(text.c_str());
    if (context.json) {
        Report report;
        report.flag("traced", tracing)
            .flag("to file", sorn::logger().toFile())
            .flag("to debugger", sorn::logger().toDebugger());
        if (!tracing) report.text("hint", kTracingOff);
        return report.print(true);
    }
    if (!tracing) std::fprintf(stderr, "sornctl: nothing written: %s\n", kTracingOff);
}

// Constructing this object at program start hands over the installer. The lambda captures nothing,
// as it must to convert to the plain function pointer Installer. The callbacks inside keep a
// reference to the context, so it has to outlive the parsing that runs them.
const Registration registration([](CLI::App& app, Context& context) {
    app.add_subcommand("status",
                       "Show the store, the trace switches, the log file and the protection key "
                       "in force")
        ->callback([&context] { status(context); });

    auto* logCommand = app.add_subcommand(
        "log", "Write TEXT as one trace line (tracing must be on: sornctl data set Debug logto w)");
    // Static because the parser stores the argument here after the installer has returned; a local
    // would be gone by then.
    static std::string text;
    logCommand->add_option("TEXT", text, "The message")->required();
    logCommand->callback([&context] { log(context, text); });

    auto* view = app.add_subcommand(
        "debugview",
        "Print debugger output as it arrives, until interrupted (exit 0) or taken over (exit 1)");
    // Outlives the installer for the same reason, and stays false unless the flag is given.
    static bool force = false;
    view->add_flag("--force", force, "Take the socket over from a viewer that already listens");
    view->callback([&context] { debugview(context, force); });
});

}  // namespace
}  // namespace sornctl
