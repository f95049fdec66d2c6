// The start-up mode through the loaded library: the store key, the autostart entry that
// stands for the Run value (content byte for byte for each kind of mode), the copy rule
// of the read, and the trace lines with their fixed words first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "store/ini.h"
#include "store_trace.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

// Calls the start-up mode exports from a loaded library inside a sandbox, then checks from outside
// what they left behind: the store's text, the autostart entry and, where tracing is on, the trace
// lines. A set has two effects, the stored mode and the entry, and the tests follow both through
// success, a refused mode and a folder that cannot be made. State passes from one run to the next
// only through the sandbox's files. Tests that read trace lines turn on the debugger and the log
// switch before their first call.
const std::string kSettings = "[Software\\Corvane\\Apps\\AppData\\Settings]\n";
// The entry for a mode that starts the program. The mode's own text appears nowhere in it.
const std::string kProgramEntry =
    "[Desktop Entry]\nType=Application\nName=HL6\nExec=/opt/corvane-suite/desktop/hestral\n";
// The entry for the DR modes: the file stays in place, but Exec is empty and Hidden=true makes a
// desktop session ignore it.
const std::string kBlankEntry =
    "[Desktop Entry]\nType=Application\nName=HL6\nExec=\nHidden=true\n"
    "X-GNOME-Autostart-enabled=false\n";
// The trailing " - " is part of the text, and the trace adds another space before "startMode",
// which gives two spaces in a row. Trimming either constant breaks the comparisons.
const std::string kSetSig = "IniDllInterface::SetAppStartupSetting(LPCSTR startMode) - ";
const std::string kGetSig =
    "IniDllInterfaceGetAppStartupSetting(LPSTR buf, int len, LPCSTR defaultValue) ";

std::string entryPath(const HostSandbox& box) {
    return box.configHome() + "/autostart/HL6.desktop";
}

// Directory order is unspecified, so sort the result before comparing it with more than one name.
// The iterator throws if the folder does not exist.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    return names;
}

TEST(StoreStartup, EachModeStoresItselfAndSetsTheEntry) {
    // Just DR, in any mix of case, gives the blank entry; a longer word or a leading space does
    // not. A null mode is stored as an empty one, and " DR" is quoted in the file so that its
    // space survives.
    struct Case {
        const char* mode;    // null: absent
        std::string stored;  // the startmode line's value as the store holds it
        const std::string* entry;
    } cases[] = {
        {"DR", "DR", &kBlankEntry},     {"dr", "dr", &kBlankEntry},
        {"Dr", "Dr", &kBlankEntry},     {"auto", "auto", &kProgramEntry},
        {"", "", &kProgramEntry},       {nullptr, "", &kProgramEntry},
        {"DRX", "DRX", &kProgramEntry}, {" DR", "\" DR\"", &kProgramEntry},
    };
    // A new sandbox for each case lets the whole store text be compared and shows that the entry
    // is made from nothing.
    for (const Case& c : cases) {
        HostSandbox box;
        box.writeStore("");
        const char* mode = c.mode;
        ASSERT_TRUE(box.run([mode](HostLibrary& lib) {
            lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")(mode);
        }));
        // Building a std::string from a null pointer is undefined, so the absent mode needs a
        // label of its own.
        const std::string label = c.mode ? c.mode : "(null)";
        EXPECT_EQ(box.readStore(), kSettings + "startmode=" + c.stored + "\n") << label;
        EXPECT_EQ(readFile(entryPath(box)), *c.entry) << label;
        // The entry is replaced whole: no temporary file stays behind.
        EXPECT_EQ(folderNames(box.configHome() + "/autostart"),
                  std::vector<std::string>{"HL6.desktop"});
    }
}

TEST(StoreStartup, BlankingAndBackReplacesTheEntryInPlace) {
    HostSandbox box;
    box.writeStore("");
    // The first run changes the mode twice within one load; the run after it changes the mode from
    // a separate load, over the entry already on disk.
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        auto set = lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting");
        set("dr");
        set("auto");
    }));
    EXPECT_EQ(readFile(entryPath(box)), kProgramEntry);
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")("DR");
    }));
    EXPECT_EQ(readFile(entryPath(box)), kBlankEntry);
    EXPECT_EQ(folderNames(box.configHome() + "/autostart"),
              std::vector<std::string>{"HL6.desktop"});
}

