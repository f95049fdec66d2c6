/*
 * Gives the parity tests a private scratch folder, the shared library through dlopen, and scoped
 * changes to the environment. prepareProcess fills the scratch path that temporaryFolder and
 * storeFolder build on, so it has to run before them and before the library is loaded.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "parity/host_os.h"

namespace sorn::test::parity {
namespace {

std::string& scratch() {
    static std::string folder;
    return folder;
}

}  // namespace

const char* buildName() {
    return "POSIX";
}

void prepareProcess() {
    // Fixtures may call this once per test; a path already set means the work is done.
    if (!scratch().empty()) return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorn-parity.XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real path
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch() = pattern;
    for (const char* name : {"home", "data", "config", "state", "run", "tmp"}) {
        ASSERT_EQ(::mkdir((pattern + "/" + name).c_str(), 0700), 0);
    }
    ::setenv("HOME", (pattern + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (pattern + "/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (pattern + "/run").c_str(), 1);
    ::setenv("TMPDIR", (pattern + "/tmp").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Removes the folder when the process exits. scratch() was first used above, so its string is
    // built earlier and destroyed later than this object.
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(scratch(), ignored);
        }
    } cleanup;
}

std::string temporaryFolder() {
    return scratch() + "/tmp";
}

// RTLD_NOW makes an unresolved symbol fail here, not in the middle of a test.
Library::Library() : handle_(::dlopen(SORN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) ADD_FAILURE() << "dlopen failed: " << ::dlerror();
}

Library::~Library() {
    if (handle_) ::dlclose(handle_);
}

void* Library::symbol(const char* name) const {
    void* found = handle_ ? ::dlsym(handle_, name) : nullptr;
    if (!found) ADD_FAILURE() << "export missing: " << name;
    return found;
}

Variable::Variable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Remembers unset apart from empty, so the destructor can restore either.
    had_ = old != nullptr;
    // Copied, because the setenv below may invalidate the pointer from getenv.
    if (old) old_ = old;
    ::setenv(name, value, 1);
}

Variable::~Variable() {
    if (had_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

std::string storeFolder() {
    // Lies below the XDG_DATA_HOME set in prepareProcess.
    return scratch() + "/data/Corvane/Desktop";
}

void setReadOnly(const std::string& path, bool readOnly) {
    ::chmod(path.c_str(), readOnly ? 0444 : 0600);
}

size_t longestStoredValue() {
    return SIZE_MAX;
}

}  // namespace sorn::test::parity
