/*
 * Loads the library for a scope and looks up its exports, by name through the system or as a list
 * read from the mapped image's own headers. A failed load is recorded once as a test failure,
 * after which lookups give null and the list is empty. Pointers from symbol() are good only while
 * the library stays loaded.
 */
#include "support/loaded_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

namespace sorn::test {

LoadedLibrary::LoadedLibrary() : module_(::LoadLibraryA("sorn.dll")) {
    if (!module_) ADD_FAILURE() << "LoadLibrary(sorn.dll) failed: " << ::GetLastError();
}

LoadedLibrary::~LoadedLibrary() {
    if (module_) ::FreeLibrary(static_cast<HMODULE>(module_));
}

void* LoadedLibrary::symbol(const char* name) const {
    if (!module_) return nullptr;
    void* found = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module_), name));
    if (!found) ADD_FAILURE() << "export missing: " << name;
    return found;
}

std::vector<std::string> LoadedLibrary::exportNames() const {
    std::vector<std::string> names;
    if (!module_) return names;
    const auto* base = static_cast<const unsigned char*>(module_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The 32-bit header layout is assumed: in a 64-bit image the data directories lie at another
    // offset.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0) return names;
    const auto* directory =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    // Table entries are offsets from the module's base, not pointers, hence the addition for each
    // name.
    const auto* nameTable = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
        names.emplace_back(reinterpret_cast<const char*>(base + nameTable[i]));
    }
    return names;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied before the variable is set, since that may invalidate the pointer from getenv.
    if (old) old_ = old;
    ::_putenv_s(name, value ? value : "");
}

ScopedEnvironment::~ScopedEnvironment() {
    ::_putenv_s(name_.c_str(), had_ ? old_.c_str() : "");
}

}  // namespace sorn::test
