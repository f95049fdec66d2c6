/*
 * Splits a URL with libcurl: the string overload parses into a handle freed on return, and the
 * handle overload copies the parts out of it.
 */
#include "platform/posix/url_parts.h"

#include <curl/curl.h>

#include <memory>

namespace sorn::platform::posix {

std::optional<UrlParts> urlParts(const std::string& url, bool guessScheme) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                guessScheme ? CURLU_GUESS_SCHEME : 0) != CURLUE_OK)
        return std::nullopt;
    return urlParts(handle.get());
}

std::optional<UrlParts> urlParts(CURLU* parsed) {
    UrlParts parts;
    const auto take = [parsed](CURLUPart part, std::string& into) {
        char* text = nullptr;
        if (curl_url_get(parsed, part, &text, 0) != CURLUE_OK) return false;
        // The text is libcurl's allocation, so it is copied before curl_free releases it.
        into = text;
        curl_free(text);
        return true;
    };
    if (!take(CURLUPART_SCHEME, parts.scheme) || !take(CURLUPART_HOST, parts.host) ||
        !take(CURLUPART_PATH, parts.path))
        return std::nullopt;
    // "[::1]" has 5 characters, so substr(1, 3) leaves "::1"; a bare "[]" stays as it is.
    if (parts.host.size() > 2 && parts.host.front() == '[')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    return parts;
}

}  // namespace sorn::platform::posix
