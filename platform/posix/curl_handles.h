#pragma once
// Easy handles kept for the calls of the process, so that a call does not make one anew.
#include <curl/curl.h>

namespace sorn::platform::posix {

// The easy handle of one call, with every option at libcurl's default and no cookie held;
// given back to the kept handles when dropped. A handle whose cookie engine was switched on
// is kept apart and only handed to calls that switch it on too, so that no call without
// cookies inherits the engine.
class Easy {
public:
    // `cookies`: the call will switch the cookie engine on. get() is null when no handle
    // could be made.
    explicit Easy(bool cookies);
    ~Easy();
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

    // Switches libcurl's cookie engine on, with nothing read into it.
    void startCookieEngine();

private:
    CURL* handle_ = nullptr;
    bool cookies_ = false;
};

}  // namespace sorn::platform::posix
