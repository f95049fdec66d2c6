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

    // Every message received so far, in order (the senders must have finished).
    std::vector<std::string> messages();

private:
    void drain();
    void receiveQueued();

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string buffer_ = std::string(70 * 1024, '\0');
    std::vector<std::string> received_;
    std::thread reader_;
};

}  // namespace sorn::test
