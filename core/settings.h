#pragma once
// Settings read from the environment once at start-up, each with its default here.
#include <string>

namespace sorn {

namespace defaults {
inline constexpr const char* kReferrerUrl = "http://desktop.corvane.com/";
inline constexpr const char* kProbeHost = "www.corvane.com";
inline constexpr const char* kProbeImageUrl = "http://images.corvane.com/web/blank.gif";
inline constexpr const char* kCookieSiteUrl = "http://www.corvane.com/";
inline constexpr long kHttpTimeoutMs = 60000;
inline constexpr long kHttpLowSpeed = 1024;
inline constexpr long kQueryMaxBytes = 64L * 1024 * 1024;
}  // namespace defaults

struct Settings {
    std::string referrerUrl;    // SORN_REFERRER_URL: the referrer of posts
    std::string probeHost;      // SORN_PROBE_HOST: host name looked up by the probe
    std::string probeImageUrl;  // SORN_PROBE_IMAGE_URL: image the probe downloads
    std::string cookieSiteUrl;  // SORN_COOKIE_SITE_URL: site whose preference cookie is read
    std::string cookieFile;     // SORN_COOKIE_FILE: POSIX cookie file (empty: in the store folder)
    // SORN_HTTP_TIMEOUT_MS: connect limit, and how long a transfer may stall
    long httpTimeoutMs = defaults::kHttpTimeoutMs;
    // SORN_HTTP_LOW_SPEED: bytes per second below which a transfer counts as stalled
    long httpLowSpeed = defaults::kHttpLowSpeed;
    // SORN_QUERY_MAX_BYTES: a larger query answer fails the query
    long queryMaxBytes = defaults::kQueryMaxBytes;
    // SORN_HTTP_CA_FILE: POSIX: the certificate authorities https trusts (empty: the system's)
    std::string httpCaFile;
};

// Reads the settings from the environment, falling back on the defaults above.
Settings readSettings();

}  // namespace sorn
