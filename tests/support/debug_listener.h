#pragma once
// Binds the debugger-output socket of a runtime folder and collects what arrives,
// reading on a thread of its own as a debugger would.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorn::test {

class DebugListener {
public:
    // `runtimeRoot` is the XDG_RUNTIME_DIR the library will use.
    explicit DebugListener(const std::string& runtimeRoot);
    ~DebugListener();
    DebugListener(const DebugListener&) = delete;
    DebugListener& operator=(const DebugListener&) = delete;

    // Every message received so far, in order, once the socket has been quiet briefly.
    std::vector<std::string> messages();

private:
    void drain();

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<long long> lastArrival_{0};
    std::mutex lock_;
    std::vector<std::string> received_;
    std::thread reader_;
};

}  // namespace sorn::test
