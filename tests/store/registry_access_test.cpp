// CRegistryAccess on the fake registry over the POSIX backend: the access rights, the
// 254-character limit, keys closed on every path, the autostart entry's Exec quoting,
// and the start-up export's failure lines when the registry fails.
#include "store/registry_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_system.h"
#include "platform/fake/faults.h"
#include "sorn/startup.h"
#include "support/host_library.h"
#include "support/temp_dir.h"

namespace sorn {
namespace {

using platform::fake::faults;
// A string copy of the key path, so that it can be compared with m_keyPath and joined into the
// expected trace lines.
const std::string kRun(platform::kRunKeyPath);

// Puts the fake system and registry in place of the real ones for one test. The fault plan is
// shared by the whole process, so it is cleared on the way in and on the way out; a planned
// failure would otherwise reach the next test.
class RegistryAccessTest : public ::testing::Test {
protected:
    RegistryAccessTest() : systemSeam_(system), registrySeam_(registry) {
        faults().clear();
        system.roamingFolder = dir.path() + "/config";
    }
    ~RegistryAccessTest() override { faults().clear(); }

    std::string entry() const {
        return test::readFile(dir.path() + "/config/autostart/HL6.desktop");
    }
    // Finds the key at the start of a line and returns that line without its line feed. In
    // "A\nExec=/x\n" the match is at 1 and the next line feed at 9, so 9 - 1 - 1 = 7 characters
    // are taken: "Exec=/x". Without a match the result is empty.
    std::string execLine() const {
        const std::string text = entry();
        const size_t at = text.find("\nExec=");
        return at == std::string::npos ? std::string()
                                       : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    }

