#pragma once
// Advancing the CRC-32 register over a block of bytes. Every path gives exactly what the
// byte-wise table step gives: reg = (reg >> 8) ^ table[(reg ^ b) & 0xFF] for each byte.
#include <cstddef>
#include <cstdint>

namespace sorn::net {

// The ways of advancing the register, slowest first.
enum class Crc32Path {
    Sliced,    // slicing-by-16 tables, any processor
    Clmul128,  // carry-less multiply folding 128 bits at a time (PCLMULQDQ)
    Clmul256,  // the same folding 256 bits at a time (VPCLMULQDQ with AVX2)
    Clmul512,  // the same folding 512 bits at a time (VPCLMULQDQ with AVX-512)
};

inline constexpr Crc32Path kCrc32Paths[] = {Crc32Path::Sliced, Crc32Path::Clmul128,
                                            Crc32Path::Clmul256, Crc32Path::Clmul512};

// The fastest path this processor and system run, chosen once from the CPU's features.
Crc32Path crc32ChosenPath() noexcept;
bool crc32PathAvailable(Crc32Path path) noexcept;
const char* crc32PathName(Crc32Path path) noexcept;

// Advances by the chosen path.
uint32_t crc32Advance(uint32_t reg, const unsigned char* data, size_t length) noexcept;

// Advances by `path`, which must be available.
uint32_t crc32AdvanceWith(Crc32Path path, uint32_t reg, const unsigned char* data,
                          size_t length) noexcept;

// The portable slicing-by-16 path.
uint32_t crc32AdvanceSliced(uint32_t reg, const unsigned char* data, size_t length) noexcept;

// One table lookup per byte, with a caller's 256-entry table.
uint32_t crc32AdvanceBytewise(const uint32_t* table, uint32_t reg, const unsigned char* data,
                              size_t length) noexcept;

}  // namespace sorn::net
