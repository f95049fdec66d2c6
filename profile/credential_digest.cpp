#include "profile/credential_digest.h"

#include <utility>

#include "platform/protection.h"

namespace sorn::digest {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string toHex(const platform::Bytes& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0xF];
    }
    return text;
}

// The bytes of hexadecimal text, two characters a byte; nothing for any other text.
std::optional<platform::Bytes> fromHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    platform::Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

// How strong a key is: a form under a stronger one is never replaced by a weaker one.
int strength(platform::ProtectionKind kind) {
    switch (kind) {
        case platform::ProtectionKind::System:
            return 3;
        case platform::ProtectionKind::Keyring:
            return 2;
        case platform::ProtectionKind::KeyFile:
            return 1;
        case platform::ProtectionKind::None:
            break;
    }
    return 0;
}

// The key a stored value's protected form names; nothing for any other value.
std::optional<platform::ProtectionKind> keyOf(std::string_view stored) {
    const auto sealed = fromHex(stored);
    return sealed ? platform::protection().keyOf(*sealed) : std::nullopt;
}

// The exchanged form undone (or made): first and last characters swapped.
std::string exchangeEnds(std::string_view text) {
    std::string swapped(text);
    if (swapped.size() > 1) std::swap(swapped.front(), swapped.back());
    return swapped;
}

}  // namespace

std::string_view digestText(std::string_view external) {
    if (external.substr(0, kPrefix.size()) == kPrefix) external.remove_prefix(kPrefix.size());
    return external;
}

std::string externalForm(std::string_view text) {
    std::string external(text);
    if (external.find(kPrefix) == std::string::npos) external.insert(0, kPrefix);
    return external;
}

std::string fromStored(std::string_view stored) {
    if (stored.empty()) return {};
    if (const auto sealed = fromHex(stored)) {
        if (const auto plain = platform::protection().unprotect(*sealed)) {
            return externalForm(std::string(plain->begin(), plain->end()));
        }
        if (platform::protection().keyOf(*sealed)) return {};
    }
    return externalForm(exchangeEnds(stored));
}

std::optional<std::string> toStored(std::string_view external, std::string_view current) {
    const std::string_view text = digestText(external);
    if (text.empty()) return std::string();
    // Checked before protecting too, so that no weaker key is made only to be refused.
    const auto before = keyOf(current);
    auto weaker = [&](platform::ProtectionKind kind) {
        return before && strength(kind) < strength(*before);
    };
    if (before && weaker(platform::protection().kind())) return std::nullopt;
    const auto sealed = platform::protection().protect(text);
    if (!sealed) return std::nullopt;
    const auto now = platform::protection().keyOf(*sealed);
    if (now && weaker(*now)) return std::nullopt;
    return toHex(*sealed);
}

}  // namespace sorn::digest
