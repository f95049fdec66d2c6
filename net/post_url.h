#pragma once
// How a post's URL is taken apart: the scheme (only https matters), the host with an
// optional port, the object path and the body, which is the text after the first "?"
// exactly as written. No part has a length limit.
#include <cstdint>
#include <string>
#include <string_view>

namespace sorn::net {

struct PostTarget {
    std::string host;       // as written, with its port if any
    std::string hostName;   // without the port (and without the brackets of an address)
    uint16_t port = 80;     // the URL's port, else 443 for https and 80 otherwise
    bool secure = false;    // the scheme is https
    bool portValid = true;  // false when the URL names a port that cannot be used
    std::string path;       // from the first "/" to the "?", or empty
    std::string body;       // everything after the "?"
};

PostTarget splitPostUrl(std::string_view url);

}  // namespace sorn::net
