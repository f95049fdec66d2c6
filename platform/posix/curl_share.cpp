#include "platform/posix/curl_share.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <vector>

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

namespace {

// Whether `fd` is an open AF_UNIX stream socket, non-blocking and not close-on-exec, as
// libcurl leaves the two ends of a transfer loop's wake-up pair.
bool looksLikeAWakeUpEnd(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    const int status = ::fcntl(fd, F_GETFL);
    struct stat info {};
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof domain;
    if (flags < 0 || (flags & FD_CLOEXEC) || status < 0 || !(status & O_NONBLOCK) ||
        ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
        ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX)
        return false;
    length = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

bool pending(int fd) {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

// Transfer loops (multi handles) kept for the calls of the process, so that a call does
// not make one anew. libcurl gives each loop a wake-up socket pair that it does not make
// close-on-exec; a loop is kept only when that pair was found and made close-on-exec, so
// that no program the host starts inherits it.
class Loops {
public:
    ~Loops() {
        for (CURLM* multi : kept_) curl_multi_cleanup(multi);
    }

    // A loop for one call; `keep` tells whether it may be given back. Null when none.
    CURLM* take(bool& keep) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (!kept_.empty()) {
                CURLM* multi = kept_.back();
                kept_.pop_back();
                keep = true;
                return multi;
            }
        }
        return make(keep);
    }

    void giveBack(CURLM* multi, bool keep) {
        if (keep) {
            const std::lock_guard<std::mutex> hold(lock_);
            kept_.push_back(multi);
            return;
        }
        curl_multi_cleanup(multi);
    }

private:
    // Makes a loop; its wake-up pair takes the two lowest free descriptors, which a
    // probe pair has just shown. The pair is marked only when it is proven to be the
    // loop's: the same descriptors, of its kind, and its read end wakes when the loop is
    // woken. Anything else (another thread took a descriptor meanwhile) gives a loop for
    // this call only.
    CURLM* make(bool& keep) {
        const std::lock_guard<std::mutex> hold(making_);
        keep = false;
        int probe[2];
        const bool probed = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, probe) == 0;
        if (probed) {
            ::close(probe[0]);
            ::close(probe[1]);
        }
        CURLM* multi = curl_multi_init();
        if (!multi || !probed) return multi;
        const int readEnd = probe[0];
        const int writeEnd = probe[1];
        if (!looksLikeAWakeUpEnd(readEnd) || !looksLikeAWakeUpEnd(writeEnd) || pending(readEnd))
            return multi;
        if (curl_multi_wakeup(multi) != CURLM_OK) return multi;
        const bool woken = pending(readEnd);
        curl_multi_poll(multi, nullptr, 0, 0, nullptr);  // takes the wake-up byte again
        if (!woken || pending(readEnd)) return multi;
        for (const int fd : {readEnd, writeEnd})
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        keep = true;
        return multi;
    }

    std::mutex lock_;
    std::mutex making_;
    std::vector<CURLM*> kept_;
};

Loops& loops() {
    static Loops instance;
    return instance;
}

}  // namespace

CURLcode perform(CURL* easy, long pollMs) {
    bool keep = false;
    CURLM* multi = loops().take(keep);
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        loops().giveBack(multi, false);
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
    const bool removed = curl_multi_remove_handle(multi, easy) == CURLM_OK;
    loops().giveBack(multi, keep && removed);
    return result;
}

}  // namespace sorn::platform::posix