TEST(StoreStartup, AutostartFolderFollowsTheConfigHomeRule) {
    // A relative or empty XDG_CONFIG_HOME counts as unset: $HOME/.config is used, made as needed.
    for (const char* config : {"relative/config", ""}) {
        HostSandbox box;
        box.writeStore("");
        // Overrides just the variable the library reads; configHome() still names the sandbox's
        // usual folder, which the last check expects to be untouched.
        box.env["XDG_CONFIG_HOME"] = config;
        ASSERT_TRUE(box.run([](HostLibrary& lib) {
            lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")("auto");
        }));
        EXPECT_EQ(readFile(box.root() + "/home/.config/autostart/HL6.desktop"), kProgramEntry)
            << config;
        EXPECT_FALSE(exists(box.configHome() + "/autostart")) << config;
    }
}

TEST(StoreStartup, ReadCopiesWithTerminatorOrGivesTheEmptyText) {
    HostSandbox box;
    box.writeStore(kSettings + "startmode=dr\n");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        auto get = lib.get<decltype(GetAppStartupSetting)>("GetAppStartupSetting");
        struct Case {
            int len;
            // Lengths are given explicitly because a plain literal would end at the embedded zero.
            // For len 16 the text is "dr", a terminator and 15 untouched x, which is 18 bytes: 16
            // plus 2 guard bytes.
            std::string expected;  // the first len bytes (and 2 guard bytes) afterwards
        } cases[] = {
            {16, std::string("dr\0", 3) + std::string(15, 'x')},
            {3, std::string("dr\0", 3) + "xx"},
            {2, std::string("\0", 1) + "xxx"},  // too long for 2 bytes: the empty text
            {1, std::string("\0", 1) + "xx"},
            {0, "xx"},
            {-5, "xx"},
        };
        for (const Case& c : cases) {
            // Filling with x makes every write visible. A zero or negative len still gets the 2
            // guard bytes, which must both stay x because nothing may be written.
            std::vector<char> buf(static_cast<size_t>(std::max(c.len, 0)) + 2, 'x');
            get(buf.data(), c.len, "default");
            EXPECT_EQ(std::string(buf.data(), buf.size()), c.expected) << c.len;
        }
        get(nullptr, 16, nullptr);  // no buffer: nothing to fill
    }));
    // With no mode stored, the caller's default is copied instead, and a null default reads as the
    // empty text.
    HostSandbox empty;
    empty.writeStore("");
    ASSERT_TRUE(empty.run([](HostLibrary& lib) {
        auto get = lib.get<decltype(GetAppStartupSetting)>("GetAppStartupSetting");
        char buf[16];
        get(buf, sizeof buf, "manual");
        EXPECT_STREQ(buf, "manual");
        get(buf, sizeof buf, nullptr);
        EXPECT_STREQ(buf, "");
    }));
}

TEST(StoreStartup, ModeOf300CharactersIsStoredWholeAndNeverReachesTheEntry) {
    HostSandbox box;
    box.writeStore("");
    const std::string mode(300, 'm');
    ASSERT_TRUE(box.run([&mode](HostLibrary& lib) {
        lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")(mode.c_str());
        auto get = lib.get<decltype(GetAppStartupSetting)>("GetAppStartupSetting");
        // 300 characters and the terminator need exactly 301 bytes. With 300 the text is not cut
        // short: the caller gets the empty text.
        std::vector<char> buf(301, 'x');
        get(buf.data(), 301, nullptr);
        EXPECT_EQ(std::string(buf.data()), mode);
        get(buf.data(), 300, nullptr);
        EXPECT_EQ(buf[0], '\0');
    }));
    EXPECT_EQ(box.readStore(), kSettings + "startmode=" + mode + "\n");
    EXPECT_EQ(readFile(entryPath(box)), kProgramEntry);
}

