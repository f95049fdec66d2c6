#pragma once
// The credential digest's three forms: external ("MD5:" and the digest text, as the host
// passes it), protected (the digest text sealed for the user, stored as lowercase
// hexadecimal), and exchanged (first and last characters swapped; read, never written).
#include <optional>
#include <string>
#include <string_view>

#include "platform/protection.h"

namespace sorn::digest {

inline constexpr std::string_view kPrefix = "MD5:";

// The digest text of an external form: without a leading "MD5:" (exact case); a prefix
// anywhere else stays part of the text.
std::string_view digestText(std::string_view external);

// The external form of a digest text: "MD5:" in front unless the text holds it somewhere.
std::string externalForm(std::string_view text);

// A stored value as read now.
struct Reading {
    std::string external;                         // what the host is given
    std::optional<platform::ProtectionKind> key;  // the key a protected form is under
    // For a protected form that does not open now: what stands between its key and its use
    // (Ready: the key is there, but does not open it).
    std::optional<platform::KeyState> unopened;
    std::string note;  // the trace line that says why it reads as none; empty when it opens
};

// Empty stays empty; a value that opens for this user is its digest text; a protected form
// that does not open now (its key cannot be had, or is not the one it was sealed under) is
// no digest, read as empty; any other is read as the exchanged form. "MD5:" goes in front
// unless the text holds it somewhere.
Reading read(std::string_view stored);
std::string fromStored(std::string_view stored);  // read(stored).external

// A value to store, and the trace line that says why it is not under the keyring (or why
// there is none); the note is empty when there is nothing to say.
struct Storing {
    std::optional<std::string> value;  // nothing: the stored value stays as it is
    std::string note;
};

// For an external form: a leading "MD5:" is dropped, an empty text stores empty, any other
// is stored protected under the strongest key that can be had now (the key file while the
// keyring cannot be reached). No value when no key can be had at all.
Storing store(std::string_view external);
// The stored value protected anew once a stronger key can be had than the key file it is
// under (the keyring is back); no value when it stays as it is.
Storing strengthened(std::string_view stored);

}  // namespace sorn::digest
