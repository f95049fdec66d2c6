// The manual page, made from the same descriptions --help prints.
#include <string>

#include "command.h"
#include "output.h"

namespace sornctl {
namespace {

// Text as roff reads it literally: backslashes and minus signs escaped, no line that
// starts with a control character.
std::string roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        if (c == '\n') out += "\\&";
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

void describe(CLI::App& command, const std::string& path, std::string& page) {
    const auto subcommands = command.get_subcommands([](CLI::App*) { return true; });
    if (subcommands.empty()) {
        std::string synopsis = "\\fB" + roff(path) + "\\fR";
        std::string options;
        for (const CLI::Option* option : command.get_options()) {
            if (option->get_group().empty()) continue;
            if (option->get_positional()) {
                std::string name = option->get_name();
                if (option->get_items_expected_max() > 1) name += "...";
                synopsis += option->get_required() ? " \\fI" + roff(name) + "\\fR"
                                                   : " [\\fI" + roff(name) + "\\fR]";
            } else if (option->get_name() != "--help") {
                std::string name = option->get_name();
                if (option->get_type_size() > 0 && !option->get_type_name().empty())
                    name += " " + option->get_type_name();
                synopsis += " [" + roff(name) + "]";
            }
            if (option->get_name() == "--help") continue;
            options += ".RS\n.TP\n" + roff(option->get_name()) + "\n" +
                       roff(option->get_description()) + "\n.RE\n";
        }
        page += ".TP\n" + synopsis + "\n" + roff(command.get_description()) + "\n" + options;
        return;
    }
    for (CLI::App* sub : subcommands) describe(*sub, path + " " + sub->get_name(), page);
}

}  // namespace

std::string manualPage(CLI::App& app) {
    std::string page = ".TH SORNCTL 1 \"\" \"sorn " SORN_VERSION "\" \"User Commands\"\n";
    page += ".SH NAME\nsornctl \\- " + roff(app.get_description()) + "\n";
    page +=
        ".SH SYNOPSIS\n\\fBsornctl\\fR [\\-\\-json] \\fICOMMAND\\fR [\\fIARGS\\fR]\n"
        ".br\n\\fBsornctl\\fR \\-\\-version | \\-\\-help\n";
    page +=
        ".SH DESCRIPTION\nA command-line host of the library: one command per export "
        "family. Every command takes \\-\\-help.\n";
    page += ".SH COMMANDS\n";
    describe(app, "sornctl", page);
    page += ".SH JSON\n" + roff(kJsonRule) + "\n";
    page += ".SH EXIT STATUS\n" + roff(kExitCodeRule) + "\n";
    return page;
}

}  // namespace sornctl
