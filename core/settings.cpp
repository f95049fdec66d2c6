/*
 * Fills a Settings value from environment variables, where a text or number that cannot be used
 * silently gives way to its default, so start-up never fails on a bad variable.
 */
#include "core/settings.h"

#include <charconv>

#include "platform/system.h"

namespace sorn {
namespace {

std::string textSetting(const char* name, const char* fallback) {
    std::string value = platform::system().environment(name);
    // A variable set to the empty text counts as unset.
    return value.empty() ? std::string(fallback) : value;
}

long numberSetting(const char* name, long fallback) {
    const std::string value = platform::system().environment(name);
    long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole text must be one positive decimal number: "2048" is taken, while "60s", "+5", "
    // 5", "0", "-1", an empty text and a number too large for long give the fallback.
    if (error != std::errc() || end != value.data() + value.size() || number <= 0) return fallback;
    return number;
}

}  // namespace

Settings readSettings() {
    Settings settings;
    settings.referrerUrl = textSetting("SORN_REFERRER_URL", defaults::kReferrerUrl);
    settings.probeHost = textSetting("SORN_PROBE_HOST", defaults::kProbeHost);
    settings.probeImageUrl = textSetting("SORN_PROBE_IMAGE_URL", defaults::kProbeImageUrl);
    settings.cookieSiteUrl = textSetting("SORN_COOKIE_SITE_URL", defaults::kCookieSiteUrl);
    // No default is applied here; empty is a meaningful value.
    settings.cookieFile = platform::system().environment("SORN_COOKIE_FILE");
    settings.httpTimeoutMs = numberSetting("SORN_HTTP_TIMEOUT_MS", defaults::kHttpTimeoutMs);
    settings.httpLowSpeed = numberSetting("SORN_HTTP_LOW_SPEED", defaults::kHttpLowSpeed);
    settings.queryMaxBytes = numberSetting("SORN_QUERY_MAX_BYTES", defaults::kQueryMaxBytes);
    settings.httpCaFile = platform::system().environment("SORN_HTTP_CA_FILE");
    return settings;
}

}  // namespace sorn
