#pragma once
// Settings read from the environment once at start-up, each with its default here.
#include <string>

namespace sorn {

struct Settings {
    std::string referrerUrl;     // SORN_REFERRER_URL: the referrer of posts
    std::string probeHost;       // SORN_PROBE_HOST: host name looked up by the probe
    std::string probeImageUrl;   // SORN_PROBE_IMAGE_URL: image the probe downloads
    std::string cookieSiteUrl;   // SORN_COOKIE_SITE_URL: site whose preference cookie is read
    std::string cookieFile;      // SORN_COOKIE_FILE: POSIX cookie file (empty: in the store folder)
    long httpTimeoutMs = 60000;  // SORN_HTTP_TIMEOUT_MS: connect and stalled-transfer limit
};

namespace defaults {
inline constexpr const char* kReferrerUrl = "http://desktop.corvane.com/";
inline constexpr const char* kProbeHost = "www.corvane.com";
inline constexpr const char* kProbeImageUrl = "http://images.corvane.com/web/blank.gif";
inline constexpr const char* kCookieSiteUrl = "http://www.corvane.com/";
inline constexpr long kHttpTimeoutMs = 60000;
}  // namespace defaults

// Reads the settings from the environment, falling back on the defaults above.
Settings readSettings();

}  // namespace sorn
