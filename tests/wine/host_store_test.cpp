// The store families through the loaded sorn.dll, on the system's own profile functions,
// registry and data protection: what a host reads back, and what lands in the store file,
// in the Run key and in the protected digest.
#include "support/host_store.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <dpapi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "support/loaded_library.h"

namespace sorn::test {
namespace {

// The section an empty or null section name leads to. A named section follows after a backslash,
// so "Sub" is looked up in the store as this text plus "\Sub".
const std::string kBase = "Software\\Corvane\\Apps\\AppData";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The data a start-up mode other than the blanking one must leave in the Run value, compared byte
// for byte, so the path has no quotes or arguments around it.
constexpr const char* kProgram = "C:\\Program Files\\Corvane Suite\\Desktop\\Hestral.exe";

using HostFamilies = HostStore;

TEST_F(HostFamilies, ApplicationDataOnTheSystemProfileFunctions) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    lib.get<decltype(SetAppDataString)>("SetAppDataString")("Sub", "one", "v1");
    lib.get<decltype(SetAppDataString)>("SetAppDataString")("Sub", "three", nullptr);
    lib.get<decltype(SetAppDataInt)>("SetAppDataInt")("", "n", -7);
    EXPECT_EQ(storeValue(kBase + "\\Sub", "one"), "v1");
    EXPECT_EQ(storeValue(kBase + "\\Sub", "three"), "");
    EXPECT_EQ(storeValue(kBase, "n"), "-7");

    char buf[8];
    // The filler shows what the export itself writes. "v1" takes two of the eight bytes, and the
    // other six must come back as zeros, with no 'x' left.
    std::memset(buf, 'x', sizeof buf);
    lib.get<decltype(GetAppDataString)>("GetAppDataString")("Sub", "one", buf, 8, "d");
    EXPECT_EQ(std::string(buf, 8), std::string("v1\0\0\0\0\0\0", 8));
    int32_t n = 0;
    // The null section reads what the write above stored under the empty one, so both mean the
    // base section.
    lib.get<decltype(GetAppDataInt)>("GetAppDataInt")(nullptr, "n", &n, 5);
    EXPECT_EQ(n, -7);
    // The key exists but its text is empty, which holds no number, so the caller's default of 5
    // replaces the -7 left in n.
    lib.get<decltype(GetAppDataInt)>("GetAppDataInt")("Sub", "three", &n, 5);
    EXPECT_EQ(n, 5);

    auto keyNames = lib.get<decltype(GetAppDataKeyNames)>("GetAppDataKeyNames");
    // A null buffer asks for the size. "one" and "three" with a zero after each take 4 + 6 = 10
    // bytes; the zero that closes the list is not counted, so the buffer below needs 11.
    EXPECT_EQ(keyNames("Sub", nullptr, 0), 10);
    char names[11];
    std::memset(names, 'x', sizeof names);
    EXPECT_EQ(keyNames("Sub", names, sizeof names), 10);
    EXPECT_EQ(std::string(names, 11), std::string("one\0three\0\0", 11));

    lib.get<decltype(DeleteIniAppDataSection)>("DeleteIniAppDataSection")("Sub");
    EXPECT_EQ(storeValue(kBase + "\\Sub", "one"), "<none>");
    // The base section is a prefix of the deleted section's name, yet it must keep its own keys.
    EXPECT_EQ(storeValue(kBase, "n"), "-7");
}

// The Run value as the system's registry holds it: type, size and bytes.
struct RunValue {
    // Stays false when the key cannot be opened or the value cannot be read, including data longer
    // than the 512-byte buffer.
    bool present = false;
    DWORD type = 0;
    std::string data;  // with its terminating zero
};

RunValue readRunValue() {
    RunValue value;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    char data[512] = {};
    DWORD size = sizeof data;
    // The size goes in as the buffer's capacity and comes back as the number of bytes stored,
    // which counts the terminating zero.
    if (::RegQueryValueExA(key, "HL6", nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                           &size) == ERROR_SUCCESS) {
        value.present = true;
        // Assigning by size keeps the terminating zero, so a blanked value (one zero byte) can be
        // told from one stored with no data at all.
        value.data.assign(data, size);
    }
    ::RegCloseKey(key);
    return value;
}

// The Run value lives in the registry, outside the store folder, so the tests that set it remove
// it themselves. A missing key or value is no error here, which lets it run before a test as well
// as after.
void deleteRunValue() {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueA(key, "HL6");
        ::RegCloseKey(key);
    }
}

