#pragma once
// Advancing the CRC-32 register over a block of bytes. Every path gives exactly what the
// byte-wise table step gives: reg = (reg >> 8) ^ table[(reg ^ b) & 0xFF] for each byte.
#include <cstddef>
#include <cstdint>

namespace sorn::net {

// The fastest path of this build (ISA-L where present, else slicing-by-16).
uint32_t crc32Advance(uint32_t reg, const unsigned char* data, size_t length) noexcept;

// The portable slicing-by-16 path.
uint32_t crc32AdvanceSliced(uint32_t reg, const unsigned char* data, size_t length) noexcept;

// One table lookup per byte, with a caller's 256-entry table.
uint32_t crc32AdvanceBytewise(const uint32_t* table, uint32_t reg, const unsigned char* data,
                              size_t length) noexcept;

}  // namespace sorn::net
