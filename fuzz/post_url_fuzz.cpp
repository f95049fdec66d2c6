// The post URL split against its rule: the parts put back together give the URL after its
// scheme, the port is the URL's or the scheme's default, and nothing is lost or invented.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entry.h"
#include "net/post_url.h"

SORN_FUZZ_ENTRY(postUrlFuzz) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const sorn::net::PostTarget target = sorn::net::splitPostUrl(url);
    std::string_view rest = url;
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    const bool bodyFollows =
        rest.find('?') != std::string_view::npos && rest.find('/') != std::string_view::npos;
    const std::string joined = target.host + target.path + (bodyFollows ? "?" : "") + target.body;
    if (joined != rest) std::abort();
    if (!target.path.empty() && target.path.front() != '/') std::abort();
    if (target.host.find('/') != std::string::npos) std::abort();
    if (target.hostName.size() > target.host.size()) std::abort();
    if (!target.portValid && target.port != (target.secure ? 443 : 80)) std::abort();
    return 0;
}