TEST_F(HostFamilies, StartupModeSetsTheRunValueInTheRegistry) {
    // A value left from an earlier run would satisfy the check for presence below even if the
    // export wrote nothing.
    deleteRunValue();
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    auto set = lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting");
    auto get = lib.get<decltype(GetAppStartupSetting)>("GetAppStartupSetting");

    set("auto");
    RunValue run = readRunValue();
    ASSERT_TRUE(run.present);
    EXPECT_EQ(run.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(run.data, std::string(kProgram) + '\0');

    set("dr");
    run = readRunValue();
    ASSERT_TRUE(run.present) << "the blanking mode keeps the value";
    // Blanked means present with empty text: exactly one byte, the terminator.
    EXPECT_EQ(run.data, std::string(1, '\0'));
    EXPECT_EQ(storeValue(kBase + "\\Settings", "startmode"), "dr");
    char buf[16] = {};
    get(buf, sizeof buf, "none");
    EXPECT_STREQ(buf, "dr");
    get(buf, 2, "none");
    // "dr" needs three bytes with its terminator. A buffer of two gets empty text, neither a cut
    // "d" nor the default.
    EXPECT_STREQ(buf, "");

    set(" DR");
    // The leading blank and capitals keep this from being taken as the blanking mode, so the
    // program path returns.
    EXPECT_EQ(readRunValue().data, std::string(kProgram) + '\0');
    deleteRunValue();
}

// One store family: a write through its export, and what its read export gives back.
struct FamilyCase {
    const char* family;
    // Plain function pointers, so the lambdas in the table can capture nothing and must get the
    // library as an argument.
    void (*write)(const LoadedLibrary& lib);
    std::string (*read)(const LoadedLibrary& lib);
    const char* expected;
    bool readStores = false;  // the read completes the store (the display units do)
};

// Where a read takes a default, it differs from the expected text, so falling back to the default
// cannot pass for a value that was stored.
const FamilyCase kFamilies[] = {
    {"application data text",
     [](const LoadedLibrary& lib) {
         lib.get<decltype(SetAppDataString)>("SetAppDataString")("Sub", "k", "text");
     },
     [](const LoadedLibrary& lib) {
         char buf[32] = {};
         // The size passed is one less than the zeroed buffer, so the last byte stays zero and the
         // conversion to a string always ends inside it.
         lib.get<decltype(GetAppDataString)>("GetAppDataString")("Sub", "k", buf, 31, "default");
         return std::string(buf);
     },
     "text"},
    {"application data number",
     [](const LoadedLibrary& lib) {
         lib.get<decltype(SetAppDataInt)>("SetAppDataInt")("", "n", -7);
     },
     [](const LoadedLibrary& lib) {
         int32_t n = 0;
         lib.get<decltype(GetAppDataInt)>("GetAppDataInt")(nullptr, "n", &n, 5);
         return std::to_string(n);
     },
     "-7"},
    {"setup flag",
     [](const LoadedLibrary& lib) {
         lib.get<decltype(SetAppSetupFlag)>("SetAppSetupFlag")("flag");
     },
     [](const LoadedLibrary& lib) {
         char buf[32] = {};
         lib.get<decltype(GetAppSetupFlag)>("GetAppSetupFlag")(buf, 31, "none");
         return std::string(buf);
     },
     "flag"},
    {"application settings",
     [](const LoadedLibrary& lib) {
         APP_SETTINGS settings{};
         settings.mask = APP_SETTINGS_INST_BY;
         std::strcpy(settings.instBy, "installer");
         lib.get<decltype(SetAppSettings)>("SetAppSettings")(&settings);
     },
     [](const LoadedLibrary& lib) {
         return std::string(lib.get<decltype(GetAppSettings)>("GetAppSettings")().instBy);
     },
     "installer"},
    {"start-up mode",
     [](const LoadedLibrary& lib) {
         lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")("dr");
     },
     [](const LoadedLibrary& lib) {
         char buf[32] = {};
         lib.get<decltype(GetAppStartupSetting)>("GetAppStartupSetting")(buf, 31, "none");
         return std::string(buf);
     },
     "dr"},
    {"user profile",
     [](const LoadedLibrary& lib) {
         USER_INFO info{};
         info.mask = USER_INFO_EMAIL;
         std::strcpy(info.email, "new@user.test");
         lib.get<decltype(SetUserInfo)>("SetUserInfo")(&info);
     },
     [](const LoadedLibrary& lib) {
         return std::string(lib.get<decltype(GetUserInfo)>("GetUserInfo")().email);
     },
     "new@user.test"},
    {"notices",
     [](const LoadedLibrary& lib) {
         TOAST_SETTINGS toast{};
         toast.mask = TOAST_SETTINGS_INET_CONN;
         std::strcpy(toast.inetConnChkBox, "1");
         lib.get<decltype(SetToastSettings)>("SetToastSettings")(&toast);
     },
     [](const LoadedLibrary& lib) {
         return std::string(
             lib.get<decltype(GetToastSettings)>("GetToastSettings")().inetConnChkBox);
     },
     "1"},
    {"display preferences",
     [](const LoadedLibrary& lib) {
         SET_DISPLAY_PREFS prefs{};
         for (char* unit :
              {prefs.temp, prefs.pressure, prefs.windspeed, prefs.distance, prefs.precipitation})
             std::strcpy(unit, "M");
         // Must follow the loop, which fills all five units, this one too, with "M". Only the
         // temperature is read back.
         std::strcpy(prefs.temp, "C");
         SORNERROR error{};
         lib.get<decltype(SetDisplayPreferences)>("SetDisplayPreferences")(&prefs, &error);
     },
     [](const LoadedLibrary& lib) {
         SORNERROR error{};
         return std::string(
             lib.get<decltype(GetDisplayPreferences)>("GetDisplayPreferences")(&error)
                 .current.temp);
     },
     "C", true},
};

// A new user has no store folder. Start-up and reads make nothing; the first write of each
// family makes the folder, and the next start of the library reads back what was written.
TEST_F(HostFamilies, EveryFamilyRoundTripsForANewUser) {
    for (const FamilyCase& c : kFamilies) {
        // Each family starts without the folder; otherwise the first family's write would hide a
        // later one that fails to make it.
        removeStoreFolder();
        {
            // The scope ends the first load before the second begins, so the final read depends on
            // what reached the store and not on state kept by the loaded library.
            LoadedLibrary lib;
            ASSERT_TRUE(lib.loaded());
            EXPECT_FALSE(storeFolderExists()) << c.family << ": start-up made it";
            c.read(lib);
            // The value read is ignored here; only its effect on the folder counts. It must come
            // before the write, which makes the folder for every family.
            EXPECT_EQ(storeFolderExists(), c.readStores) << c.family << ": the read";
            c.write(lib);
            EXPECT_TRUE(storeFolderExists()) << c.family;
        }
        LoadedLibrary again;
        EXPECT_EQ(c.read(again), c.expected) << c.family;
    }
    // The start-up family also acts on the Run value, which removing the store folder does not
    // undo.
    deleteRunValue();
}

// Takes two digits per byte, so "0a1f" gives 0x0A and 0x1F. An odd last digit is dropped, and
// std::stoi throws on a pair that does not start with a hex digit.
std::vector<BYTE> fromHex(const std::string& hex) {
    std::vector<BYTE> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST_F(HostFamilies, TheDigestIsStoredProtectedForTheUser) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    const std::string digest = "0123456789abcdef0123456789abcdef";
    USER_INFO in{};
    in.mask = 0x02;
    std::strcpy(in.credentialDigest, ("MD5:" + digest).c_str());
    lib.get<decltype(SetUserInfo)>("SetUserInfo")(&in);

    const std::string stored = storeValue(kBase + "\\UserProfile", "update_cycle");
    // The protected form must be longer than the digest itself. This stops the test early on an
    // absent or short value, before any decoding.
    ASSERT_GT(stored.size(), digest.size());
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos) << stored;
    std::vector<BYTE> sealed = fromHex(stored);
    // The blob only points into the vector, which must stay alive and unchanged until the call
    // returns.
    DATA_BLOB blob{static_cast<DWORD>(sealed.size()), sealed.data()};
    DATA_BLOB plain{};
    // No extra entropy is given, so the current user's protection alone must open the data. With
    // prompts forbidden the call fails instead of waiting for an answer.
    ASSERT_TRUE(::CryptUnprotectData(&blob, nullptr, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &plain));
    // The plain bytes carry no terminator, so the length comes from the blob. The "MD5:" prefix is
    // not part of what is protected, though the read below returns it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.pbData), plain.cbData), digest);
    ::LocalFree(plain.pbData);

    const USER_INFO out = lib.get<decltype(GetUserInfo)>("GetUserInfo")();
    // A read reports the full mask although one field was written, and the user name, never set
    // here, comes from the system.
    EXPECT_EQ(out.mask, 0xFFu);
    EXPECT_STREQ(out.credentialDigest, ("MD5:" + digest).c_str());
    char user[128] = {};
    DWORD size = sizeof user;
    ASSERT_TRUE(::GetUserNameA(user, &size));
    EXPECT_STREQ(out.userName, user);
}

}  // namespace
}  // namespace sorn::test
