// A user whose name the ANSI code page cannot spell, or spells only as a look-alike (a best
// fit): the store still lands in that user's own folder, found through the system's UTF-16
// calls, and the exported texts stay ANSI. The test script runs this program as such users.
#include <gtest/gtest.h>
#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <shlobj.h>

#include <filesystem>
#include <string>

#include "sorn/sorn.h"
#include "support/loaded_library.h"

namespace sorn::test {
namespace {

std::filesystem::path localAppData() {
    wchar_t folder[MAX_PATH + 1] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                       SHGFP_TYPE_CURRENT, folder);
    return folder;
}

// True when the ANSI code page holds `wide` exactly, as itself.
bool ansiHolds(const std::wstring& wide) {
    BOOL usedDefault = FALSE;
    char text[MAX_PATH * 2] = {};
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, text, sizeof text,
                          nullptr, &usedDefault);
    wchar_t back[MAX_PATH + 1] = {};
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, back, MAX_PATH);
    return !usedDefault && wide == back;
}

TEST(ForeignUserName, TheStoreIsInTheUsersOwnFolder) {
    const std::filesystem::path own = localAppData();
    if (ansiHolds(own.wstring())) GTEST_SKIP() << "the code page holds this user's folder name";
    const std::filesystem::path store = own / L"Corvane" / L"Desktop" / L"apps.ini";
    std::error_code ignored;
    std::filesystem::remove_all(store.parent_path(), ignored);
    {
        LoadedLibrary lib;
        ASSERT_TRUE(lib.loaded());
        lib.get<decltype(SetAppDataString)>("SetAppDataString")("User", "name", "kept");
        char value[16] = {};
        lib.get<decltype(GetAppDataString)>("GetAppDataString")("User", "name", value, sizeof value,
                                                                "lost");
        EXPECT_STREQ(value, "kept");
    }
    EXPECT_TRUE(std::filesystem::exists(store)) << "the store is not in " << own.string();
    std::filesystem::remove_all(store.parent_path(), ignored);
}

}  // namespace
}  // namespace sorn::test
