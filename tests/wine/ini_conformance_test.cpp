// The conformance table of the profile-file functions against the system's own functions
// (under Wine, Wine's). Cases where our engine deliberately does better are skipped, as the
// table says; the cases below where Wine itself departs from the table are each listed with
// the reason, and fail once Wine agrees again, so that the list stays true.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_cases.h"
#include "platform/profile_file.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using ini::IniCase;
using ini::Op;

// Ties a row of the table to its reason by the row's exact name, so renaming a case there means
// renaming it here.
struct WineDifference {
    const char* caseName;
    const char* reason;
};

// Where Wine's profile functions give other results than the table.
constexpr const char* kRewritten =
    "Wine writes the whole file anew from what it parsed: empty lines, blanks around names, "
    "'=' and values, and text after a header's ']' are lost";
// An entry excuses any departure in its case, not just the one its reason describes; the skip
// message carries the actual differences.
constexpr WineDifference kWineDifferences[] = {
    {"empty header",
     "Wine keeps the lines before the first header as a nameless section of their own, which "
     "hides a later '[]' section from reads of the empty section name"},
    {"other lines kept byte for byte", kRewritten},
    {"new key after the section's last non-blank line", kRewritten},
    {"new key in an empty section", kRewritten},
    {"new key after a header with a note", kRewritten},
    {"new section at the end", kRewritten},
    {"names trimmed on write",
     "Wine trims only the leading blanks of a new section or key name; the trailing ones go "
     "into the file"},
    {"other bytes kept on write", "Wine's rewrite keeps each line only up to its first zero byte"},
};

// Gives the reason for a listed case and null for the rest, which must then match the table in
// full.
const char* wineDifference(const IniCase& c) {
    for (const WineDifference& d : kWineDifferences) {
        if (std::strcmp(d.caseName, c.name) == 0) return d.reason;
    }
    return nullptr;
}

// Not zero, so that a terminator the function failed to write cannot be mistaken for one that is
// there.
constexpr char kGuard = '\x5A';

// Makes bytes printable for failure messages: "a\r\n" shows as a\x0D\x0A. The backslash is escaped
// too, so that an escape cannot be confused with text. Bytes are taken as unsigned because a
// negative value would index outside the digits.
std::string shown(std::string_view bytes) {
    std::ostringstream out;
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out << static_cast<char>(b);
        } else {
            static const char* hex = "0123456789ABCDEF";
            out << "\\x" << hex[b >> 4] << hex[b & 15];
        }
    }
    return out.str();
}

// Runs the case on the system's functions; what departs from the table, one line each.
std::vector<std::string> runCase(const IniCase& c, const std::string& path) {
    std::vector<std::string> wrong;
    auto& profile = platform::ProfileFile::real();
    if (!c.noFile) writeFile(path, std::string(c.file));

    if (c.op == Op::Write || c.op == Op::Remove) {
        // A null key asks the profile functions to remove the whole section, which is how the
        // remove cases differ from writes.
        const bool ok = profile.writeString(c.section, c.op == Op::Write ? c.key : nullptr, c.value,
                                            path.c_str());
        // Success is expected exactly when the case is not refused, so equal flags mean a
        // departure: a refused write that succeeded, or an allowed one that failed.
        if (ok == c.refused) wrong.push_back(ok ? "write succeeded" : "write failed");
        // With no file before and the write refused, there is no content to compare; only the
        // file's absence matters. A refused write to an existing file goes on to the comparison
        // below.
        if (c.refused && c.noFile) {
            if (exists(path)) wrong.push_back("a refused write made the file");
            return wrong;
        }
        const std::string after = readFile(path);
        if (after != c.expect) {
            wrong.push_back("file is '" + shown(after) + "', expected '" + shown(c.expect) + "'");
        }
        return wrong;
    }

    // The 16 bytes after the stated size are a guard zone. For a size of 10, indexes 10 to 25 must
    // still hold the guard after the call.
    std::vector<char> buffer(c.size + 16, kGuard);
    uint32_t count = 0;
    switch (c.op) {
        case Op::GetString:
            count =
                profile.getString(c.section, c.key, c.value, buffer.data(), c.size, path.c_str());
            break;
        case Op::GetSection:
            count = profile.getSection(c.section, buffer.data(), c.size, path.c_str());
            break;
        case Op::KeyNames:
            // A null key lists the section's key names; in the case below, a null section lists
            // the section names.
            count = profile.getString(c.section, nullptr, "", buffer.data(), c.size, path.c_str());
            break;
        case Op::SectionNames:
            count = profile.getString(nullptr, nullptr, "", buffer.data(), c.size, path.c_str());
            break;
        default:
            break;
    }
    // The count leaves out the terminator, so it must stay below the size. This is tested first
    // because the count is then used as an index.
    if (count >= c.size) {
        wrong.push_back("count " + std::to_string(count) + " for a buffer of " +
                        std::to_string(c.size));
    } else if (buffer[count] != '\0') {
        wrong.push_back("no terminator");
    }
    for (size_t i = c.size; i < buffer.size(); ++i) {
        if (buffer[i] != kGuard) {
            wrong.push_back("written past the buffer at " + std::to_string(i));
            break;
        }
    }
    // Built by length, since lists hold zeros between their items. The count is held to the size
    // so that a wrong one cannot pull guard bytes into the text.
    const std::string got(buffer.data(), count < c.size ? count : c.size);
    if (got != c.expect) {
        wrong.push_back("gave '" + shown(got) + "', expected '" + shown(c.expect) + "'");
    }
    if (c.noFile && exists(path)) wrong.push_back("a read made the file");
    return wrong;
}

}  // namespace

namespace ini {
// Test names and failure lines show the case by its name.
void PrintTo(const IniCase& c, std::ostream* out) {
    *out << c.name;
}
}  // namespace ini

namespace {

class WineIniConformance : public ::testing::TestWithParam<IniCase> {};

TEST_P(WineIniConformance, Case) {
    const IniCase& c = GetParam();
    if (c.differs) GTEST_SKIP() << "our engine differs: " << c.differs;
    // A new folder for each case, so that cases which start without a file find none left by
    // another.
    TempDir dir;
    const std::vector<std::string> wrong = runCase(c, dir.file("apps.ini"));
    std::string all;
    for (const std::string& line : wrong) all += "\n  " + line;
    // A listed case never reaches the final check: it fails when nothing departs and is skipped
    // otherwise.
    if (const char* reason = wineDifference(c)) {
        if (wrong.empty()) FAIL() << "Wine now agrees with the table; drop it from the list";
        GTEST_SKIP() << "Wine differs: " << reason << all;
    }
    EXPECT_TRUE(wrong.empty()) << all;
}

// Test names may hold only letters, digits and underscores, and must be unique. "empty header" at
// index 4 would become "4_empty_header"; the index keeps apart names that turn out alike after the
// replacement.
std::string caseName(const ::testing::TestParamInfo<IniCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        // std::isalnum is undefined for negative values, which a plain char can have, hence the
        // cast.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Table, WineIniConformance, ::testing::ValuesIn(ini::kCases), caseName);

}  // namespace
}  // namespace sorn::test
