#pragma once
// The decoys written beside the credential digest: a fixed table of nine slots, one
// chosen at random at every profile write. They are never read back.
#include <array>
#include <cstddef>
#include <string_view>

namespace sorn::decoys {

inline constexpr size_t kSlots = 9;

// Eight distinct 32-character lowercase hexadecimal values; the sixth slot's value is
// repeated in the eighth, so it is chosen twice as often as each of the others.
const std::array<std::string_view, kSlots>& table();

// The decoy of this call: the thread's generator seeded from the clock, one draw,
// the slot it gives modulo 9.
std::string_view choose();

}  // namespace sorn::decoys
