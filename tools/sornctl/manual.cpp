// The manual page, made from the same descriptions --help prints.
#include <string>

#include "command.h"
#include "core/settings.h"
#include "output.h"

#ifndef SORN_RELEASE_DATE
#error "SORN_RELEASE_DATE dates the manual page"
#endif

namespace sornctl {
namespace {

// Text as roff reads it literally: backslashes and minus signs escaped, no line that
// starts with a control character.
std::string roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Each input character is looked at once, so the backslashes added here are not escaped
        // again. Text must pass through this function once only: a second pass would turn the
        // "\\-" made from a minus sign into a visible backslash and minus.
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        // The zero-width \& keeps a period or apostrophe at the start of the next line from being
        // read as a roff request: a line feed followed by ".x" becomes a line feed followed by
        // "\&.x".
        if (c == '\n') out += "\\&";
    }
    // The first line has no line feed before it, so the loop above does not guard it.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Walks the command tree depth first and appends one entry for each command without subcommands. A
// command that has some only lends its name to the path, as in "sornctl", "sornctl prefs",
// "sornctl prefs set"; its own description and options are not written.
void describe(CLI::App& command, const std::string& path, std::string& page) {
    // The filter makes CLI11 return the subcommands that are defined; without one it returns those
    // found on the parsed command line.
    const auto subcommands = command.get_subcommands([](CLI::App*) { return true; });
    if (subcommands.empty()) {
        // The font escapes stay outside roff(), which would turn them into visible text.
        std::string synopsis = "\\fB" + roff(path) + "\\fR";
        // Collected apart from the synopsis, because the command's description has to stand
        // between the two on the page.
        std::string options;
        for (const CLI::Option* option : command.get_options()) {
            // An empty group is how CLI11 hides an option from --help, and the page hides it too.
            if (option->get_group().empty()) continue;
            if (option->get_positional()) {
                std::string name = option->get_name();
                // An option that takes several values is marked as repeatable: NAME=VALUE of
                // "prefs set" fills a vector and is required, so it shows as NAME=VALUE... without
                // brackets.
                if (option->get_items_expected_max() > 1) name += "...";
                synopsis += option->get_required() ? " \\fI" + roff(name) + "\\fR"
                                                   : " [\\fI" + roff(name) + "\\fR]";
            } else if (option->get_name() != "--help") {
                std::string name = option->get_name();
                // A flag has type size 0 and shows its name alone, as in [--checksum]; an option
                // with a value also shows the type name.
                if (option->get_type_size() > 0 && !option->get_type_name().empty())
                    name += " " + option->get_type_name();
                synopsis += " [" + roff(name) + "]";
            }
            // Left out of both the synopsis and the list, since the DESCRIPTION section says once
            // that every command takes it.
            if (option->get_name() == "--help") continue;
            // .RS and .RE indent the option one level below its command, and the .TP between them
            // makes the name a tag with the description beside it.
            options += ".RS\n.TP\n" + roff(option->get_name()) + "\n" +
                       roff(option->get_description()) + "\n.RE\n";
        }
        page += ".TP\n" + synopsis + "\n" + roff(command.get_description()) + "\n" + options;
        return;
    }
    for (CLI::App* sub : subcommands) describe(*sub, path + " " + sub->get_name(), page);
}

// A tagged paragraph: the tag in bold, then the text.
std::string item(const std::string& tag, const std::string& text) {
    // Escapes both parts, so callers pass plain text. The result ends with a line feed, which the
    // next request needs in order to start a line.
    return ".TP\n\\fB" + roff(tag) + "\\fR\n" + roff(text) + "\n";
}

// Defaults joined in from sorn::defaults follow the library's constants. Those spelled out in the
// sentences, such as cookies.txt or /tmp, have to be kept in step by hand.
std::string environment() {
    using namespace sorn::defaults;
    std::string text =
        "The library reads these once at start-up (sornctl starts it up at every run):\n";
    text += item("SORN_REFERRER_URL",
                 std::string("The referrer of posts (default ") + kReferrerUrl + ").");
    text += item(
        "SORN_PROBE_HOST",
        std::string("The host name the connectivity probe looks up (default ") + kProbeHost + ").");
    text += item("SORN_PROBE_IMAGE_URL",
                 std::string("The image the probe downloads when the lookup fails (default ") +
                     kProbeImageUrl + ").");
    text += item("SORN_COOKIE_SITE_URL",
                 std::string("The site whose preference cookie completes the display units "
                             "(default ") +
                     kCookieSiteUrl + ").");
    text += item("SORN_COOKIE_FILE",
                 "The cookie file, in Netscape format (default cookies.txt in the store folder).");
    text += item("SORN_HTTP_TIMEOUT_MS",
                 "The connect and stalled-transfer limit of every request, in milliseconds "
                 "(default " +
                     std::to_string(kHttpTimeoutMs) + ").");
    text += item("SORN_HTTP_LOW_SPEED",
                 "Bytes per second below which a transfer counts as stalled (default " +
                     std::to_string(kHttpLowSpeed) + ").");
    text += item("SORN_QUERY_MAX_BYTES",
                 "The largest answer a query or post keeps; a longer one fails it (default " +
                     std::to_string(kQueryMaxBytes) + ").");
    text += item("SORN_HTTP_CA_FILE",
                 "A PEM file of the certificate authorities https trusts (default: the "
                 "system's).");
    text += item("XDG_DATA_HOME, XDG_CONFIG_HOME",
                 "Where the store is looked for (defaults ~/.local/share, ~/.config); "
                 "XDG_DATA_HOME also holds the key file.");
    text += item("XDG_STATE_HOME", "The log folder's base (default ~/.local/state).");
    text += item("XDG_RUNTIME_DIR",
                 "The runtime folder of the file locks and the debug socket, when it is a "
                 "private folder of the user's; else $XDG_STATE_HOME/sorn/run.");
    text += item("DBUS_SESSION_BUS_ADDRESS",
                 "The session bus on which the login keyring is asked for the protection key.");
    text += item("TMPDIR", "The folder of a query's temporary file (default /tmp).");
    return text;
}

std::string files() {
    std::string text;
    // The doubled backslashes are C++ escapes for single ones; roff() then writes each as \e,
    // which the reader sees as one backslash.
    text += item("$XDG_DATA_HOME/Corvane/Desktop/apps.ini",
                 "The store (else $XDG_CONFIG_HOME/Corvane/Desktop/apps.ini). Its section "
                 "Software\\Corvane\\Apps\\AppData\\Debug holds the trace switches: logto "
                 "(w the debug socket, f the log files) and cachebust (T).");
    text += item("$XDG_STATE_HOME/sorn/sornctlsornlogs/",
                 "The log files of sornctl's trace, sorn_YYMMDD_HHMM_SS_NNN.log, a new one "
                 "every 16 MiB.");
    text += item("$XDG_RUNTIME_DIR/sorn/debug.sock",
                 "The debug socket that debugview binds; locks/ beside it holds the file locks.");
    text += item("$XDG_CONFIG_HOME/autostart/HL6.desktop", "The start-up entry.");
    text += item("$XDG_DATA_HOME/sorn/key",
                 "The protection key file, when no login keyring answers; made at the first "
                 "digest write.");
    text += item(".NAME.RANDOM.sorn-tmp",
                 "A download's temporary file beside its destination, renamed over it only "
                 "when the transfer is complete.");
    return text;
}

// .nf switches line filling off, so that each sample command keeps its own line and its spacing,
// and .fi switches it back on for the section that follows.
std::string examples() {
    return ".nf\n" +
           roff(
               "sornctl data set Debug logto w        # trace to the debug socket\n"
               "sornctl debugview                     # and watch it, in another terminal\n"
               "if mode=$(sornctl startup get); then echo \"start-up mode: $mode\"; fi\n"
               "sornctl data list Sub                 # ENTRY=VALUE lines of one section\n"
               "sornctl --json status\n"
               "sornctl download --checksum http://example.invalid/f.zip f.zip") +
           "\n.fi\n";
}

}  // namespace

