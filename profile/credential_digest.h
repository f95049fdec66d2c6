#pragma once
// The credential digest's three forms: external ("MD5:" and the digest text, as the host
// passes it), protected (the digest text sealed for the user, stored as lowercase
// hexadecimal), and exchanged (first and last characters swapped; read, never written).
#include <optional>
#include <string>
#include <string_view>

namespace sorn::digest {

inline constexpr std::string_view kPrefix = "MD5:";

// The digest text of an external form: without a leading "MD5:" (exact case); a prefix
// anywhere else stays part of the text.
std::string_view digestText(std::string_view external);

// The external form of a digest text: "MD5:" in front unless the text holds it somewhere.
std::string externalForm(std::string_view text);

// The external form for a stored value: empty stays empty; a value that opens for this
// user is its digest text; a protected form whose key cannot be had (or is not the one it
// was sealed under) is no digest, read as empty; any other is read as the exchanged form.
// "MD5:" goes in front unless the text holds it somewhere.
std::string fromStored(std::string_view stored);

// The value to store for an external form over the value `current` stored now: a leading
// "MD5:" is dropped, an empty text stores empty, any other is stored protected. Nothing
// when it cannot be protected, or only under a weaker key than the one `current` names:
// the caller then leaves the stored value as it is.
std::optional<std::string> toStored(std::string_view external, std::string_view current = {});

}  // namespace sorn::digest
