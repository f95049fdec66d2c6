#pragma once
// One post through WinINet's blocking calls, run on a thread of its own: the caller watches
// its progress and gives up by the library's stall rule, which WinINet does not keep while
// it connects, and reads what arrived so far.
#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/http.h"

namespace sorn::platform::win32 {

// What the post's thread and its caller share; lives as long as either holds it.
class PostExchange {
public:
    explicit PostExchange(HttpPost request);
    ~PostExchange();
    PostExchange(const PostExchange&) = delete;
    PostExchange& operator=(const PostExchange&) = delete;

    // The whole exchange; sets `done` at its end. On the post's thread.
    void run();

    // Waits up to `ms` for the end; true when it came.
    bool waitDone(DWORD ms) const;
    // The body's bytes so far.
    uint64_t received() const;
    // The result when done; else what the exchange has so far, marked as given up with
    // `cause`, and the post's thread stops at its next step.
    HttpPostResult take(std::string cause);

private:
    void readBody(HINTERNET call);

    const HttpPost request_;
    HANDLE done_;
    std::atomic<bool> abandoned_{false};
    mutable std::mutex lock_;  // guards what follows
    HttpPostResult result_;
    bool answered_ = false;  // the status line and headers are in
    uint64_t received_ = 0;
};

}  // namespace sorn::platform::win32
