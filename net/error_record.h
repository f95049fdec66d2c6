#pragma once
// The rules every internet operation follows for the caller's error record: clear it on
// entry, store a failure's message cut to fit, render it for the exit trace lines.
#include <cstdint>
#include <string>
#include <string_view>

#include "sorn/error_record.h"

namespace sorn::net {

// Code 0, extended code 0, all 512 message bytes 0.
void clearErrorRecord(SORNERROR& record) noexcept;

// Copies `text` into the message, cut to its first 511 bytes; the rest of the field is 0.
void storeErrorMessage(SORNERROR& record, std::string_view text) noexcept;

// Sets the code, the extended code and the message of a failure in one step.
void storeError(SORNERROR& record, int32_t code, uint32_t extCode, std::string_view text) noexcept;

// The caller's record, or `scratch` when the caller passed none: an absent output
// receives nothing, and the operation still runs.
inline SORNERROR& callerRecord(LPSORNERROR er, SORNERROR& scratch) noexcept {
    return er ? *er : scratch;
}

// "Error code: 3; Ext Error code: 0xA; Error message: '...'" and CR LF.
std::string errorRecordText(const SORNERROR& record);

}  // namespace sorn::net
