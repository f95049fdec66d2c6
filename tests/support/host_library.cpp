/*
 * Gives a test a private folder tree and runs code against the built library there, leaving the
 * test process's own environment as it was. HostSandbox::run forks, and the child sets the
 * variables, loads the library and hands it to the body; command puts the same environment in
 * front of a shell command instead. Both add the `env` map last, so its entries win over the
 * sandbox's own. The store helpers read and write one file in that tree.
 */
#include "support/host_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace sorn::test {

void* HostLibrary::symbol(const char* name) const {
    void* found = ::dlsym(handle_, name);
    // ADD_FAILURE records the failure and goes on, so the caller still receives a null pointer and
    // must not call it.
    if (!found) ADD_FAILURE() << "export missing: " << name;
    return found;
}

HostSandbox::HostSandbox() {
    for (const char* sub : {"/data", "/config", "/run", "/tmp", "/home"}) {
        ::mkdir((dir_.path() + sub).c_str(), 0700);
    }
}

std::string HostSandbox::storePath() const {
    return dataHome() + "/Corvane/Desktop/apps.ini";
}

void HostSandbox::writeStore(const std::string& content) const {
    writeFile(storePath(), content);
}

std::string HostSandbox::readStore() const {
    return readFile(storePath());
}

void HostSandbox::setLogTo(const std::string& value) const {
    std::string store = exists(storePath()) ? readStore() : std::string();
    store += "[Software\\Corvane\\Apps\\AppData\\Debug]\nlogto=" + value + "\n";
    writeStore(store);
}

DebugListener& HostSandbox::debug() {
    if (!listener_) listener_ = std::make_unique<DebugListener>(runtimeRoot());
    return *listener_;
}

bool HostSandbox::run(const std::function<void(HostLibrary&)>& body) const {
    // The child flushes at its end too, so output still buffered here would be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("HOME", (dir_.path() + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtimeRoot().c_str(), 1);
        ::setenv("TMPDIR", tempFolder().c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no session bus unless `env` names one
        ::unsetenv("XDG_STATE_HOME");            // the state folder is the sandbox home's
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        void* handle = ::dlopen(SORN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
            std::_Exit(3);
        }
        HostLibrary library(handle);
        body(library);
        // _Exit flushes no buffers and runs no destructors or exit handlers: the child prints what
        // it holds here and leaves its copies of the parent's objects alone.
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CommandRun HostSandbox::command(const std::string& commandLine) const {
    std::string line = "env -u DBUS_SESSION_BUS_ADDRESS -u XDG_STATE_HOME HOME=" + dir_.path() +
                       "/home XDG_DATA_HOME=" + dataHome() + " XDG_CONFIG_HOME=" + configHome() +
                       " XDG_RUNTIME_DIR=" + runtimeRoot() + " TMPDIR=" + tempFolder();
    for (const auto& [name, value] : env) line += " " + name + "='" + value + "'";
    line += " " + commandLine + " 2>&1";
    CommandRun run{-1, {}};
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        run.output.append(chunk, got);
    const int status = ::pclose(pipe);
    // A shell ended by a signal has no exit code and gives -1, as does a pipe that could not be
    // opened.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

CommandRun sornctl(const HostSandbox& box, const std::string& arguments) {
    return box.command(std::string(SORN_SORNCTL_PATH) + " " + arguments);
}

std::vector<std::string> traceMessages(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        std::string text = line;
        // The prefix takes 27 characters: '[' at 0, 24 characters of time, ']' at 25 and one more
        // at 26. A line of another shape keeps its start.
        if (text.size() >= 27 && text[0] == '[' && text[25] == ']') text.erase(0, 27);
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
            text.resize(text.size() - 2);
        }
        messages.push_back(std::move(text));
    }
    return messages;
}

}  // namespace sorn::test
