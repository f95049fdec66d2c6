// sornctl: the command-line host of the library; every export family is a sub-command.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "core/app.h"
#include "output.h"
#include "terminal.h"

#ifndef SORN_VERSION
#error "SORN_VERSION names the version sornctl reports"
#endif

namespace sornctl {
namespace {

std::vector<Installer>& installers() {
    static std::vector<Installer> all;
    return all;
}

// "'bogus' is not a sornctl command" and the commands there are, when a word that should
// name a command names none; empty when every command word is known.
std::string unknownCommand(CLI::App& app, const std::vector<std::string>& words) {
    CLI::App* at = &app;
    std::string path = "sornctl";
    for (const std::string& word : words) {
        if (!word.empty() && word[0] == '-') continue;
        const auto commands = at->get_subcommands([](CLI::App*) { return true; });
        if (commands.empty()) return {};
        CLI::App* next = nullptr;
        for (CLI::App* command : commands) {
            if (command->check_name(word)) next = command;
        }
        if (!next) {
            std::string text = "'" + word + "' is not a " + path + " command; the commands are:\n";
            for (CLI::App* command : commands) {
                char line[160];
                std::snprintf(line, sizeof line, "  %-12s %s\n", command->get_name().c_str(),
                              command->get_description().c_str());
                text += line;
            }
            return text;
        }
        at = next;
        path += " " + word;
    }
    return {};
}

}  // namespace

Registration::Registration(Installer installer) {
    installers().push_back(installer);
}

void installAll(CLI::App& app, Context& context) {
    for (Installer installer : installers()) installer(app, context);
}

}  // namespace sornctl

int main(int argc, char** argv) {
    sornctl::prepareStandardStreams();
    CLI::App app{"Drive the sorn service library from the command line.", "sornctl"};
    app.require_subcommand(1);
    app.fallthrough();  // --json and the other top-level flags are taken anywhere
    app.footer(std::string(sornctl::kJsonRule) + "\n" + sornctl::exitCodeRule());
    app.set_version_flag("--version", "sornctl " SORN_VERSION);
    sornctl::Context context;
    app.add_flag("--json", context.json, "Print results as one JSON object");
    app.add_flag("--verbose", context.verbose,
                 "Label what getters print, and print what a set stored");
    // Every message of a parse error names the program, as every other message does.
    app.failure_message([](const CLI::App* at, const CLI::Error& error) {
        return "sornctl: " + CLI::FailureMessage::simple(at, error);
    });
    app.add_flag_callback(
           "--manual-page",
           [&app] {
               std::fputs(sornctl::manualPage(app).c_str(), stdout);
               throw CLI::Success();
           },
           "Print the manual page (roff)")
        ->group("");
    sornctl::installAll(app, context);

    std::vector<std::string> words(argv + 1, argv + argc);
    if (const std::string unknown = sornctl::unknownCommand(app, words); !unknown.empty()) {
        std::fprintf(stderr, "sornctl: %s", unknown.c_str());
        return sornctl::kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? sornctl::kExitOk : sornctl::kExitUsage;
    }
    return context.exitCode;
}
