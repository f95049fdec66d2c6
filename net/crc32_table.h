#pragma once
// The standard reflected CRC-32 (zlib, Ethernet, PNG): polynomial 0xEDB88320, register
// starting at 0xFFFFFFFF, result complemented. "123456789" gives 0xCBF43926.
#include <cstdint>

namespace sorn::net {

inline constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;

// Entry `index` of the byte-wise lookup table: the register after eight shift steps from it.
constexpr uint32_t crc32TableEntry(uint32_t index) noexcept {
    uint32_t reg = index;
    for (int step = 0; step < 8; ++step)
        reg = (reg & 1u) ? (reg >> 1) ^ kCrc32Polynomial : reg >> 1;
    return reg;
}

}  // namespace sorn::net
