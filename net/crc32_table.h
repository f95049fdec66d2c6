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

// The constants of carry-less-multiply folding, in the bit-reflected form the register uses.
// crc32FoldConstant(n): x^n mod P, reflected and shifted left by one (33 bits).
constexpr uint64_t crc32FoldConstant(unsigned n) noexcept {
    uint64_t rem = 1;  // x^0, in the normal bit order with P = 0x104C11DB7
    for (unsigned i = 0; i < n; ++i) {
        rem <<= 1;
        if (rem & 0x100000000u) rem ^= 0x104C11DB7u;
    }
    uint64_t reflected = 0;
    for (int bit = 0; bit < 32; ++bit) reflected |= ((rem >> bit) & 1u) << (31 - bit);
    return reflected << 1;
}

// The Barrett constant: floor(x^64 / P), reflected over 33 bits.
constexpr uint64_t crc32BarrettConstant() noexcept {
    uint64_t quotient = 0;
    uint64_t rem = 0;
    for (int position = 64; position >= 0; --position) {  // the dividend is x^64 alone
        rem = (rem << 1) | (position == 64 ? 1u : 0u);
        if (rem & 0x100000000u) {
            rem ^= 0x104C11DB7u;
            quotient |= uint64_t{1} << position;
        }
    }
    uint64_t reflected = 0;
    for (int bit = 0; bit < 33; ++bit) reflected |= ((quotient >> bit) & 1u) << (32 - bit);
    return reflected;
}

// P over 33 bits, reflected.
inline constexpr uint64_t kCrc32PolynomialReflected33 = (uint64_t{kCrc32Polynomial} << 1) | 1u;

}  // namespace sorn::net
