#include "net/cache_buster.h"

#include <gtest/gtest.h>

#include "core/random.h"

namespace sorn::net {
namespace {

// The number the generator gives first after seeding with `seed`.
std::string firstDraw(uint32_t seed) {
    random::seed(seed);
    return std::to_string(random::draw());
}

TEST(CacheBuster, SwitchOffLeavesTheUrl) {
    std::string url = "http://host/p";
    appendCacheBuster(url, false);
    EXPECT_EQ(url, "http://host/p");
}

TEST(CacheBuster, SeparatorDependsOnAQuestionMarkAnywhere) {
    struct Case {
        const char* url;
        const char* separator;
    };
    const Case cases[] = {
        {"http://host/p", "?"},
        {"http://host/p?a=1", "&"},
        {"http://host/p?", "&"},
        {"http://host?x/p", "&"},
        {"", "?"},
    };
    for (const Case& c : cases) {
        const std::string number = firstDraw(1234);
        random::seed(1234);
        std::string url = c.url;
        appendCacheBuster(url, true);
        EXPECT_EQ(url, std::string(c.url) + c.separator + "rnd=" + number) << c.url;
    }
}

TEST(CacheBuster, NumberDependsOnlyOnTheSeed) {
    // Two calls started in the same second seed alike and add the same number.
    EXPECT_EQ(firstDraw(1700000000), firstDraw(1700000000));
    EXPECT_NE(firstDraw(1700000000), firstDraw(1700000001));
    random::seed(0);
    EXPECT_EQ(random::draw(), 38);  // (0 * 214013 + 2531011) >> 16 & 0x7FFF
}

}  // namespace
}  // namespace sorn::net
