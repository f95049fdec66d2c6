/*
 * Hands out views into a table with static storage, so a caller may keep the result without
 * copying it.
 */
#include "profile/decoys.h"

#include "core/random.h"

namespace sorn::decoys {

const std::array<std::string_view, kSlots>& table() {
    static constexpr std::array<std::string_view, kSlots> kTable = {
        "5e16121a66d70eb909ca6a9bf0989406", "7e197176378ef16e1e43bbb131967fab",
        "e47725c5f41642538bdda32e55a6dbe9", "ced78796986f3fa34399c07ef4a86e1f",
        "227908b3a67adf0cf2c8b6062c165729", "568a93e893d3544ac815a74bc51047a3",
        "cca033a2300e27ea7ee2770ec2fad7d3", "568a93e893d3544ac815a74bc51047a3",
        "b7b2d9442903cd0450923031b757dbe2",
    };
    return kTable;
}

std::string_view choose() {
    random::seedFromClock();
    // Casting to an unsigned type before the modulo keeps the index from 0 to 8 even for a
    // negative draw.
    return table()[static_cast<size_t>(random::draw()) % kSlots];
}

}  // namespace sorn::decoys