    test::TempDir dir;
    platform::fake::FakeSystem system;
    platform::fake::FakeRegistry registry;

private:
    // The seams stay below the fakes they refer to: members are built in order of declaration and
    // destroyed in reverse, so the fakes outlive them.
    platform::ScopedSeam<platform::System> systemSeam_;
    platform::ScopedSeam<platform::Registry> registrySeam_;
};

TEST_F(RegistryAccessTest, SelectKeyOpensWithFullAccessAndKeepsThePathOnlyOnSuccess) {
    CRegistryAccess access;
    EXPECT_TRUE(access.SelectKey(""));  // nothing to open
    EXPECT_EQ(faults().calls("RegOpenKeyEx"), 0);

    EXPECT_TRUE(access.SelectKey(kRun));
    EXPECT_EQ(access.m_keyPath, kRun);
    EXPECT_EQ(access.m_lastResult, 0);
    // A single entry after two calls: the empty path opened nothing.
    EXPECT_EQ(registry.accessRights(), std::vector<uint32_t>{0xF003F});
    // The key is closed again within SelectKey; what the object keeps is the path, and later
    // writes open it anew.
    EXPECT_EQ(faults().calls("RegCloseKey"), 1);
    EXPECT_EQ(faults().calls("RegFlushKey"), 0);

    EXPECT_FALSE(access.SelectKey("Software\\Elsewhere"));  // the only key on POSIX is Run
    EXPECT_EQ(access.m_lastResult, 2);
    faults().fail("RegOpenKeyEx", 5);
    EXPECT_FALSE(access.SelectKey(kRun));
    EXPECT_EQ(access.m_lastResult, 5);
    // Neither failure above replaced the path of the last successful selection.
    EXPECT_EQ(access.m_keyPath, kRun);
}

TEST_F(RegistryAccessTest, TextsUpTo254CharactersAreWrittenAndLongerOnesNeverOpenTheKey) {
    CRegistryAccess access;
    ASSERT_TRUE(access.SelectKey(kRun));
    // The slash and 253 letters make exactly 254 characters, the longest text accepted.
    EXPECT_TRUE(access.SetStringValue("HL6", "/" + std::string(253, 'p')));
    EXPECT_EQ(execLine(), "Exec=/" + std::string(253, 'p'));
    // Writing opens the key with a smaller set of rights than the 0xF003F used for selecting it.
    EXPECT_EQ(registry.accessRights().back(), 0x20006u);

    const int opens = faults().calls("RegOpenKeyEx");
    // One character more, 255 in all, is refused. The unchanged open count shows that the length
    // is checked before the registry is touched.
    EXPECT_FALSE(access.SetStringValue("HL6", "/" + std::string(254, 'q')));
    EXPECT_EQ(faults().calls("RegOpenKeyEx"), opens);
    EXPECT_EQ(execLine(), "Exec=/" + std::string(253, 'p'));
}

TEST_F(RegistryAccessTest, KeyIsClosedWhenTheSetFailsAndFlushedOnlyWhenAsked) {
    CRegistryAccess access;
    ASSERT_TRUE(access.SelectKey(kRun));
    faults().fail("RegSetValueEx", 5);
    EXPECT_FALSE(access.SetStringValue("HL6", "/x"));
    // One close comes from SelectKey and the second from the failed write, so the error path
    // closes its key too.
    EXPECT_EQ(faults().calls("RegCloseKey"), 2);
    // Clearing also sets the call counts back to zero, which the exact counts further down depend
    // on.
    faults().clear();

    faults().fail("RegOpenKeyEx", 13);
    EXPECT_FALSE(access.SetStringValue("HL6", "/x"));
    // When the open fails there is no key to write to, so the set must not be tried.
    EXPECT_EQ(faults().calls("RegSetValueEx"), 0);
    faults().clear();

    access.m_noFlush = 0;
    ASSERT_TRUE(access.SelectKey(kRun));
    ASSERT_TRUE(access.SetStringValue("HL6", "/x"));
    // With m_noFlush at zero, SelectKey and SetStringValue flush once each, and each still closes
    // its key once.
    EXPECT_EQ(faults().calls("RegFlushKey"), 2);
    EXPECT_EQ(faults().calls("RegCloseKey"), 2);
}

// Two layers of escaping meet here. Inside quotes a backslash is doubled, and the entry file's own
// string escaping doubles it again, so one backslash in a program path ends up as four. A dollar
// sign gains one backslash from quoting, which becomes two in the file. A percent sign is doubled
// but needs no quotes.
TEST_F(RegistryAccessTest, ExecLineQuotesByTheDesktopEntryRules) {
    struct Case {
        std::string program;
        std::string exec;  // empty: refused, the entry stays as it was
    } cases[] = {
        {"/opt/corvane-suite/desktop/hestral", "Exec=/opt/corvane-suite/desktop/hestral"},
        {"/opt/with space/p", "Exec=\"/opt/with space/p\""},
        {"C:\\Program Files\\a.exe", "Exec=\"C:\\\\\\\\Program Files\\\\\\\\a.exe\""},
        {"/p/$HOME`x`\"q\"", "Exec=\"/p/\\\\$HOME\\\\`x\\\\`\\\\\"q\\\\\"\""},
        {"/p/it's", "Exec=\"/p/it's\""},
        {"/p/100%", "Exec=/p/100%%"},
        {"/p/line\nbreak", "Exec=\"/p/line\\nbreak\""},
        {"/p/a=b", ""},
        {"/p/bell\x07", ""},
    };
    CRegistryAccess access;
    ASSERT_TRUE(access.SelectKey(kRun));
    ASSERT_TRUE(access.SetStringValue("HL6", "/before"));
    for (const Case& c : cases) {
        if (c.exec.empty()) {
            EXPECT_FALSE(access.SetStringValue("HL6", c.program)) << c.program;
            EXPECT_EQ(execLine(), "Exec=/before") << c.program;
        } else {
            EXPECT_TRUE(access.SetStringValue("HL6", c.program)) << c.program;
            EXPECT_EQ(execLine(), c.exec) << c.program;
            // Puts the marker back, so that a later refused case can show the entry was left as it
            // was.
            ASSERT_TRUE(access.SetStringValue("HL6", "/before"));
        }
    }
    // A value name is a file name inside the folder, never a path out of it.
    for (const char* name : {"../escape", "", ".", "a/b"}) {
        EXPECT_FALSE(access.SetStringValue(name, "/x")) << name;
    }
    // "../escape" taken as a path from the autostart folder would have created this file one level
    // up.
    EXPECT_FALSE(test::exists(dir.path() + "/config/escape.desktop"));
}

// Lends the process-wide application object an empty store file and a logger of its own, and gives
// the old ones back in the destructor. The old path is saved in the initialiser list, before the
// body overwrites it.
class StartupFailureTest : public RegistryAccessTest {
protected:
    StartupFailureTest() : savedPath_(theApp().m_iniPath) {
        theApp().m_iniPath = dir.file("apps.ini");
        test::writeFile(theApp().m_iniPath, "");
        saved_ = std::move(theApp().m_logger);
        theApp().m_logger = std::make_unique<CDbgLog>();
        theApp().m_logger->configure(true, false, true);
    }
    ~StartupFailureTest() override {
        theApp().m_logger = std::move(saved_);
        theApp().m_iniPath = savedPath_;
    }

private:
    std::string savedPath_;
    std::unique_ptr<CDbgLog> saved_;
};

TEST_F(StartupFailureTest, EachRegistryFailureWritesItsLineAndPutsTheStoredModeBack) {
    const std::string sig = "IniDllInterface::SetAppStartupSetting(LPCSTR startMode) - ";
    const std::string kPutBack =
        " - mode not set: the start-up list could not be changed; the stored mode is put back.";
    struct Case {
        const char* call;
        // How many calls of that name succeed before the failure. With 1, the open in SelectKey
        // passes and the one for the write fails, so the blank-string line is expected and not the
        // one about setting the key.
        int passFirst;
        const char* mode;
        std::string line;
    } cases[] = {
        {"RegOpenKeyEx", 0, "auto", sig + " - could not set key to " + kRun},
        {"RegOpenKeyEx", 1, "DR", sig + " - could not write blank string."},
        {"RegSetValueEx", 0, "dr", sig + " - could not write blank string."},
        {"RegSetValueEx", 0, "auto", sig + " - could not write program path."},
    };
    for (const Case& c : cases) {
        // Faults and recorded messages are dropped between cases, because the trace below is
        // compared as a complete list.
        faults().clear();
        system.clearRecords();
        faults().fail(c.call, 5, c.passFirst);
        SetAppStartupSetting(c.mode);
        EXPECT_EQ(test::traceMessages(system.debugMessages()),
                  (std::vector<std::string>{"Entering Function: " + sig + " startMode == " + c.mode,
                                            c.line, sig + kPutBack, "Exiting Function: " + sig}))
            << c.call << " " << c.mode;
        // The store held no mode beforehand, so putting it back leaves the bare section heading
        // and no key.
        EXPECT_EQ(test::readFile(theApp().m_iniPath),
                  "[Software\\Corvane\\Apps\\AppData\\Settings]\n");
    }
    EXPECT_FALSE(test::exists(dir.path() + "/config/autostart/HL6.desktop"));
}

}  // namespace
}  // namespace sorn
