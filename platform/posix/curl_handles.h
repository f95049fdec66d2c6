#pragma once
// Easy handles kept for the calls of the process, so that a call does not make one anew.
#include <curl/curl.h>

namespace sorn::platform::posix {

// The easy handle of one call, with every option at libcurl's default and the cookie engine
// off; given back to the kept handles when dropped.
class Easy {
public:
    Easy();  // get() is null when no handle could be made
    ~Easy();
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    CURL* handle_ = nullptr;
};

}  // namespace sorn::platform::posix
