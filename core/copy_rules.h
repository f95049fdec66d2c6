#pragma once
// The rules by which text is copied into caller-owned buffers and record fields.
// Each is the one implementation every export uses.
#include <cstddef>
#include <string_view>

namespace sorn {

// Fixed-length copy: `len` bytes of `value`, zero-filled when shorter; exactly `len`
// bytes and no terminator when `value` has `len` bytes or more. Nothing for a null
// buffer or a length of 0 or less.
void copyFixed(char* buf, int len, std::string_view value);

// As copyFixed, but never splitting a multibyte character: a character that would be
// cut is replaced by zero bytes.
void copyFixedWhole(char* buf, int len, std::string_view value);

// Copy with terminator when it fits (length below `len`), bytes after the terminator
// untouched; otherwise the empty text. Nothing for a null buffer or `len` of 0 or less.
void copyTerminatedOrEmpty(char* buf, int len, std::string_view value);

// The text a caller's buffer holds after one of the copies above: up to its first zero
// byte, never more than `len` bytes; empty for a null buffer or `len` of 0 or less.
std::string_view bufferText(const char* buf, int len);

// A record's text field of `width` bytes: at most width - 1 bytes of `value`, cut byte
// by byte, the rest of the field zero, so it is always terminated.
void copyToField(char* field, size_t width, std::string_view value);

// copyToField into a whole fixed-width array.
template <size_t Width>
void copyToField(char (&field)[Width], std::string_view value) {
    copyToField(field, Width, value);
}

// As copyToField, never splitting a multibyte character.
void copyToFieldWhole(char* field, size_t width, std::string_view value);

}  // namespace sorn
