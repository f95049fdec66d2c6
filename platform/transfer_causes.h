#pragma once
// Why a transfer failed, in the words both backends give a person (the error records keep
// their own exact texts).
#include <cstdint>
#include <string>
#include <string_view>

namespace sorn::platform {

inline constexpr std::string_view kStoppedByHost = "the transfer was stopped by the host";
inline constexpr std::string_view kOutOfMemory = "out of memory";

inline std::string answerTooLarge(uint64_t maxBytes) {
    return "the answer is larger than " + std::to_string(maxBytes) + " bytes";
}

// A transfer given up by the stall rule (see stall_window.h).
inline std::string transferStalled(long limitMs, long lowSpeed) {
    return "Timeout was reached: fewer than " + std::to_string(lowSpeed > 0 ? lowSpeed : 1) +
           " bytes a second in the last " + std::to_string(limitMs) + " ms";
}

inline std::string fileNotWritten(std::string_view reason) {
    return "the file cannot be written: " + std::string(reason);
}

inline std::string serverAnswered(uint32_t status) {
    return "the server answered with status " + std::to_string(status);
}

}  // namespace sorn::platform