TEST(StoreStartup, TraceLinesPutTheFixedWordsFirst) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    // Returns a call for traceOf to run later. It keeps just the pointer, so the mode must outlive
    // it, as string literals do.
    const auto set = [](const char* mode) -> HostCall {
        return [mode](HostLibrary& lib) {
            lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")(mode);
        };
    };
    const auto get = [](int len) -> HostCall {
        return [len](HostLibrary& lib) {
            char buf[16];
            lib.get<decltype(GetAppStartupSetting)>("GetAppStartupSetting")(buf, len, "d");
        };
    };
    // The calls run in order on one store, so the first read returns the "x" of the last set. A
    // null mode is traced as empty text, and a read with len 0 reports an empty return value.
    EXPECT_EQ(
        traceOf(box, {set("DR"), set(nullptr), set("x"), get(16), get(0)}),
        (std::vector<std::string>{
            "Entering Function: " + kSetSig + " startMode == DR",
            "Exiting Function: " + kSetSig,
            "Entering Function: " + kSetSig + " startMode == ",
            "Exiting Function: " + kSetSig,
            "Entering Function: " + kSetSig + " startMode == x",
            "Exiting Function: " + kSetSig,
            "Entering Function: " + kGetSig,
            "Exiting Function: IniDllInterfaceGetAppStartupSetting(LPSTR buf, int len, LPCSTR "
            "defaultValue)  - return value is: x",
            "Entering Function: " + kGetSig,
            "Exiting Function: " + kGetSig + " - return value is: ",
        }));
    // Spelled out in full, without the shared constant, so a change to that constant cannot hide a
    // change in this line.
    EXPECT_EQ(traceOf(box, {set("DR")})[0],
              "Entering Function: IniDllInterface::SetAppStartupSetting(LPCSTR startMode) -  "
              "startMode == DR");
}

// The store and the entry change together or not at all.
TEST(StoreStartup, FolderThatCannotBeMadePutsTheStoredModeBackAndSaysSo) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    // A regular file under the folder's name makes creating the folder fail, so the entry cannot
    // be written while the store still can.
    writeFile(box.configHome() + "/autostart", "a file where the folder belongs");
    const auto set = [](const char* mode) -> HostCall {
        return [mode](HostLibrary& lib) {
            lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")(mode);
        };
    };
    const auto modeIs = [](const char* expected) -> HostCall {
        return [expected](HostLibrary& lib) {
            char buf[16];
            lib.get<decltype(GetAppStartupSetting)>("GetAppStartupSetting")(buf, 16, "none");
            EXPECT_STREQ(buf, expected);
        };
    };
    // The mode reaches the store first and the entry fails second, which is why the trace tells of
    // putting the stored mode back.
    EXPECT_EQ(
        traceOf(box, {set("auto")}),
        (std::vector<std::string>{
            "Entering Function: " + kSetSig + " startMode == auto",
            kSetSig + " - could not set key to Software\\Microsoft\\Windows\\CurrentVersion\\Run",
            kSetSig + " - mode not set: the start-up list could not be changed; the stored "
                      "mode is put back.",
            "Exiting Function: " + kSetSig,
        }));
    ASSERT_TRUE(box.run(modeIs("none")));  // no mode was stored before: none is now
    EXPECT_EQ(readFile(box.configHome() + "/autostart"), "a file where the folder belongs");

    // The second half starts from a mode that did get stored: clear the way, set DR, then block
    // the folder again. Putting back must now restore DR instead of removing the value.
    std::filesystem::remove(box.configHome() + "/autostart");
    ASSERT_TRUE(box.run(set("DR")));
    std::filesystem::remove_all(box.configHome() + "/autostart");
    writeFile(box.configHome() + "/autostart", "a file where the folder belongs");
    // The run itself succeeds although the mode is not taken, so the outcome has to be read back
    // with the getter.
    ASSERT_TRUE(box.run(set("auto")));
    ASSERT_TRUE(box.run(modeIs("DR")));  // the mode stored before is kept
}

// A mode the store refuses (a line break would add lines to it) changes neither place.
TEST(StoreStartup, RefusedModeLeavesTheStoreAndTheEntryAsTheyWere) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    // Starts from DR and its blank entry. Had the refused "auto..." text got through, the entry
    // would have become the program one, so an unwanted change would show.
    const HostCall blank = [](HostLibrary& lib) {
        lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")("DR");
    };
    ASSERT_TRUE(box.run(blank));
    const std::string store = box.readStore();
    const std::vector<std::string> lines =
        traceOf(box, {[](HostLibrary& lib) {
                    // Stored as it is, the text after the line break would open a Debug section of
                    // its own in the file.
                    lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")(
                        "auto\n[Software\\Corvane\\Apps\\AppData\\Debug]");
                }});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], kRefusedStructure);  // the store says why
    EXPECT_EQ(lines[2], kSetSig +
                            " - mode not set: the store did not take it; the start-up list is "
                            "left as it is.");
    EXPECT_EQ(box.readStore(), store);
    EXPECT_EQ(readFile(entryPath(box)), kBlankEntry);
}

}  // namespace
}  // namespace sorn::test
