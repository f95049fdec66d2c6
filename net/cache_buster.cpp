/*
 * Marks request URLs with a random parameter so caches treat repeats as new.
 */
#include "net/cache_buster.h"

#include "core/app.h"
#include "core/random.h"
#include "platform/multibyte.h"

namespace sorn::net {

void appendCacheBuster(std::string& url, bool cacheBust) {
    if (!cacheBust) return;
    // So "a" becomes "a?rnd=7" and "a?x=1" becomes "a?x=1&rnd=7".
    url += platform::multibyte().find(url, '?') == std::string::npos ? "?" : "&";
    url += "rnd=";
    url += std::to_string(random::draw());
}

void appendCacheBuster(std::string& url) {
    appendCacheBuster(url, theApp().m_cacheBust);
}

}  // namespace sorn::net
