#pragma once
// The cookie decoding rule carried out word for word, as the reference the fast decoder
// is held against: for each escape, find its first occurrence from the start, replace
// it, search again from the start. Quadratic; tests and benchmarks only.
#include <string>
#include <string_view>

#include "profile/cookie_decoder.h"

namespace sorn::test {

inline std::string decodeCookieStringDirect(std::string_view text) {
    std::string result(text);
    for (const CookieEscape& rule : cookieEscapes()) {
        for (size_t at = result.find(rule.escape); at != std::string::npos;
             at = result.find(rule.escape)) {
            result.replace(at, rule.escape.size(), 1, rule.replacement);
        }
    }
    return result;
}

}  // namespace sorn::test
