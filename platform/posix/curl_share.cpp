#include "platform/posix/curl_share.h"

#include <array>
#include <mutex>

namespace sorn::platform::posix {
namespace {

// Connections, host lookups and TLS sessions shared by every request of the process, so
// repeated requests to one server reuse one connection.
class Share {
public:
    Share() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle_ = curl_share_init();
        if (!handle_) return;
        curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
        for (const curl_lock_data data :
             {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
            curl_share_setopt(handle_, CURLSHOPT_SHARE, data);
    }
    ~Share() {
        if (handle_) curl_share_cleanup(handle_);
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    CURLSH* get() const { return handle_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks_[index(data)].unlock();
    }
    static size_t index(curl_lock_data data) {
        const auto at = static_cast<size_t>(data);
        return at < kLocks ? at : 0;
    }

    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* handle_ = nullptr;
    std::array<std::mutex, kLocks> locks_;
};

}  // namespace

CURLSH* share() {
    static Share instance;
    return instance.get();
}

CURLcode perform(CURL* easy, long pollMs) {
    // A multi handle of the call's own: a kept one would hold sockets (its wake-up pair)
    // that cannot be made close-on-exec, and per-thread objects keep a library loaded.
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode result = CURLE_OK;
    for (int running = 1; running;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running &&
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(pollMs), nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}

}  // namespace sorn::platform::posix
