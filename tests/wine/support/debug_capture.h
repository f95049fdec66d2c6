#pragma once
// Listens to the system debugger output as a debug viewer does (the DBWIN buffer and its
// two events) for its lifetime, and keeps every message of this process, in order. There is
// one viewer for the whole session, and a sender waits up to 10 s for it to take a message:
// tests that listen run alone (RUN_SERIAL).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorn::test {

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    bool listening() const { return view_ != nullptr; }
    std::vector<std::string> messages() const;

private:
    void run();

    void* bufferReady_ = nullptr;
    void* dataReady_ = nullptr;
    void* mapping_ = nullptr;
    void* view_ = nullptr;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<std::string> messages_;
    std::thread reader_;
};

}  // namespace sorn::test
