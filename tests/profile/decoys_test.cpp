// The decoy table and its choice by the thread's generator seeded from the clock.
#include "profile/decoys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/fake/fake_system.h"

namespace sorn::test {
namespace {

// Checks the decoy table's shape and then how choose() draws from it. The draw depends on the
// clock, so the second test puts a fake system in place and steps its time. Its expected counts
// rest on the first test's finding that two of the nine entries are equal.
TEST(Decoys, EightDistinctValuesWithTheSixthRepeatedInTheEighth) {
    const auto& table = decoys::table();
    ASSERT_EQ(table.size(), 9u);
    EXPECT_EQ(table[5], table[7]);
    EXPECT_EQ(std::set<std::string_view>(table.begin(), table.end()).size(), 8u);
    for (const std::string_view value : table) {
        EXPECT_EQ(value.size(), 32u);
        EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string_view::npos) << value;
    }
}

TEST(Decoys, SameSecondSameChoiceAndTheRepeatedOneComesTwiceAsOften) {
    platform::fake::FakeSystem system;
    platform::ScopedSeam<platform::System> seam(system);
    std::map<std::string_view, int> seen;
    // 9,000 seconds over nine entries give about 1,000 draws each, and about 2,000 for the value
    // held twice. The tolerance is a fifth, so 800 to 1,200 and 1,600 to 2,400.
    for (std::time_t second = 1'200'000'000; second < 1'200'009'000; ++second) {
        system.clock = second;
        const std::string_view first = decoys::choose();
        EXPECT_EQ(decoys::choose(), first);  // reseeded at each call
        ++seen[first];
    }
    ASSERT_EQ(seen.size(), 8u);
    const auto& table = decoys::table();
    for (const auto& [value, count] : seen) {
        const int expected = value == table[5] ? 2000 : 1000;
        EXPECT_NEAR(count, expected, expected / 5) << value;
    }
}

}  // namespace
}  // namespace sorn::test
