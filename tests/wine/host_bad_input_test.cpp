// Bad input through the loaded sorn.dll: absent texts, absent outputs, lengths of zero or
// less and records that are absent. Each call must return without touching memory it was
// not given, and leave the library usable.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "support/host_store.h"
#include "support/loaded_library.h"

namespace sorn::test {
namespace {

// Runs a table of named calls through one parameterized test. Each row pairs a label with a lambda
// that looks up one export and calls it with its arguments. The test body loads the library, hands
// the lambda a filled guard buffer, checks that buffer, then stores and reads back a value through
// the same loaded library. The label serves twice: as the printed parameter and, cut down to
// letters and digits, as part of the case name.
struct BadCall {
    const char* what;
    std::function<void(LoadedLibrary&, char* guard)> call;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCall;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const BadCall& c, std::ostream* out) {
    *out << c.what;
}

// Takes the signature from the declaration in sorn.h and the lookup string from the same token, so
// the two cannot drift apart. It yields only the function; the argument list after it, often on
// the next line, makes the call.
#define SORN_EXPORT(lib, name) (lib).get<decltype(name)>(#name)

// A row's position becomes part of its case name, so inserting one in the middle renames the cases
// after it.
const std::vector<BadCall> kBadCalls = {
    {"logMessage(null)",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, logMessage)
         (nullptr);
     }},
    {"GetAppDataString with no texts and no buffer",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, GetAppDataString)(nullptr, nullptr, nullptr, 8, nullptr);
     }},
    {"GetAppDataString with a negative length",
     [](LoadedLibrary& l, char* g) {
         // Taken as unsigned, -1 would be 4294967295 and leave room for the default, which would
         // show in the guard.
         SORN_EXPORT(l, GetAppDataString)
         ("k", "e", g, -1, "d");
     }},
    {"SetAppDataString with no texts",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, SetAppDataString)
         (nullptr, nullptr, nullptr);
     }},
    {"GetAppDataInt with no value pointer",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, GetAppDataInt)
         (nullptr, nullptr, nullptr, 1);
     }},
    {"GetAppDataKeyNames with no buffer and a size",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, GetAppDataKeyNames)
         (nullptr, nullptr, 64);
     }},
    {"GetAppDataKeyNames with a size of 0",
     [](LoadedLibrary& l, char* g) {
         // With a size of 0 even a lone terminator is one byte too many, and it would turn the
         // first 'G' into a zero.
         SORN_EXPORT(l, GetAppDataKeyNames)
         ("k", g, 0);
     }},
    {"DeleteIniAppDataSection(null)",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, DeleteIniAppDataSection)
         (nullptr);
     }},
    {"SetAppStartupSetting(null)",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, SetAppStartupSetting)
         (nullptr);
     }},
    {"GetAppStartupSetting with no buffer",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, GetAppStartupSetting)
         (nullptr, 8, nullptr);
     }},
    {"GetAppStartupSetting with a length of 0",
     [](LoadedLibrary& l, char* g) {
         SORN_EXPORT(l, GetAppStartupSetting)
         (g, 0, "d");
     }},
    {"GetAppSetupFlag with no buffer",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, GetAppSetupFlag)
         (nullptr, 8, nullptr);
     }},
    {"SetAppSetupFlag(null)",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, SetAppSetupFlag)
         (nullptr);
     }},
    {"SetAppSettings(null)",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, SetAppSettings)
         (nullptr);
     }},
    {"SetUserInfo(null)",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, SetUserInfo)
         (nullptr);
     }},
    {"SetToastSettings(null)",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, SetToastSettings)
         (nullptr);
     }},
    {"GetDisplayPreferences with no error record",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, GetDisplayPreferences)
         (nullptr);
     }},
    {"QueryUrl with nothing",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, QueryUrl)
         (nullptr, nullptr, nullptr);
     }},
    {"GetQueryUrlResponse with no buffer",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, GetQueryUrlResponse)
         (nullptr, 16);
     }},
    {"GetQueryUrlResponse with a negative length",
     [](LoadedLibrary& l, char* g) {
         SORN_EXPORT(l, GetQueryUrlResponse)
         (g, -5);
     }},
    {"PostUrl with nothing",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, PostUrl)
         (nullptr, nullptr, nullptr);
     }},
    {"DownloadFileFromUrl with nothing",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, DownloadFileFromUrl)(nullptr, nullptr, nullptr);
     }},
    {"DownloadFileFromUrlEx with nothing",
     [](LoadedLibrary& l, char*) {
         SORN_EXPORT(l, DownloadFileFromUrlEx)(nullptr, nullptr, nullptr, nullptr, 16, nullptr);
     }},
};

// One case per test program run, so that a call that brings the host down is named alone.
class HostBadInput : public HostStore, public ::testing::WithParamInterface<BadCall> {};

TEST_P(HostBadInput, IsTakenWithoutHarm) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    char guard[8];
    // The fill is not zero, so a stray terminator shows as well as stray text.
    std::memset(guard, 'G', sizeof guard);
    GetParam().call(lib, guard);
    // The array has no terminator, hence the explicit length; the literal must have as many
    // letters as the array has bytes.
    EXPECT_EQ(std::string(guard, sizeof guard), "GGGGGGGG");
    // Still usable afterwards.
    SORN_EXPORT(lib, SetAppDataString)("k", "e", "v");
    char buf[4] = {};
    // The default differs from the stored value, so a lost write would read back as "d".
    SORN_EXPORT(lib, GetAppDataString)("k", "e", buf, sizeof buf, "d");
    EXPECT_STREQ(buf, "v");
}

std::string caseName(const ::testing::TestParamInfo<BadCall>& info) {
    std::string name;
    // GoogleTest allows only letters, digits and underscores in a case name. The cast matters
    // because isalnum is undefined for negative char values.
    for (const char* p = info.param.what; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    }
    // The index keeps names unique when two labels reduce to the same letters: row 0,
    // "logMessage(null)", becomes "0_logMessagenull".
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Calls, HostBadInput, ::testing::ValuesIn(kBadCalls), caseName);

#undef SORN_EXPORT

}  // namespace
}  // namespace sorn::test
