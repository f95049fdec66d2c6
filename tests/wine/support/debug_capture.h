#pragma once
// Listens to the system debugger output as a debug viewer does (the DBWIN buffer and its
// two events) for its lifetime, and keeps every message of this process, in order. There is
// one viewer for the whole session, and a sender waits up to 10 s for it to take a message:
// tests that listen run alone (RUN_SERIAL).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorn::test {

class DebugCapture {
public:
    // Takes messages from the moment it is made: a line sent after this returns is kept.
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    bool listening() const { return view_ != nullptr; }

    // Every message this process sent before the call, in order. The viewer sends a mark of
    // its own and waits until it arrives: a sender waits for the viewer to take each message
    // before it sends the next, so what came before the mark has arrived by then.
    std::vector<std::string> messages();

private:
    void run();

    void* bufferReady_ = nullptr;
    void* dataReady_ = nullptr;
    void* stop_ = nullptr;
    void* mapping_ = nullptr;
    void* view_ = nullptr;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::string> messages_;
    uint32_t marks_ = 0;
    std::thread reader_;
};

}  // namespace sorn::test
