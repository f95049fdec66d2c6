#pragma once
// Binds the debugger-output socket of a runtime folder and collects what arrives.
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

    // Every message received so far, in order (drains the socket).
    const std::vector<std::string>& messages();

private:
    int fd_ = -1;
    std::vector<std::string> received_;
};

}  // namespace sorn::test