std::string manualPage(CLI::App& app) {
    // The date and version macros must be string literals, because they are joined with the text
    // around them at compile time. The .TH request comes first, as the man macros expect the title
    // before any section.
    std::string page =
        ".TH SORNCTL 1 \"" SORN_RELEASE_DATE "\" \"sorn " SORN_VERSION "\" \"User Commands\"\n";
    page += ".SH NAME\nsornctl \\- " + roff(app.get_description()) + "\n";
    page +=
        ".SH SYNOPSIS\n\\fBsornctl\\fR [\\-\\-json] \\fICOMMAND\\fR [\\fIARGS\\fR]\n"
        ".br\n\\fBsornctl\\fR \\-\\-version | \\-\\-help\n";
    page +=
        ".SH DESCRIPTION\nA command-line host of the library: one command per export "
        "family. Every command takes \\-\\-help. A getter prints the value alone and exits 1 "
        "when it is not set; a set prints nothing when it succeeds. \\-\\-verbose labels "
        "what a getter prints and shows what a set stored.\n";
    page += ".SH COMMANDS\n";
    describe(app, "sornctl", page);
    page += ".SH JSON\n" + roff(kJsonRule) + "\n";
    // environment(), files() and examples() return finished roff that ends in a line feed. Passing
    // them through roff() here would print their requests as text.
    page += ".SH ENVIRONMENT\n" + environment();
    page += ".SH FILES\n" + files();
    // The same function fills the footer of --help, so the two descriptions of the exit codes
    // agree.
    page += ".SH EXIT STATUS\n" + roff(exitCodeRule()) + "\n";
    page += ".SH EXAMPLES\n" + examples();
    page +=
        ".SH SEE ALSO\n\\fBpkg-config\\fR(1), \\fBenviron\\fR(7), \\fBflock\\fR(2), "
        "\\fBunix\\fR(7)\n";
    return page;
}

}  // namespace sornctl
