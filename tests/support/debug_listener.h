#pragma once
// Binds the debugger-output socket of a runtime folder and collects what arrives. The
// reading is done by a process of its own, as a debugger's would be, so that the test
// process stays single-threaded and may fork host children safely.
#include <sys/types.h>

#include <string>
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
    void send(const std::string& message) const;

    std::string socketPath_;
    std::string capturePath_;  // the reader appends each message, length first
    pid_t reader_ = -1;
    unsigned syncs_ = 0;
};

}  // namespace sorn::test
