#include "platform/posix/curl_handles.h"

#include <mutex>
#include <vector>

namespace sorn::platform::posix {
namespace {

// Idle handles kept: more than the calls a host runs at once.
constexpr size_t kKept = 4;

class Handles {
public:
    ~Handles() {
        for (CURL* handle : kept_) curl_easy_cleanup(handle);
    }

    CURL* take() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (!kept_.empty()) {
                CURL* handle = kept_.back();
                kept_.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    void giveBack(CURL* handle) {
        // Nothing of the call stays: the cookie engine off with every cookie it took (and its
        // list of cookie files, which a reset would drop unfreed), then every option back to
        // its default. The connections it used stay in the process's share.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
        curl_easy_reset(handle);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (kept_.size() < kKept) {
                kept_.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }

private:
    std::mutex lock_;
    std::vector<CURL*> kept_;
};

Handles& handles() {
    static Handles instance;
    return instance;
}

}  // namespace

Easy::Easy() : handle_(handles().take()) {}

Easy::~Easy() {
    if (handle_) handles().giveBack(handle_);
}

}  // namespace sorn::platform::posix
