#pragma once
// The parts of a URL that cookies are matched by, split by libcurl's URL parser.
#include <optional>
#include <string>

namespace sorn::platform::posix {

struct UrlParts {
    std::string scheme, host, path;  // an IPv6 host without its brackets
};

// Nothing when `url` does not parse; `guessScheme` takes a URL without "scheme://" as one
// whose scheme its host suggests.
std::optional<UrlParts> urlParts(const std::string& url, bool guessScheme = false);

}  // namespace sorn::platform::posix
