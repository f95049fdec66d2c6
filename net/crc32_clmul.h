#pragma once
// The carry-less-multiply folding kernels (x86 only) and the CPU-feature checks that allow them.
// Each kernel takes whole 16-byte units and at least its minimum length; the caller finishes
// the rest with the sliced path.
#include <cstddef>
#include <cstdint>

namespace sorn::net::clmul {

inline constexpr size_t kMin128 = 64;
inline constexpr size_t kMin256 = 128;
inline constexpr size_t kMin512 = 256;

bool has128() noexcept;
bool has256() noexcept;
bool has512() noexcept;

// Each advances `reg` over the first (length & ~15) bytes; length >= the kernel's minimum.
uint32_t fold128(uint32_t reg, const unsigned char* data, size_t length) noexcept;
uint32_t fold256(uint32_t reg, const unsigned char* data, size_t length) noexcept;
uint32_t fold512(uint32_t reg, const unsigned char* data, size_t length) noexcept;

}  // namespace sorn::net::clmul
