/*
 * Gives the parity tests a scratch folder for temporary files, the library through LoadLibrary,
 * and scoped changes to the environment. prepareProcess redirects only TMP and TEMP and must run
 * before temporaryFolder is used; storeFolder asks the shell and so names the user's real local
 * application data folder.
 */
#include <gtest/gtest.h>
#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <shlobj.h>

#include <cstdlib>
#include <filesystem>

#include "parity/host_os.h"

namespace sorn::test::parity {
namespace {

std::string& scratch() {
    static std::string folder;
    return folder;
}

// An empty value removes the variable, which the destructor of Variable relies on.
void putVariable(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
}

}  // namespace

const char* buildName() {
    return "Windows";
}

void prepareProcess() {
    if (!scratch().empty()) return;
    char base[MAX_PATH + 1] = {};
    ::GetTempPathA(MAX_PATH, base);
    // GetTempPath returns a path that ends in a backslash, so none is added. The process id keeps
    // parallel runs apart.
    const std::string folder =
        std::string(base) + "sorn-parity-" + std::to_string(::GetCurrentProcessId());
    std::filesystem::create_directories(folder);
    scratch() = folder;
    putVariable("TMP", folder);
    putVariable("TEMP", folder);
    // Built after the string in scratch(), so it is destroyed first and can still read the path at
    // exit.
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(scratch(), ignored);
        }
    } cleanup;
}

std::string temporaryFolder() {
    return scratch();
}

Library::Library() : handle_(::LoadLibraryA("sorn.dll")) {
    if (!handle_) ADD_FAILURE() << "LoadLibrary(sorn.dll) failed: " << ::GetLastError();
}

Library::~Library() {
    if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* Library::symbol(const char* name) const {
    void* found =
        handle_ ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name))
                : nullptr;
    if (!found) ADD_FAILURE() << "export missing: " << name;
    // Null for a missing export, after a failure is recorded; calling it would crash.
    return found;
}

Variable::Variable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // A copy is needed since changing the variable may invalidate the pointer.
    if (old) old_ = old;
    putVariable(name, value);
}

Variable::~Variable() {
    // A variable that was not set before is passed as empty and thereby removed.
    putVariable(name_, had_ ? old_ : "");
}

std::string storeFolder() {
    char folder[MAX_PATH + 1] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                       SHGFP_TYPE_CURRENT, folder);
    return std::string(folder) + "\\Corvane\\Desktop";
}

void setReadOnly(const std::string& path, bool readOnly) {
    ::SetFileAttributesA(path.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

size_t longestStoredValue() {
    return 32766;
}

}  // namespace sorn::test::parity
