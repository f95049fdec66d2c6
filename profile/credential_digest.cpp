/*
 * Converts a credential digest between its external form, which carries a prefix, and its stored
 * form, which is protected bytes written as hexadecimal. `store` strips the prefix and protects
 * the text; `read` opens it again, or takes the value as text with its end characters exchanged
 * when it is no recognised protected form. `strengthened` protects a key-file value again, to move
 * it to a better key. The process's protection object does the sealing and tells which key a
 * sealed form names.
 */
#include "profile/credential_digest.h"

#include <utility>

#include "platform/protection.h"
#include "profile/protection_words.h"

namespace sorn::digest {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two lowercase digits a byte, high half first: 0x3F gives "3f". `fromHex` takes capitals as well.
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

// The key a stored value's protected form names; nothing for any other value.
std::optional<platform::ProtectionKind> keyOf(std::string_view stored) {
    const auto sealed = fromHex(stored);
    return sealed ? platform::protection().keyOf(*sealed) : std::nullopt;
}

// The exchanged form undone (or made): first and last characters swapped.
std::string exchangeEnds(std::string_view text) {
    std::string swapped(text);
    // The swap is its own inverse, so one function serves both ways: "abcd" gives "dbca" and that
    // gives "abcd" again. Texts of one character or none stay as they are.
    if (swapped.size() > 1) std::swap(swapped.front(), swapped.back());
    return swapped;
}

// `text` protected now, with the note on the key it went under.
Storing protectedForm(std::string_view text) {
    platform::Protection& protection = platform::protection();
    const auto sealed = protection.protect(text);
    if (!sealed) {
        return {std::nullopt,
                notStoredNote(protection.keyState(platform::ProtectionKind::Keyring),
                              protection.keyState(platform::ProtectionKind::KeyFile))};
    }
    Storing storing{toHex(*sealed), {}};
    // The sealed bytes themselves are asked which key they went under; only the key file earns a
    // note.
    if (protection.keyOf(*sealed) == platform::ProtectionKind::KeyFile) {
        storing.note = keyFileNote(protection.keyState(platform::ProtectionKind::Keyring));
    }
    return storing;
}

}  // namespace

std::string_view digestText(std::string_view external) {
    if (external.substr(0, kPrefix.size()) == kPrefix) external.remove_prefix(kPrefix.size());
    return external;
}

std::string externalForm(std::string_view text) {
    std::string external(text);
    // Text that already holds the prefix is left alone, so a second call adds nothing.
    if (external.find(kPrefix) == std::string::npos) external.insert(0, kPrefix);
    return external;
}

// A form that names a key but does not open is reported with the key's state and a note, never
// passed off as exchanged text. Hexadecimal that neither opens nor names a key may be plain text
// by chance, as "abcd" is, and falls through to the exchange.
Reading read(std::string_view stored) {
    Reading reading;
    if (stored.empty()) return reading;
    if (const auto sealed = fromHex(stored)) {
        platform::Protection& protection = platform::protection();
        reading.key = protection.keyOf(*sealed);
        if (const auto plain = protection.unprotect(*sealed)) {
            if (!reading.key) reading.key = protection.kind();  // a form that names no key
            reading.external = externalForm(std::string(plain->begin(), plain->end()));
            return reading;
        }
        if (reading.key) {
            reading.unopened = protection.keyState(*reading.key);
            reading.note = unreadNote(*reading.key, *reading.unopened);
            return reading;
        }
    }
    reading.external = externalForm(exchangeEnds(stored));
    return reading;
}

std::string fromStored(std::string_view stored) {
    return read(stored).external;
}

// An empty text, or the prefix alone, is stored as an empty string without being protected. That
// differs from a missing value, which means protection failed and there is nothing to store.
Storing store(std::string_view external) {
    const std::string_view text = digestText(external);
    if (text.empty()) return {std::string(), {}};
    return protectedForm(text);
}

Storing strengthened(std::string_view stored) {
    // Only a key-file form can move: the keyring's and the system's are the strongest.
    if (keyOf(stored) != platform::ProtectionKind::KeyFile) return {};
    // Decoding cannot fail here: `keyOf` found a key only because the same text decoded.
    const auto plain = platform::protection().unprotect(*fromHex(stored));
    if (!plain) return {};
    const std::string text(plain->begin(), plain->end());
    Storing moved = protectedForm(text);
    // A result without a value tells the caller to keep what is stored; sealing under the key file
    // again would gain nothing.
    if (!moved.value || keyOf(*moved.value) == platform::ProtectionKind::KeyFile) return {};
    moved.note = movedNote(*keyOf(*moved.value));
    return moved;
}

}  // namespace sorn::digest
