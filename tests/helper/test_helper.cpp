// A second process for tests: holds a file lock, dies holding one, appends log
// entries, loads the library and logs, or sets store values through it, as its first
// argument says.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "core/log_file.h"
#include "platform/posix/lock_file.h"

namespace {

int holdLock(const std::string& name, int holdMs, bool die) {
    std::optional<sorn::platform::posix::LockFile> lock;
    if (sorn::platform::posix::LockFile::acquire(name, 5000, lock) !=
        sorn::platform::posix::LockFile::Outcome::Acquired) {
        return 2;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    if (die) std::abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    return 0;
}

int append(const std::string& file, int count, const std::string& tag) {
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string line =
            tag + " " + std::to_string(i) + " " + std::string(64, 'x') + "\r\n";
        if (!sorn::dbgWriteToFile(file, line)) ++failed;
    }
    return failed == 0 ? 0 : 1;
}

int logLines(int count, const char* text) {
    void* library = ::dlopen(SORN_LIBRARY_PATH, RTLD_NOW);
    if (!library) return 3;
    auto logMessage = reinterpret_cast<void (*)(const char*)>(::dlsym(library, "logMessage"));
    if (!logMessage) return 4;
    for (int i = 0; i < count; ++i) logMessage(text);
    return 0;
}

// Sets "<prefix>_<i>" = "v<prefix>_<i>" in section "Kill" for i < count, and prints i
// on a line of its own once each call has returned.
int setKeys(const std::string& prefix, int count) {
    void* library = ::dlopen(SORN_LIBRARY_PATH, RTLD_NOW);
    if (!library) return 3;
    auto set = reinterpret_cast<void (*)(const char*, const char*, const char*)>(
        ::dlsym(library, "SetAppDataString"));
    if (!set) return 4;
    for (int i = 0; i < count; ++i) {
        const std::string key = prefix + "_" + std::to_string(i);
        set("Kill", key.c_str(), ("v" + key).c_str());
        const std::string line = std::to_string(i) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 5;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold-lock" && argc == 4) return holdLock(argv[2], std::atoi(argv[3]), false);
    if (mode == "die-holding-lock" && argc == 3) return holdLock(argv[2], 0, true);
    if (mode == "append" && argc == 5) return append(argv[2], std::atoi(argv[3]), argv[4]);
    if (mode == "log" && argc == 4) return logLines(std::atoi(argv[2]), argv[3]);
    if (mode == "set-keys" && argc == 4) return setKeys(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr,
                 "usage: sorn_test_helper hold-lock NAME MS | die-holding-lock NAME | "
                 "append FILE COUNT TAG | log COUNT TEXT | set-keys PREFIX COUNT\n");
    return 2;
}
