// sornctl as a command line: the exit-code rule, --json anywhere with valid JSON for any
// bytes, the progress bar on a terminal, signals during a download, and one viewer.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "support/host_library.h"
#include "support/loopback_server.h"

namespace sorn::test {
namespace {

using nlohmann::json;

// An empty `part` is found in whatever text it is given, so a case that expects "" checks only the
// exit code.
bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Parses without exceptions: bad input, or text left over after the first value, gives a discarded
// value and a recorded failure, not a throw from the parser. The expectation does not stop the
// test, and calling value() on a discarded result throws, so such a test still ends as failed.
json parsed(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << "not JSON: " << text;
    return value;
}

// Collects six bits per digit and gives out a byte as soon as eight are held. For "TWE=" the
// digits are 19, 22 and 4: after W twelve bits are held and the top eight give 77 ('M'), four
// stay; after E ten are held and give 97 ('a'); the padding then ends the loop and the two spare
// bits are dropped. Expects only alphabet characters before the padding.
std::string fromBase64(const std::string& text) {
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        // The bits already given out are never cleared. They move up and fall off the unsigned
        // 32-bit value, which is well defined, and the mask below keeps them out of the next byte.
        group = (group << 6) | static_cast<uint32_t>(kDigits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return out;
}

// A text field's bytes by the documented rule: a string, or {"base64": ...}.
std::string bytesOf(const json& field) {
    if (field.is_string()) return field.get<std::string>();
    // Exactly one member is accepted, so a key beside "base64" fails the test too. The check is
    // not fatal: an object without "base64" then decodes to the empty string, while a field that
    // is no object makes value() throw.
    EXPECT_TRUE(field.is_object() && field.size() == 1 && field.contains("base64")) << field;
    return fromBase64(field.value("base64", ""));
}

// Goes down through arrays and objects; other values end the recursion, so only keys are judged,
// not texts. The whole key has to match: "store_exists" passes, "storeExists" fails at its capital
// and "_store" at its first character. The expression is static so that the recursion does not
// compile it again for each level.
void expectSnakeCaseKeys(const json& value) {
    static const std::regex kSnake("[a-z][a-z0-9_]*");
    if (value.is_array()) {
        for (const json& item : value) expectSnakeCaseKeys(item);
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            EXPECT_TRUE(std::regex_match(key, kSnake)) << key;
            expectSnakeCaseKeys(item);
        }
    }
}

TEST(SornctlCommandLine, OneExitCodeRule) {
    HostSandbox box;
    // The store starts out empty so that the comparison after the loop can show that none of the
    // refused writes reached it.
    box.writeStore("");
    struct Case {
        const char* arguments;
        int exitCode;
        const char* output;  // a part of what it prints
    };
    // The arguments are written for a shell: in the `data set` case the shell runs printf, so the
    // program receives a real line feed inside the value. Usage mistakes are expected to give 2,
    // and commands that are well formed but do not succeed give 1. `data get` of a missing entry
    // is such a failure, with no text demanded.
    const Case cases[] = {
        {"--version", 0, "sornctl 1.0.0\n"},
        {"--help", 0, "Exit codes: 0 success; 1 failure"},
        {"", 2, "sornctl: A subcommand is required"},
        {"bogus", 2, "'bogus' is not a sornctl command; the commands are:\n  status "},
        {"data bogus Sub", 2, "'bogus' is not a sornctl data command"},
        {"status --bogus", 2, "--bogus"},
        {"data get Sub", 2, "sornctl: ENTRY is required"},
        {"status --bogus", 2, "sornctl: The following argument was not expected: --bogus"},
        {"data set-int Sub n twelve", 2, "twelve"},
        {"settings set nosuch=1", 2, "expected FIELD=VALUE"},
        {"settings set productCode=123456", 2, "holds at most 5 bytes"},
        {"profile set userName=x", 2, "expected FIELD=VALUE"},
        {"prefs set temp=X", 2, "temp takes F or C"},
        {"prefs set notifications=five", 2, "32-bit integer"},
        {"data set Sub k \"$(printf 'a\\n[Injected]')\"", 1, "the value holds a line break"},
        {"data get Sub missing", 1, ""},
        {"download http://127.0.0.1:1/x dest", 1, "the download failed"},
    };
    for (const Case& c : cases) {
        const CommandRun run = sornctl(box, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.output;
        EXPECT_TRUE(holds(run.output, c.output)) << c.arguments << ": " << run.output;
    }
    // Several cases above are set commands with a bad value or field, and one holds a line break
    // that could have started a section of its own. All of them have to be refused before anything
    // is written.
    EXPECT_EQ(box.readStore(), "");
    // The usage line names the program, never the path it was started from.
    EXPECT_TRUE(holds(sornctl(box, "data --help").output, "Usage: sornctl data ["));
    EXPECT_FALSE(holds(sornctl(box, "data get --help").output, SORN_SORNCTL_PATH));
    // The empty sub-key names "base\" for a delete, never the base section.
    const std::string deleteHelp = sornctl(box, "data delete --help").output;
    EXPECT_TRUE(holds(deleteHelp,
                      "(\"\" names the section \"Software\\Corvane\\Apps\\AppData\\\", "
                      "never the base section)"))
        << deleteHelp;
    EXPECT_FALSE(holds(deleteHelp, "for the base section")) << deleteHelp;
}

// The manual page is dated and has the sections a reader looks for; it names every
// setting of the README's table.
TEST(SornctlCommandLine, ManualPageHasItsSectionsAndEverySetting) {
    HostSandbox box;
    const std::string page = sornctl(box, "--manual-page").output;
    EXPECT_TRUE(
        std::regex_search(page, std::regex("^\\.TH SORNCTL 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\"")))
        << page.substr(0, 80);
    // Each heading is searched with a line feed on both sides, so it has to fill a line of its
    // own; the same words inside a paragraph do not count.
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH COMMANDS", ".SH ENVIRONMENT",
                                ".SH FILES", ".SH EXIT STATUS", ".SH EXAMPLES", ".SH SEE ALSO"}) {
        EXPECT_TRUE(holds(page, std::string("\n") + section + "\n")) << section;
    }
    const std::string readme = readFile(std::string(SORN_SOURCE_DIR) + "/README.md");
    // Takes the README from its Settings heading to the end of the file. Without that heading
    // find() gives npos and substr() throws, so a renamed heading fails the test instead of
    // checking nothing.
    const std::string settings = readme.substr(readme.find("\n## Settings\n"));
    // Matches a table cell that holds just a variable name in backquotes, such as "|
    // `SORN_COOKIE_FILE` |", and captures the bare name. Names mentioned in running text are
    // passed over.
    static const std::regex kVariable("\\| `(SORN_[A-Z_]+)` \\|");
    size_t named = 0;
    for (std::sregex_iterator it(settings.begin(), settings.end(), kVariable), end; it != end;
         ++it, ++named) {
        // In the page's roff source a setting is a tagged paragraph: .TP, then the name in bold
        // alone on the next line. A mere mention elsewhere in the page is not enough.
        EXPECT_TRUE(holds(page, ".TP\n\\fB" + (*it)[1].str() + "\\fR\n")) << (*it)[1];
    }
    // The loop would pass without checking anything if the table's format changed and nothing
    // matched. The lower limit catches that, and leaves room for new settings.
    EXPECT_GE(named, 9u);
}

TEST(SornctlCommandLine, JsonAnywhereIsOneObjectWithSnakeCaseKeys) {
    HostSandbox box;
    // The values are there for the commands below to read: `data get` of a missing entry exits
    // with 1, and the loop expects 0 throughout.
    box.writeStore(
        "[Software\\Corvane\\Apps\\AppData\\Sub]\nk=v\n[Software\\Corvane\\Apps\\AppData\\"
        "Settings]\nstartmode=1\n[Software\\Corvane\\Apps\\AppData]\nsu=x\n");
    box.env["SORN_COOKIE_FILE"] = box.root() + "/cookies.txt";
    // The flag is tried before the command, after it, and between a command group and its
    // subcommand, as in "prefs --json show". `parsed` rejects output with text after the object,
    // so a stray trailing line fails as well.
    for (const char* arguments :
         {"--json status", "status --json", "prefs --json show", "prefs show --json",
          "data get Sub k --json", "--json data get Sub k", "data --json keys Sub",
          "settings show --json", "profile show --json", "toast show --json",
          "locations count --json", "startup get --json", "setup-flag get --json",
          "--json log hello", "log --json hello"}) {
        const CommandRun run = sornctl(box, arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments << ": " << run.output;
        const json value = parsed(run.output);
        EXPECT_TRUE(value.is_object()) << arguments;
        expectSnakeCaseKeys(value);
    }
    const json status = parsed(sornctl(box, "status --json").output);
    // The fallback is the opposite of the expected value, so a missing key fails just as a wrong
    // value does.
    EXPECT_EQ(status.value("store_exists", false), true) << status;
    EXPECT_EQ(parsed(sornctl(box, "settings show --json").output).count("setup_flag"), 1u);
}

// status and profile show name where the protection key lives; once a digest is stored,
// some protection is in force.
TEST(SornctlCommandLine, StatusAndProfileNameTheProtectionInForce) {
    HostSandbox box;
    box.writeStore("");
    const std::set<std::string> kinds{"keyring", "key file", "none"};
    for (const char* arguments : {"status --json", "profile show --json"}) {
        const json value = parsed(sornctl(box, arguments).output);
        // The fallback "" is not in the set, so an answer without the field fails too. Before a
        // digest is stored "none" is still allowed; after the write below it no longer is.
        EXPECT_EQ(kinds.count(value.value("protection", "")), 1u) << arguments << ": " << value;
    }
    const CommandRun set =
        sornctl(box, "profile set credentialDigest=MD5:0123456789abcdef0123456789abcdef");
    // Fatal, since the checks after it only make sense once the digest has been stored.
    ASSERT_EQ(set.exitCode, 0) << set.output;
    for (const char* arguments : {"status --json", "profile show --json"}) {
        const std::string kind = parsed(sornctl(box, arguments).output).value("protection", "");
        EXPECT_TRUE(kind == "keyring" || kind == "key file") << arguments << ": " << kind;
    }
    EXPECT_TRUE(holds(sornctl(box, "status").output, "\nprotection: "));
}

TEST(SornctlCommandLine, DataGetPrintsTheValueAloneAndJsonKeepsEveryByte) {
    HostSandbox box;
    // A lone E9 byte is the start of a longer UTF-8 sequence and so not valid text, while C3 A9 is
    // a complete character. A hexadecimal escape takes in all hexadecimal digits that follow it,
    // so letters such as "e" must not be added directly behind these.
    const std::string latin1 = "caf\xe9";
    const std::string utf8 = "caf\xc3\xa9";
    box.writeStore("[Software\\Corvane\\Apps\\AppData\\Sub]\nlatin=" + latin1 + "\nutf=" + utf8 +
                   "\n");
    // Compared whole, not by `holds`: the stored bytes come out unchanged, even when they are not
    // valid UTF-8, followed by a single line feed and no label.
    EXPECT_EQ(sornctl(box, "data get Sub latin").output, latin1 + "\n");
    // A missing entry alone is a failure without a value; with --default the given text takes the
    // value's place.
    EXPECT_EQ(sornctl(box, "data get Sub missing --default none").output, "none\n");
    struct Case {
        const char* entry;
        std::string bytes;
        bool asString;  // valid UTF-8 stays a JSON string
    };
    for (const Case& c : {Case{"latin", latin1, false}, Case{"utf", utf8, true}}) {
        const CommandRun run = sornctl(box, std::string("--json data get Sub ") + c.entry);
        const json value = parsed(run.output);
        EXPECT_EQ(value.value("entry", ""), c.entry);
        EXPECT_EQ(value.value("section", ""), "Software\\Corvane\\Apps\\AppData\\Sub");
        // Has to be fatal: `value` is const, and operator[] on a const object must not be used
        // with a key that is absent.
        ASSERT_TRUE(value.contains("value")) << run.output;
        EXPECT_EQ(value["value"].is_string(), c.asString) << run.output;
        EXPECT_EQ(bytesOf(value["value"]), c.bytes);
    }
}

TEST(SornctlCommandLine, JsonOfABinaryAnswerIsLossless) {
    LoopbackServer server;
    std::string every;
    // Gives 256 bytes with the values 1, 1, 2, 3 and so on up to 255: zero is replaced by one, so
    // the body holds no NUL. Many of these bytes are not valid UTF-8 in this order, so a lossless
    // answer has to use the base64 form.
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i == 0 ? 1 : i);
    server.setFile("binary", every);
    HostSandbox box;
    for (const std::string arguments : {"--json query ", "query --json "}) {
        const CommandRun run = sornctl(box, arguments + "'" + server.url("/file/binary") + "'");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const json value = parsed(run.output);
        ASSERT_TRUE(value.contains("response")) << run.output;
        EXPECT_EQ(bytesOf(value["response"]), every);
    }
}

// The record's own text stays exact; the cause in words comes beside it, in both forms.
TEST(SornctlCommandLine, FailureGivesTheCauseBesideTheRecordText) {
    LoopbackServer server;
    HostSandbox box;
    struct Case {
        std::string url;
        const char* inCause;  // a part of the cause
    };
    // One download fails with an HTTP answer and one without getting a connection. The record text
    // and the error code are the same for both; only the cause tells them apart. For the second no
    // wording is demanded, only that the cause is not empty.
    for (const Case& c :
         {Case{server.url("/status/404"), "404"}, Case{"http://127.0.0.1:1/refused", ""}}) {
        const std::string arguments = "download '" + c.url + "' '" + box.root() + "/x'";
        const json value = parsed(sornctl(box, "--json " + arguments).output);
        EXPECT_EQ(value.value("message", ""), "URLDownloadToFile() failed") << value;
        EXPECT_EQ(value.value("error_code", 0), 3) << value;
        const std::string cause = value.value("cause", "");
        EXPECT_FALSE(cause.empty()) << c.url;
        EXPECT_TRUE(holds(cause, c.inCause)) << cause;
        const CommandRun human = sornctl(box, arguments);
        EXPECT_EQ(human.exitCode, 1);
        // The cause of a second run may differ in its timings ("after 0 ms"): its shape
        // is checked, with the part the case names.
        EXPECT_TRUE(holds(human.output, "): URLDownloadToFile() failed (error code 3"))
            << human.output;
        EXPECT_TRUE(holds(human.output, "sornctl: the download failed (")) << human.output;
        EXPECT_TRUE(holds(human.output, c.inCause)) << human.output;
    }
}

// A shell script run with the sandbox's environment (for background commands and signals).
CommandRun script(const HostSandbox& box, const std::string& body) {
    // With the body in a file, its quotes and variables need no second level of escaping in the
    // command that starts it. Each call overwrites the same file. The exit code is that of the
    // script's last command, so a body has to end with the `wait` or `exit` whose status the test
    // wants.
    const std::string path = box.root() + "/script.sh";
    writeFile(path, body);
    return box.command("sh '" + path + "'");
}

// sornctl with `arguments` on a pseudo-terminal of `columns` columns, in the sandbox's
// environment; what the terminal showed and the exit code. With `resizeTo`, the terminal
// is narrowed to that many columns once the first bar has been drawn.
CommandRun onTerminal(const HostSandbox& box, const std::vector<std::string>& arguments,
                      unsigned short columns, unsigned short resizeTo = 0) {
    int terminal = -1;
    // Written out before the fork, so that the child does not start with a copy of pending output.
    std::fflush(nullptr);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    // In the child the terminal is already standard input, output and error. The variables are set
    // here because execv hands on the current environment, and this changes only the child's copy,
    // not the test process.
    if (child == 0) {
        ::setenv("HOME", (box.root() + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", box.dataHome().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", box.configHome().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", box.runtimeRoot().c_str(), 1);
        ::setenv("TMPDIR", box.tempFolder().c_str(), 1);
        // Applied last and with overwriting, so a test's own entries win over the five set above.
        for (const auto& [name, value] : box.env) ::setenv(name.c_str(), value.c_str(), 1);
        // The first word is the program itself and the list must end in a null pointer. The
        // pointers refer to strings owned by the caller, which stay alive until execv replaces the
        // process.
        std::vector<char*> argv{const_cast<char*>(SORN_SORNCTL_PATH)};
        for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(SORN_SORNCTL_PATH, argv.data());
        // Reached only when execv fails. It leaves at once, without running the exit handlers
        // copied from the test process; 127 is what shells report for a command that was not
        // found.
        std::_Exit(127);
    }
    // An exit code of -1 stands for a child that could not be started or, below, one that was
    // ended by a signal.
    CommandRun run{-1, {}};
    if (child < 0) return run;
    char chunk[4096];
    bool resized = resizeTo == 0;
    for (;;) {
        // Read until the child is done, and only then waited for: a child whose terminal nobody
        // reads would block once the terminal's buffer is full.
        const ssize_t got = ::read(terminal, chunk, sizeof chunk);
        if (got > 0) {
            run.output.append(chunk, static_cast<size_t>(got));
            // Searched in all the output so far, not just in this chunk, so a bar split over two
            // reads is still noticed.
            if (!resized && holds(run.output, "% [")) {
                size.ws_col = resizeTo;
                ::ioctl(terminal, TIOCSWINSZ, &size);  // the child gets SIGWINCH
                // The marker goes in where reading stood at the resize. Bars drawn for the old
                // width but not yet read can still come after it, so a test can rely on the last
                // redraws only, not on the first ones behind the marker.
                run.output += "<resized>";
                resized = true;
            }
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed the terminal
        }
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each redraw of the bar as the terminal shows it: the text between carriage returns,
// without the erase-to-end-of-line sequence (the terminal ends printed lines in CR LF).
std::vector<std::string> redraws(const std::string& output) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = output.find('\r', at)) != std::string::npos) {
        // A "<" ends the text as well, so that the resize marker does not become part of a bar.
        size_t end = output.find_first_of("\r<", at + 1);
        std::string line = output.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        if (const size_t erase = line.find("\x1b[K"); erase != std::string::npos)
            line.resize(erase);
        // Drops what is not a bar: the final clear is empty once its erase sequence is cut off,
        // and a piece starting with a line feed comes from the CR LF of a printed line.
        if (!line.empty() && line[0] != '\n') lines.push_back(line);
        // Steps over this carriage return only. The one that ended the piece is found next and
        // starts the following piece.
        at += 1;
    }
    return lines;
}

TEST(SornctlCommandLine, ProgressBarFitsAnEightyColumnTerminalAndFollowsAResize) {
    LoopbackServer server;
    HostSandbox box;
    const std::string dest = box.root() + "/big.bin";
    // A body that takes about a second: the bar is redrawn with a measured rate and time left.
    const std::string sized = server.url("/slow?bytes=100000");
    const CommandRun known = onTerminal(box, {"download", sized, dest}, 80);
    EXPECT_EQ(known.exitCode, 0) << known.output;
    // A bar in mid-download: at most two digits before the percent sign and at least one dot left
    // in the bar, so the finished bar cannot match. The total is 100000 / 1024 = 97.66, shown as
    // 97.7 KiB.
    static const std::regex kKnown(
        "\r *[0-9]{1,2}% \\[#*\\.+\\] [0-9.]+ [KM]?i?B of 97\\.7 KiB  [0-9.]+ [KM]?i?B/s  "
        "[0-9]+:[0-9]{2} left\x1b\\[K");
    EXPECT_TRUE(std::regex_search(known.output, kKnown)) << known.output;
    static const std::regex kDone("100% \\[#{10,30}\\] 97\\.7 KiB of 97\\.7 KiB");
    EXPECT_TRUE(std::regex_search(known.output, kDone)) << known.output;
    // A redraw has its erase sequence after the text; the clear has it right behind the carriage
    // return. The first such clear is compared with the last full bar, so a bar wiped between
    // redraws, which would flicker, fails here.
    EXPECT_TRUE(known.output.find("\r\x1b[K") > known.output.rfind("100% ["))
        << "the bar is cleared at the end: " << known.output;
    const std::vector<std::string> lines = redraws(known.output);
    EXPECT_GE(lines.size(), 2u) << known.output;
    // Strictly less than the width: a line that filled the last column could make the terminal
    // wrap, and a carriage return would then no longer reach its start.
    for (const std::string& line : lines) EXPECT_LT(line.size(), 80u) << line;

    // Narrowed while it runs: the redraws after the resize fit the new width.
    const CommandRun narrowed = onTerminal(box, {"download", sized, dest}, 80, 40);
    EXPECT_EQ(narrowed.exitCode, 0) << narrowed.output;
    const size_t resize = narrowed.output.find("<resized>");
    ASSERT_NE(resize, std::string::npos) << narrowed.output;
    const std::vector<std::string> after = redraws(narrowed.output.substr(resize));
    ASSERT_FALSE(after.empty()) << narrowed.output;
    EXPECT_TRUE(holds(after.back(), "100%")) << after.back();
    // Only the last redraw is measured, since earlier ones may have been drawn before the child
    // noticed the new width.
    EXPECT_LT(after.back().size(), 40u) << after.back();

    // A chunked answer announces no total length, so neither a percentage nor a time left can be
    // worked out; a count of the bytes received takes the bar's place.
    const std::string chunked = server.url("/chunked?count=40&size=50000");
    const CommandRun unknown = onTerminal(box, {"download", chunked, dest}, 80);
    EXPECT_EQ(unknown.exitCode, 0) << unknown.output;
    static const std::regex kCounter("\r[0-9.]+ [KMG]?i?B received  ([0-9.]+|--) [KMG]?i?B/s");
    EXPECT_TRUE(std::regex_search(unknown.output, kCounter)) << unknown.output;
    EXPECT_FALSE(holds(unknown.output, "%")) << unknown.output;

    // Here the output is no terminal, so there must be no redrawing: a carriage return would end
    // up in logs and pipes.
    const CommandRun piped =
        sornctl(box, "download '" + server.url("/big?bytes=3000000") + "' '" + dest + "'");
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_FALSE(holds(piped.output, "\r")) << piped.output;
}

TEST(SornctlCommandLine, SignalDuringDownloadLeavesTheOldFileAndNoPart) {
    LoopbackServer server;
    HostSandbox box;
    const std::string folder = box.root() + "/d";
    std::filesystem::create_directory(folder);
    // The codes follow the shell's rule of 128 plus the signal number: 2, 15 and 1 give 130, 143
    // and 129. A shell without job control starts background commands with SIGINT ignored, so the
    // INT case passes only if sornctl installs its own handler regardless.
    for (const auto& [signal, exitCode] :
         {std::pair{"INT", 130}, std::pair{"TERM", 143}, std::pair{"HUP", 129}}) {
        // Written anew for each signal, so that a round does not depend on the one before. The
        // script polls until the folder has two entries, this file and the part file, for at most
        // 3000 pauses of 10 ms, about half a minute, so a download that never starts cannot hang
        // the test.
        writeFile(folder + "/dest", "old");
        // Started in the background; signalled once its part file is there.
        const CommandRun run = script(
            box,
            std::string(SORN_SORNCTL_PATH) + " download '" + server.url("/slow?bytes=3000000") +
                "' '" + folder + "/dest' 2>&1 & pid=$!; n=0; while [ \"$(ls -A '" + folder +
                "' | wc -l)\" -lt 2 ] && [ $n -lt 3000 ]; do n=$((n+1)); sleep 0.01; done; kill -" +
                signal + " $pid; wait $pid");
        EXPECT_EQ(run.exitCode, exitCode) << signal << ": " << run.output;
        EXPECT_TRUE(holds(run.output, "download stopped by signal")) << run.output;
        EXPECT_EQ(readFile(folder + "/dest"), "old") << signal;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // The whole listing is compared, so a part file left behind under whatever name fails the
        // test.
        EXPECT_EQ(names, std::vector<std::string>{"dest"}) << signal;
    }
}

TEST(SornctlCommandLine, QueryStoppedBySignalLeavesNoTemporary) {
    LoopbackServer server;
    HostSandbox box;
    // The script looks for this path among the link targets in /proc/$pid/fd, where a file without
    // a name still shows the folder it was made in. Watching the folder itself would miss such a
    // file.
    const std::string temp = box.tempFolder();
    // Signalled once the query has its temporary file open (named or not).
    const CommandRun run = script(
        box, std::string(SORN_SORNCTL_PATH) + " query '" + server.url("/slow?bytes=3000000") +
                 "' 2>&1 & pid=$!; n=0; while ! ls -l /proc/$pid/fd 2>/dev/null | grep -qF '" +
                 temp + "/' && [ $n -lt 3000 ]; do n=$((n+1)); sleep 0.01; done; " +
                 "kill -INT $pid; wait $pid");
    EXPECT_EQ(run.exitCode, 130) << run.output;
    EXPECT_TRUE(holds(run.output, "sornctl: query stopped by signal 2")) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

// With tracing off, log and debugview say how to switch it on instead of doing nothing
// in silence; --json log is one object either way.
TEST(SornctlCommandLine, TracingOffSaysHowToSwitchItOn) {
    HostSandbox box;
    box.writeStore("");
    const std::string hint = "sornctl data set Debug logto w";
    const CommandRun log = sornctl(box, "log hello");
    EXPECT_EQ(log.exitCode, 0);
    EXPECT_TRUE(
        log.output.starts_with("sornctl: nothing written: tracing is off; switch it on "
                               "with: " +
                               hint))
        << log.output;
    const json off = parsed(sornctl(box, "--json log hello").output);
    // The fallback is true here and false in the checks with tracing on, so a missing field fails
    // in both.
    EXPECT_EQ(off.value("traced", true), false) << off;
    EXPECT_TRUE(holds(off.value("hint", ""), hint)) << off;

    const std::string viewer = box.root() + "/viewer.log";
    // The viewer's messages go to a file because the script has to wait for "listening" before it
    // sends the signal. The status is saved before `cat` runs, which would otherwise replace it.
    // For a viewer an interrupt is the normal end, hence 0 and not 130 as for a download.
    const CommandRun view = script(
        box, std::string(SORN_SORNCTL_PATH) + " debugview 2>'" + viewer +
                 "' & pid=$!; n=0; while ! grep -q listening '" + viewer +
                 "' 2>/dev/null && [ $n -lt 3000 ]; do n=$((n+1)); sleep 0.01; done; kill -INT "
                 "$pid; wait $pid; rc=$?; cat '" +
                 viewer + "'; exit $rc");
    EXPECT_EQ(view.exitCode, 0) << view.output;
    EXPECT_TRUE(holds(view.output, "sornctl: nothing will arrive from this store: tracing is off"))
        << view.output;

    box.setLogTo("w");
    const json on = parsed(sornctl(box, "--json log hello").output);
    EXPECT_EQ(on.value("traced", false), true) << on;
    EXPECT_EQ(on.value("to_debugger", false), true) << on;
    EXPECT_FALSE(on.contains("hint")) << on;
    // With tracing on, plain `log` prints nothing, so the hint must be gone from this form too.
    EXPECT_EQ(sornctl(box, "log hello").output, "");
}

TEST(SornctlCommandLine, SecondViewerIsRefusedUnlessForced) {
    HostSandbox box;
    const std::string viewer = std::string(SORN_SORNCTL_PATH) + " debugview";
    // A first viewer in the background; the second starts once the socket is bound.
    const std::string first = viewer + " >/dev/null 2>&1 & pid=$!; n=0; while [ ! -S '" +
                              box.runtimeRoot() + "/sorn/debug.sock' ] && [ $n -lt 3000 ]; do " +
                              "n=$((n+1)); sleep 0.01; done; ";
    // The second viewer runs in the foreground and is expected to end by itself. Its status is
    // kept before the first viewer is killed, since that `kill` would set a status of its own.
    const CommandRun refused = script(box, first + viewer + "; rc=$?; kill $pid; exit $rc");
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_TRUE(holds(refused.output, "another viewer is already listening")) << refused.output;

    // The viewer taken over is told and stops (exit 1), leaving the new viewer's socket.
    const std::string log = box.root() + "/second.log";
    const std::string firstLog = box.root() + "/first.log";
    const std::string socket = box.runtimeRoot() + "/sorn/debug.sock";
    // Unlike `first` above, this one keeps the viewer's messages, which are needed to show that it
    // was told why it stops.
    const std::string firstViewer = viewer + " 2>'" + firstLog + "' & pid=$!; n=0; while [ ! -S '" +
                                    socket + "' ] && [ $n -lt 3000 ]; do n=$((n+1)); sleep 0.01; " +
                                    "done; ";
    // The order matters: once the second viewer listens, the script waits for the first to end,
    // and only then looks for the socket, so a first viewer that removed it on leaving would be
    // caught. The second is interrupted last, and its status becomes the script's; that of the
    // first is printed as text, because a script can return only one.
    const CommandRun forced = script(
        box, firstViewer + viewer + " --force 2>'" + log +
                 "' & second=$!; n=0; while ! grep -q listening '" + log +
                 "' 2>/dev/null && [ $n -lt 3000 ]; do n=$((n+1)); sleep 0.01; done; wait $pid; " +
                 "first=$?; [ -S '" + socket + "' ] || echo 'socket gone'; kill -INT $second; " +
                 "wait $second; rc=$?; cat '" + firstLog + "' '" + log +
                 "'; echo \"first=$first\"; " + "exit $rc");
    EXPECT_EQ(forced.exitCode, 0) << forced.output;
    EXPECT_TRUE(holds(forced.output, "listening on")) << forced.output;
    EXPECT_TRUE(holds(forced.output, "sornctl: another viewer took " + socket +
                                         " over (debugview --force); this one stops"))
        << forced.output;
    EXPECT_TRUE(holds(forced.output, "first=1")) << forced.output;
    EXPECT_FALSE(holds(forced.output, "socket gone")) << forced.output;
}

}  // namespace
}  // namespace sorn::test
