#pragma once
// The parts of a URL that cookies are matched by, split by libcurl's URL parser.
#include <curl/curl.h>

#include <optional>
#include <string>

namespace sorn::platform::posix {

struct UrlParts {
    std::string scheme, host, path;  // an IPv6 host without its brackets
};

// Nothing when `url` does not parse; `guessScheme` takes a URL without "scheme://" as one
// whose scheme its host suggests.
std::optional<UrlParts> urlParts(const std::string& url, bool guessScheme = false);
// The same of a URL libcurl's parser holds already.
std::optional<UrlParts> urlParts(CURLU* parsed);

}  // namespace sorn::platform::posix
