/*
 * Checks that folderOf keeps a path up to and including its last separator and gives an empty text
 * when there is none. The separator comes from the current platform::System, so the second test
 * installs one that answers with a backslash. Slashes still count there, and a drive prefix does
 * too.
 */
#include "net/folder_of.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_system.h"

namespace sorn::net {
namespace {

// A system whose folder separator is the backslash, as on Windows.
class BackslashSystem final : public platform::System {
public:
    std::string localAppDataFolder() override { return {}; }
    std::string roamingAppDataFolder() override { return {}; }
    std::string executablePath() override { return {}; }
    char separator() override { return '\\'; }
    platform::LocalTime localTime(std::time_t when) override {
        return System::real().localTime(when);
    }
    std::time_t now() override { return System::real().now(); }
    void debugOutput(std::string_view) override {}
    void messageBox(std::string_view, std::string_view) override {}
    std::string errorText(platform::SysError code) override {
        return System::real().errorText(code);
    }
    std::string environment(const char*) override { return {}; }
};

// A path that ends in a slash is its own folder. The colon and the backslash are ordinary
// characters here, so "C:f.txt" has no folder.
TEST(FolderOf, SlashPaths) {
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {"/a/b/f.txt", "/a/b/"},
        {"/f.txt", "/"},
        {"a/f", "a/"},
        {"f.txt", ""},
        {"", ""},
        {"/a/b/", "/a/b/"},
        {"C:f.txt", ""},
        {"dir\\name/f", "dir\\name/"},
    };
    for (const Case& c : cases) EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
}

// In "C:\a/b\c/f" the last separator is a slash, and the cut is made there. Without a separator a
// drive still counts, so "C:f.txt" gives "C:", but it must be a letter: "1:f" gives nothing.
TEST(FolderOf, BackslashPathsWithDrives) {
    BackslashSystem windows;
    platform::ScopedSeam<platform::System> seam(windows);
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\a\\b\\f.txt", "C:\\a\\b\\"},
        {"C:f.txt", "C:"},
        {"f.txt", ""},
        {"C:\\f.txt", "C:\\"},
        {"\\\\server\\share\\f", "\\\\server\\share\\"},
        {"C:\\a/b\\c/f", "C:\\a/b\\c/"},
        {"1:f", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace sorn::net
