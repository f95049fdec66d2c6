/*
 * Pins the texts of mapHTTPStatusCode down to their spacing, which matters because the post
 * routine puts them directly after the number.
 */
#include "net/http_status.h"

#include <gtest/gtest.h>

#include <string>

namespace sorn::net {
namespace {

// Success codes get the same fallback text as unknown numbers, and the largest 32-bit value must
// not upset the lookup.
TEST(HttpStatus, UnmappedNumbers) {
    for (uint32_t status : {0u, 200u, 204u, 306u, 416u, 506u, 599u, 0xFFFFFFFFu})
        EXPECT_EQ(mapHTTPStatusCode(status), "<value not mapped>") << status;
}

TEST(HttpStatus, TwentyNineTextsAllButBadGatewayBeginWithASpace) {
    int mapped = 0;
    for (uint32_t status = 0; status < 1000; ++status) {
        const std::string_view text = mapHTTPStatusCode(status);
        if (text == "<value not mapped>") continue;
        ++mapped;
        // Compares two truths, so it fails both when a space is missing and when 502 gains one.
        // front() also needs every mapped text to be non-empty.
        EXPECT_EQ(text.front() == ' ', status != 502) << status;
    }
    EXPECT_EQ(mapped, 29);
}

TEST(HttpStatus, TextsWithUnusualSpacing) {
    EXPECT_EQ(mapHTTPStatusCode(502), "Bad Gateway - error response received from gateway");
    EXPECT_EQ(mapHTTPStatusCode(401),
              " Unauthorized- access denied; The request requires user authentication.");
    EXPECT_EQ(mapHTTPStatusCode(410), " Gone  - the resource is no longer available");
    EXPECT_EQ(mapHTTPStatusCode(404),
              " Not Found - object not found; The server has not found anything matching the "
              "Request-URI.");
    EXPECT_EQ(mapHTTPStatusCode(300), " Multiple Choices - server couldn't decide what to return");
    EXPECT_EQ(mapHTTPStatusCode(505), " HTTP Version Not Supported - HTTP version not supported");
}

}  // namespace
}  // namespace sorn::net
