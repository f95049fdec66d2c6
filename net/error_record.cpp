/*
 * Clears, fills and renders the fixed-size error record of the internet operations. Storing always
 * leaves a terminated message with zeros behind it, while rendering does not rely on that and
 * stops at the field's end.
 */
#include "net/error_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sorn::net {

void clearErrorRecord(SORNERROR& record) noexcept {
    record.errorCode = 0;
    record.extErrorCode = 0;
    std::memset(record.errorMessage, 0, sizeof record.errorMessage);
}

void storeErrorMessage(SORNERROR& record, std::string_view text) noexcept {
    // One byte is kept back for the terminator: a text of 600 bytes is cut to 511.
    const size_t length = std::min(text.size(), sizeof record.errorMessage - 1);
    std::memcpy(record.errorMessage, text.data(), length);
    // Clears the whole remainder, so nothing of a longer earlier message survives.
    std::memset(record.errorMessage + length, 0, sizeof record.errorMessage - length);
}

void storeError(SORNERROR& record, int32_t code, uint32_t extCode, std::string_view text) noexcept {
    record.errorCode = code;
    record.extErrorCode = extCode;
    storeErrorMessage(record, text);
}

std::string errorRecordText(const SORNERROR& record) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%d; Ext Error code: 0x%X", record.errorCode,
                  record.extErrorCode);
    const char* message = record.errorMessage;
    // Bounded search: a message that fills the field without a 0 byte is taken whole.
    const char* end = std::find(message, message + sizeof record.errorMessage, '\0');
    std::string text = "Error code: ";
    text += numbers;
    text += "; Error message: '";
    text.append(message, end);
    text += "'\r\n";
    return text;
}

}  // namespace sorn::net
