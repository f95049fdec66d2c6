#pragma once
// The cache-bust rule of every request export: with the switch on, the URL is made
// unique by "?" (or "&" when it already holds a "?"), "rnd=" and one draw of the
// calling thread's generator.
#include <string>

namespace sorn::net {

// Extends `url` in place when `cacheBust` is on.
void appendCacheBuster(std::string& url, bool cacheBust);

// As above with the application's switch.
void appendCacheBuster(std::string& url);

}  // namespace sorn::net
