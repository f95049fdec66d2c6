/*
 * Fills caller-owned buffers and record fields with text. The fixed and field copies pick a byte
 * count and share one helper that zero-fills the remainder; the Whole variants differ only in
 * getting that count from fitLength instead of a plain minimum.
 */
#include "core/copy_rules.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "platform/multibyte.h"

namespace sorn {
namespace {

// Copies `count` bytes of `value` and zero-fills the rest of `capacity`.
void copyAndFill(char* out, size_t capacity, std::string_view value, size_t count) {
    // The count must not exceed the value's size or the capacity; one above the capacity would
    // make the subtraction below wrap round.
    std::memcpy(out, value.data(), count);
    std::memset(out + count, 0, capacity - count);
}

}  // namespace

void copyFixed(char* buf, int len, std::string_view value) {
    if (buf == nullptr || len <= 0) return;
    const auto capacity = static_cast<size_t>(len);
    copyAndFill(buf, capacity, value, std::min(value.size(), capacity));
}

void copyFixedWhole(char* buf, int len, std::string_view value) {
    if (buf == nullptr || len <= 0) return;
    const auto capacity = static_cast<size_t>(len);
    copyAndFill(buf, capacity, value, platform::multibyte().fitLength(value, capacity));
}

void copyTerminatedOrEmpty(char* buf, int len, std::string_view value) {
    if (buf == nullptr || len <= 0) return;
    // Strictly less, to leave room for the terminator: with len 4, "abc" is stored but "abcd"
    // empties the buffer.
    if (value.size() < static_cast<size_t>(len)) {
        std::memcpy(buf, value.data(), value.size());
        buf[value.size()] = '\0';
    } else {
        buf[0] = '\0';
    }
}

std::string_view bufferText(const char* buf, int len) {
    if (buf == nullptr || len <= 0) return {};
    return fieldText(buf, static_cast<size_t>(len));
}

void copyToField(char* field, size_t width, std::string_view value) {
    // The width is unsigned, so for 0 the width - 1 below would wrap to a huge limit.
    if (width == 0) return;
    copyAndFill(field, width, value, std::min(value.size(), width - 1));
}

void copyToFieldWhole(char* field, size_t width, std::string_view value) {
    if (width == 0) return;
    copyAndFill(field, width, value, platform::multibyte().fitLength(value, width - 1));
}

}  // namespace sorn
