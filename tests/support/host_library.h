#pragma once
// Host tests: the built library loaded as a real host loads it, in a child process
// whose environment points the store, runtime and temporary folders into a sandbox.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/debug_listener.h"
#include "support/temp_dir.h"

namespace sorn::test {

class HostLibrary {
public:
    explicit HostLibrary(void* handle) : handle_(handle) {}
    // The export `name` as a function pointer of type Fn; fails the test when missing.
    template <class Fn>
    Fn* get(const char* name) const {
        return reinterpret_cast<Fn*>(symbol(name));
    }

private:
    void* symbol(const char* name) const;
    void* handle_;
};

// What a command printed (standard output and error together) and its exit code.
struct CommandRun {
    int exitCode;
    std::string output;
};

// A sandbox: HOME, XDG data/config/runtime folders and TMPDIR inside a temporary folder,
// and no session bus (so no keyring) unless `env` gives DBUS_SESSION_BUS_ADDRESS.
class HostSandbox {
public:
    HostSandbox();

    std::string root() const { return dir_.path(); }
    std::string storePath() const;  // where the library will find apps.ini
    std::string runtimeRoot() const { return dir_.path() + "/run"; }
    std::string tempFolder() const { return dir_.path() + "/tmp"; }
    std::string configHome() const { return dir_.path() + "/config"; }
    std::string dataHome() const { return dir_.path() + "/data"; }

    void writeStore(const std::string& content) const;
    std::string readStore() const;
    // Turns tracing on to the debugger output ("logto" = value) for the next load.
    void setLogTo(const std::string& value) const;

    // Extra environment for the child (added to the sandbox's own).
    std::map<std::string, std::string> env;

    // Runs `body` in a child that loads the library; true when the child found no
    // failure (its failed expectations are printed by the child).
    bool run(const std::function<void(HostLibrary&)>& body) const;

    DebugListener& debug();

    // Runs `commandLine` through the shell with the sandbox's environment and `env`.
    CommandRun command(const std::string& commandLine) const;

private:
    TempDir dir_;
    std::unique_ptr<DebugListener> listener_;
};

// sornctl with `arguments`, in the sandbox.
CommandRun sornctl(const HostSandbox& box, const std::string& arguments);

// The debugger messages with their "[time] " prefix and CR LF removed, for trace lines.
std::vector<std::string> traceMessages(const std::vector<std::string>& lines);

}  // namespace sorn::test
