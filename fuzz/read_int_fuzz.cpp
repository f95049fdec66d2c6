// CIni::ReadInt against a plain reference of its rule: the value's first 64 bytes (never
// half a character), the default when they are empty, else strtoul in base 10 with a
// 32-bit unsigned long, reinterpreted as signed.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_entry.h"
#include "fuzz/fuzz_input.h"
#include "platform/profile_file.h"
#include "platform/seam.h"
#include "store/ini.h"

namespace {

// Gives every key the same value, by the buffer contract of the profile functions.
class OneValue final : public sorn::platform::ProfileFile {
public:
    std::string value;

    uint32_t getString(const char*, const char*, const char*, char* buffer, uint32_t size,
                       const char*) override {
        // Keeps one byte for the terminator: with size 65, a 70-byte value is cut to 64 bytes. A
        // size of at least 1 is required.
        size_t n = value.size() < size - 1 ? value.size() : size - 1;
        std::memcpy(buffer, value.data(), n);
        buffer[n] = '\0';
        return static_cast<uint32_t>(n);
    }
    bool writeString(const char*, const char*, const char*, const char*) override { return false; }
    sorn::platform::ProfileWrite writeStrings(std::span<const sorn::platform::ProfileChange>, bool,
                                              const char*) override {
        return {};
    }
    uint32_t getSection(const char*, char* buffer, uint32_t size, const char*) override {
        if (size > 0) buffer[0] = '\0';
        return 0;
    }
};

int32_t reference(std::string value, int32_t fallback) {
    if (value.size() > 64) {
        // value[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut
        // moves back, so a two-byte character at offsets 63 and 64 is dropped whole and 63 bytes
        // remain.
        size_t cut = 64;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value.resize(cut);
    }
    // Tested before blanks are skipped: an empty value gives the fallback, but one of blanks only
    // has no digits and gives 0.
    if (value.empty()) return fallback;
    const char* p = value.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits) return 0;
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits, p, magnitude);
    // Overflow gives the largest unsigned value, which is -1 as signed, whatever the sign:
    // "4294967296" and "-4294967296" both give -1.
    if (error == std::errc::result_out_of_range || magnitude > UINT32_MAX) return -1;
    uint32_t result = static_cast<uint32_t>(magnitude);
    // Negation wraps in unsigned arithmetic: "-5" becomes 4294967291, read back as -5.
    return static_cast<int32_t>(negative ? 0u - result : result);
}

}  // namespace

SORN_FUZZ_ENTRY(readIntFuzz) {
    sorn::fuzz::FuzzInput in(data, size);
    // The fallback comes off the back of the input first, as rest() then takes everything that
    // remains.
    const int32_t fallback = in.number<int32_t>();
    std::string value = in.rest();
    // Cut at the first zero byte, where a reader of the zero-terminated buffer would stop too.
    value = value.substr(0, value.find('\0'));

    static OneValue profile;
    profile.value = value;
    sorn::platform::ScopedSeam<sorn::platform::ProfileFile> seam(profile);
    sorn::CIni ini;
    ini.SetFilePath("store.ini");
    if (ini.ReadInt("s", "k", fallback) != reference(value, fallback)) std::abort();
    return 0;
}
