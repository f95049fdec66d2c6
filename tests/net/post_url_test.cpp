/*
 * Runs splitPostUrl over short and very long URLs and compares the PostTarget it returns. The
 * first test drives a table through one loop and checks seven fields per row; the second builds a
 * URL from parts thousands of bytes long. Neither needs a server or shares state, so rows can be
 * added in any order.
 */
#include "net/post_url.h"

#include <gtest/gtest.h>

#include <string>

namespace sorn::net {
namespace {

TEST(PostUrl, Split) {
    struct Case {
        const char* url;
        const char* host;      // as written
        const char* hostName;  // what is connected to
        uint16_t port;
        bool secure;
        bool portValid;
        const char* path;
        const char* body;
    };
    // The first slash after the scheme ends the host, and the first '?' before or after it starts
    // the body: "host/a/b?c=d?e/f" gives "/a/b" and "c=d?e/f". With no slash at all, "host?rnd=5"
    // stays whole as the host, while "host?a=1/b" is cut. An empty port means the default and is
    // valid, but 0, 65536 and "8x" keep port 80 with portValid false. Bare "::1" is a name, not a
    // name and a port.
    const Case cases[] = {
        // url                          host            name        port secure valid path  body
        {"http://host", "host", "host", 80, false, true, "", ""},
        {"http://host/form", "host", "host", 80, false, true, "/form", ""},
        {"http://host/form?a=1&b=%20", "host", "host", 80, false, true, "/form", "a=1&b=%20"},
        {"host/form?x=1", "host", "host", 80, false, true, "/form", "x=1"},
        {"http://host?rnd=5", "host?rnd=5", "host?rnd=5", 80, false, true, "", ""},
        {"http://host/a/b?c=d?e/f", "host", "host", 80, false, true, "/a/b", "c=d?e/f"},
        {"http://host?a=1/b", "host", "host", 80, false, true, "", "a=1/b"},
        {"http://host/?", "host", "host", 80, false, true, "/", ""},
        {"https://host/form", "host", "host", 443, true, true, "/form", ""},
        {"HTTPS://host/form", "host", "host", 443, true, true, "/form", ""},
        {"ftp://host/form", "host", "host", 80, false, true, "/form", ""},
        {"http://host:8080/form", "host:8080", "host", 8080, false, true, "/form", ""},
        {"https://host:8443/", "host:8443", "host", 8443, true, true, "/", ""},
        {"http://host:/f", "host:", "host", 80, false, true, "/f", ""},
        {"http://host:0/f", "host:0", "host", 80, false, false, "/f", ""},
        {"http://host:65536/f", "host:65536", "host", 80, false, false, "/f", ""},
        {"http://host:8x/f", "host:8x", "host", 80, false, false, "/f", ""},
        {"http://[::1]:8080/f", "[::1]:8080", "::1", 8080, false, true, "/f", ""},
        {"http://[::1]/f", "[::1]", "::1", 80, false, true, "/f", ""},
        {"http://::1/f", "::1", "::1", 80, false, true, "/f", ""},
        {"http:///path", "", "", 80, false, true, "/path", ""},
        {"", "", "", 80, false, true, "", ""},
        {"a://b://c/d", "b:", "b", 80, false, true, "//c/d", ""},
    };
    // The URL is streamed into each check because the loop shares one test name.
    for (const Case& c : cases) {
        const PostTarget target = splitPostUrl(c.url);
        EXPECT_EQ(target.host, c.host) << c.url;
        EXPECT_EQ(target.hostName, c.hostName) << c.url;
        EXPECT_EQ(target.port, c.port) << c.url;
        EXPECT_EQ(target.secure, c.secure) << c.url;
        EXPECT_EQ(target.portValid, c.portValid) << c.url;
        EXPECT_EQ(target.path, c.path) << c.url;
        EXPECT_EQ(target.body, c.body) << c.url;
    }
}

TEST(PostUrl, LongPartsAreKeptWhole) {
    // Three different letters make a part that is cut short or runs into its neighbour fail the
    // comparison.
    const std::string host(3000, 'h');
    const std::string path = "/" + std::string(5000, 'p');
    const std::string body(100 * 1024, 'b');
    const PostTarget target = splitPostUrl("http://" + host + path + "?" + body);
    EXPECT_EQ(target.hostName, host);
    EXPECT_EQ(target.path, path);
    EXPECT_EQ(target.body, body);
}

}  // namespace
}  // namespace sorn::net
