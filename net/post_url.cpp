/*
 * Takes a post's URL apart by the position of its separators, without decoding anything.
 * splitPostUrl removes the scheme, sets the default port, cuts out host, path and body, and then
 * calls splitPort, which derives `hostName` from `host` and may replace the port. A bad port is
 * reported through `portValid`, with the default left in `port`.
 */
#include "net/post_url.h"

#include <algorithm>
#include <charconv>

namespace sorn::net {
namespace {

// Folds ASCII letters only, whatever the locale. The sizes are compared first because std::equal
// reads as many characters from `b` as `a` has.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Splits "name:port" or "[address]:port"; an empty port keeps the default.
void splitPort(PostTarget& target) {
    std::string_view host = target.host;
    std::string_view portText;
    // Brackets keep an address's own colons apart from the port's: "[::1]:8080" gives the name
    // "::1" and the port text "8080". Anything but a colon after the bracket makes the port
    // invalid.
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close != std::string_view::npos) {
            const std::string_view after = host.substr(close + 1);
            target.hostName = std::string(host.substr(1, close - 1));
            if (!after.empty()) {
                if (after.front() != ':') target.portValid = false;
                portText = after.substr(1);
            }
        } else {
            target.hostName = std::string(host);
        }
    } else {
        // Only a single colon marks a port: "host:81" is split, while "::1" stays whole.
        const size_t colon = host.find(':');
        if (colon != std::string_view::npos &&
            host.find(':', colon + 1) == std::string_view::npos) {
            target.hostName = std::string(host.substr(0, colon));
            portText = host.substr(colon + 1);
        } else {
            target.hostName = std::string(host);  // no port, or a bare IPv6 address
        }
    }
    if (portText.empty() || !target.portValid) return;
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // from_chars stops at the first character that is not a digit, so "80a" is caught by the `end`
    // check. 0 and 65536 are refused, 65535 is accepted.
    if (error != std::errc() || end != portText.data() + portText.size() || value == 0 ||
        value > 65535) {
        target.portValid = false;
        return;
    }
    target.port = static_cast<uint16_t>(value);
}

}  // namespace

PostTarget splitPostUrl(std::string_view url) {
    PostTarget target;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string_view::npos) {
        target.secure = equalsNoCase(url.substr(0, schemeEnd), "https");
        url.remove_prefix(schemeEnd + 3);
    }
    // Must come before splitPort, which changes the port only when the URL names a usable one.
    target.port = target.secure ? 443 : 80;
    const size_t slash = url.find('/');
    const size_t query = url.find('?');
    if (slash == std::string_view::npos) {
        target.host = std::string(url);  // a "?" is then part of the host
    } else if (query != std::string_view::npos && query < slash) {
        target.host = std::string(url.substr(0, query));
        target.body = std::string(url.substr(query + 1));
    } else {
        // For "h:81/p?x=1" the host is "h:81", the path "/p" and the body "x=1".
        target.host = std::string(url.substr(0, slash));
        const size_t pathEnd = query == std::string_view::npos ? url.size() : query;
        target.path = std::string(url.substr(slash, pathEnd - slash));
        if (query != std::string_view::npos) target.body = std::string(url.substr(query + 1));
    }
    splitPort(target);
    return target;
}

}  // namespace sorn::net
