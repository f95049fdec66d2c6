#include "platform/posix/curl_handles.h"

#include <array>
#include <mutex>
#include <vector>

namespace sorn::platform::posix {
namespace {

// Idle handles kept of each kind: more than the calls a host runs at once.
constexpr size_t kKeptOfAKind = 4;

class Handles {
public:
    ~Handles() {
        for (std::vector<CURL*>& kind : kept_)
            for (CURL* handle : kind) curl_easy_cleanup(handle);
    }

    CURL* take(bool cookies) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            std::vector<CURL*>& kind = kept_[cookies];
            if (!kind.empty()) {
                CURL* handle = kind.back();
                kind.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    void giveBack(CURL* handle, bool cookies) {
        // Nothing of the call stays: its options back to the defaults (first, so that
        // nothing points into the call's memory any more), its cookies gone. The
        // connections it used stay in the process's share.
        // The list of cookie files is emptied first: a reset drops it without freeing it.
        if (cookies) curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
        curl_easy_reset(handle);
        if (cookies) curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
        {
            const std::lock_guard<std::mutex> hold(lock_);
            std::vector<CURL*>& kind = kept_[cookies];
            if (kind.size() < kKeptOfAKind) {
                kind.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }

private:
    std::mutex lock_;
    std::array<std::vector<CURL*>, 2> kept_;  // without, with the cookie engine
};

Handles& handles() {
    static Handles instance;
    return instance;
}

}  // namespace

Easy::Easy(bool cookies) : handle_(handles().take(cookies)), cookies_(cookies) {}

Easy::~Easy() {
    if (handle_) handles().giveBack(handle_, cookies_);
}

void Easy::startCookieEngine() {
    curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
    cookies_ = true;
}

}  // namespace sorn::platform::posix
