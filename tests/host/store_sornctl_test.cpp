// sornctl's data, startup, settings and setup-flag commands against a sandbox store: a
// getter prints the value alone (exit 1 when it is missing), a set is silent, and a set
// that does not land says which text was refused and why.
#include <gtest/gtest.h>

#include <string>

#include "support/host_library.h"

namespace sorn::test {
namespace {

// Runs the command-line tool against a throwaway store and compares its exit code and whole output
// with literal expectations, then in several tests reads the raw store text back. Tests mostly
// hand a table of cases to one helper, which runs the rows in order against the same sandbox, so a
// later row sees what an earlier row stored or removed. Comparing the raw store shows what the
// tool's own answers cannot: that a refused command wrote nothing and that an edit left its
// neighbours alone.
const std::string kSub = "[Software\\Corvane\\Apps\\AppData\\Sub]\n";

// The arguments are shell text, so quotes and $(...) in a row are resolved before the tool sees
// them. Exit codes in the rows are 0 for done, 1 for a missing value or a refused store, and 2 for
// a usage error.
struct Case {
    const char* arguments;
    int exitCode;
    const char* output;  // standard output and error together, whole
};

// Uses EXPECT, so the rest of the table still runs after a mismatch. As rows share one store, a
// failed set can make later rows fail too: look at the first failure.
void expectRuns(const HostSandbox& box, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const CommandRun run = sornctl(box, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.output;
        EXPECT_EQ(run.output, c.output) << c.arguments;
    }
}

TEST(StoreCommands, GettersPrintTheValueAloneAndExitOneWhenItIsMissing) {
    HostSandbox box;
    // The entries cover the cases the getters must tell apart: present, present but empty, a
    // negative number, and text that is no number.
    box.writeStore(kSub + "k=v\nempty=\nn=-7\nword=abc\n" +
                   "[Software\\Corvane\\Apps\\AppData\\Settings]\nstartmode=DR\n" +
                   "[Software\\Corvane\\Apps\\AppData]\nsu=x\n" +
                   "[Software\\Corvane\\Apps\\AppData\\locations]\nlocid_1=L1\n");
    // Present but empty is not missing: "empty" prints a bare line break with exit 0, while
    // "missing" prints nothing with exit 1. A default is used just for the missing entry, and it
    // must be decimal itself, so 0x4 ends in exit 2.
    expectRuns(
        box, {
                 {"data get Sub k", 0, "v\n"},
                 {"data get Sub empty", 0, "\n"},
                 {"data get Sub missing", 1, ""},
                 {"data get Sub missing --default d", 0, "d\n"},
                 {"data get Nowhere k", 1, ""},
                 {"data get-int Sub n", 0, "-7\n"},
                 {"data get-int Sub empty", 0, "0\n"},  // the library reads an empty value as 0
                 {"data get-int Sub word", 0, "0\n"},
                 {"data get-int Sub missing", 1, ""},
                 {"data get-int Sub missing --default 4", 0, "4\n"},
                 {"data get-int Sub missing --default 0x4", 2,
                  "sornctl: --default takes a signed 32-bit decimal number: 0x4\n"},
                 {"startup get", 0, "DR\n"},
                 {"setup-flag get", 0, "x\n"},
                 {"locations count", 0, "1\n"},
                 {"--verbose data get Sub k", 0,
                  "section: Software\\Corvane\\Apps\\AppData\\Sub\nentry: k\nvalue: v\n"},
                 {"data get Sub missing --verbose", 1,
                  "sornctl: missing in Software\\Corvane\\Apps\\AppData\\Sub is not set\n"},
                 {"--verbose startup get", 0, "startmode: DR\n"},
                 {"--verbose locations count", 0, "locations: 1\n"},
                 {"--json data get-int Sub n", 0,
                  "{\"section\":\"Software\\\\Corvane\\\\Apps\\\\AppData\\\\Sub\",\"entry\":\"n\","
                  "\"value\":-7}\n"},
                 {"--json setup-flag get", 0, "{\"setup_flag\":\"x\"}\n"},
                 {"--json locations count", 0, "{\"locations\":1}\n"},
             });
    // No store text is written here. A count has no missing state, so it prints 0 with exit 0
    // where the other getters exit 1.
    HostSandbox empty;
    expectRuns(empty, {{"startup get", 1, ""},
                       {"setup-flag get", 1, ""},
                       {"startup get --default N", 0, "N\n"},
                       {"locations count", 0, "0\n"}});
}

TEST(StoreCommands, SetsAreSilentAndVerboseShowsWhatWasStored) {
    HostSandbox box;
    box.writeStore("");
    // Row order matters. The keys come back in the order they were first set (one, three, n, two),
    // and the delete comes after every row that reads Sub. The spaces around " three " must
    // survive the round trip, and --json takes precedence when --verbose is given too.
    expectRuns(
        box,
        {
            {"data set Sub one 1", 0, ""},
            {"data set Sub three ' three '", 0, ""},
            {"data set '' top base", 0, ""},
            {"data set-int Sub n -2147483648", 0, ""},
            {"startup set DR", 0, ""},
            {"setup-flag set x", 0, ""},
            {"settings set instBy=me productCode=P1", 0, ""},
            {"--verbose data set Sub two 2", 0,
             "section: Software\\Corvane\\Apps\\AppData\\Sub\nentry: two\nvalue: 2\n"},
            {"--json --verbose setup-flag set y", 0, "{\"setup_flag\":\"y\"}\n"},
            {"data get Sub three", 0, " three \n"},
            {"data get-int Sub n", 0, "-2147483648\n"},
            {"--json data keys Sub", 0,
             "{\"section\":\"Software\\\\Corvane\\\\Apps\\\\AppData\\\\Sub\",\"keys\":[\"one\","
             "\"three\",\"n\",\"two\"]}\n"},
            {"data delete Sub", 0, ""},
            {"data keys Sub", 0, ""},
        });
    // Follows from the "startup set DR" row: that mode also writes the autostart entry, here in
    // its switched-off form.
    EXPECT_NE(readFile(box.configHome() + "/autostart/HL6.desktop").find("Hidden=true"),
              std::string::npos);
    // Looks for the two lines by content, so other settings in the listing do not matter.
    const std::string settings = sornctl(box, "settings show").output;
    EXPECT_NE(settings.find("instBy: me\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("productCode: P1\n"), std::string::npos) << settings;
}

TEST(StoreCommands, ListShowsSectionsOrOneSectionsValuesAndUnsetRemovesOneValue) {
    HostSandbox box;
    // The Debug section is spelled in lower case and must still count as one of the program's
    // sections, while Other\Program must stay out of every listing. The quotes around q keep its
    // outer spaces in the file and are not part of the value.
    box.writeStore("[Other\\Program]\nx=1\n[Software\\Corvane\\Apps\\AppData]\ntop=1\n" + kSub +
                   "k=v\nq=\" quoted \"\n[software\\corvane\\apps\\appdata\\Debug]\nlogto=\n");
    // The base section has an empty sub-key, shown as "" in the plain list. The second unset of k
    // exits 1 because the first one already removed it.
    expectRuns(box, {
                        {"data list", 0, "\"\"\nSub\nDebug\n"},
                        {"--verbose data list", 0,
                         "Software\\Corvane\\Apps\\AppData\nSoftware\\Corvane\\Apps\\AppData\\Sub\n"
                         "software\\corvane\\apps\\appdata\\Debug\n"},
                        {"data list Sub", 0, "k=v\nq= quoted \n"},
                        {"data list Debug", 0, "logto=\n"},
                        {"data list Nowhere", 1, ""},
                        {"--json data list Sub", 0,
                         "{\"section\":\"Software\\\\Corvane\\\\Apps\\\\AppData\\\\Sub\","
                         "\"values\":[{\"entry\":"
                         "\"k\",\"value\":\"v\"},{\"entry\":\"q\",\"value\":\" quoted \"}]}\n"},
                        {"data unset Sub k", 0, ""},
                        {"data unset Sub k", 1, ""},
                        {"data get Sub k", 1, ""},
                        {"data get Sub q", 0, " quoted \n"},
                    });
    // Only the k line may be gone. The foreign section, the section order, the lower-case spelling
    // and the quotes around q must be exactly as written before.
    EXPECT_EQ(box.readStore(),
              "[Other\\Program]\nx=1\n[Software\\Corvane\\Apps\\AppData]\ntop=1\n" + kSub +
                  "q=\" quoted \"\n" + "[software\\corvane\\apps\\appdata\\Debug]\nlogto=\n");
    // Each section carries both its short sub-key and its full name, the latter in the spelling
    // the store holds, so Debug stays lower case.
    const CommandRun json = sornctl(box, "--json data list");
    EXPECT_EQ(
        json.output,
        "{\"sections\":[{\"subkey\":\"\",\"section\":\"Software\\\\Corvane\\\\Apps\\\\AppData\"},"
        "{\"subkey\":\"Sub\",\"section\":\"Software\\\\Corvane\\\\Apps\\\\AppData\\\\Sub\"},"
        "{\"subkey\":\"Debug\",\"section\":\"software\\\\corvane\\\\apps\\\\appdata\\\\Debug\"}]}"
        "\n");
}

// A number the library would not read back as written is a usage error; nothing is stored.
TEST(StoreCommands, SetIntTakesOnlyDecimalNumbersThatReadBackAsWritten) {
    HostSandbox box;
    box.writeStore("");
    // The inner quotes belong to the shell: the tool receives " 5" with its space, and '' as an
    // empty argument. 2147483648 and -2147483649 each lie one step outside the signed 32-bit
    // range.
    for (const char* value : {"0x10", "' 5'", "'5 '", "+5", "5.0", "''", "2147483648",
                              "-2147483649", "1e3", "twelve"}) {
        const CommandRun run = sornctl(box, std::string("data set-int Sub n ") + value);
        EXPECT_EQ(run.exitCode, 2) << value << ": " << run.output;
        EXPECT_TRUE(run.output.starts_with("sornctl: VALUE takes a signed 32-bit decimal number"))
            << value << ": " << run.output;
    }
    // All the values ran against this one store, so a single check at the end catches a write by
    // any of them.
    EXPECT_EQ(box.readStore(), "");
}

// Which text the store refused and why, or which file or folder is in the way.
TEST(StoreCommands, ARefusedSetSaysWhichTextAndWhy) {
    HostSandbox box;
    box.writeStore("");
    // The doubled backslash leaves \n for printf, which turns it into a real line break before the
    // tool starts. The break sits inside the text because $(...) drops trailing ones.
    const Case cases[] = {
        {"data set Sub a=b x", 1,
         "sornctl: the value was not stored: the entry name holds \"=\", which the store refuses: "
         "it would change the file's structure\n"},
        {"data set Sub '[a' x", 1,
         "sornctl: the value was not stored: the entry name starts with \"[\" or \";\", which the "
         "store refuses: it would change the file's structure\n"},
        {"data set Sub k \"$(printf 'a\\n[Injected]')\"", 1,
         "sornctl: the value was not stored: the value holds a line break, which the store "
         "refuses: it would change the file's structure\n"},
        {"data set \"$(printf 'S\\nT')\" k v", 1,
         "sornctl: the value was not stored: the sub-key holds a line break, which the store "
         "refuses: it would change the file's structure\n"},
        {"setup-flag set \"$(printf 'a\\nb')\"", 1,
         "sornctl: the setup flag was not stored: the value holds a line break, which the store "
         "refuses: it would change the file's structure\n"},
    };
    expectRuns(box, {std::begin(cases), std::end(cases)});
    EXPECT_EQ(box.readStore(), "");

    // A store that cannot be made: its data folder is a file (as root too).
    HostSandbox blocked;
    // A path that runs through a regular file fails with "Not a directory" whatever the
    // permissions, so the result does not depend on the user running the test.
    writeFile(blocked.root() + "/plain", "");
    blocked.env["XDG_DATA_HOME"] = blocked.root() + "/plain";
    const CommandRun run = sornctl(blocked, "data set Sub k v");
    EXPECT_EQ(run.exitCode, 1);
    // The message names the file that blocks the way, not the store path below it.
    EXPECT_EQ(run.output, "sornctl: the value was not stored: the store cannot be written: " +
                              blocked.root() + "/plain: Not a directory\n");
}

}  // namespace
}  // namespace sorn::test
