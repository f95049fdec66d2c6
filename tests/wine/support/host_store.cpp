/*
 * Gives each test an empty store by deleting its folder in both the constructor and the
 * destructor, so leftovers of an aborted run go too. The file and folder paths all derive from
 * storeFolder(), which asks the system again on each call and caches nothing.
 */
#include "support/host_store.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace sorn::test {
HostStore::HostStore() {
    removeStoreFolder();
}

HostStore::~HostStore() {
    removeStoreFolder();
}

std::string HostStore::storeFolder() {
    char folder[MAX_PATH + 1] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                       SHGFP_TYPE_CURRENT, folder);
    return std::string(folder) + "\\Corvane\\Desktop";
}

std::string HostStore::storePath() {
    return storeFolder() + "\\apps.ini";
}

void HostStore::removeStoreFolder() {
    // With an error code, remove_all does not throw, which matters because the destructor calls
    // this too.
    std::error_code ignored;
    std::filesystem::remove_all(storeFolder(), ignored);
}

bool HostStore::storeFolderExists() {
    const DWORD attributes = ::GetFileAttributesA(storeFolder().c_str());
    // The failure value has every bit set, so the directory bit alone would report a missing
    // folder as present.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void HostStore::writeStore(const std::string& content) const {
    std::filesystem::create_directories(storeFolder());
    writeFile(storePath(), content);
}

std::string HostStore::readStore() const {
    return readFile(storePath());
}

std::string HostStore::storeValue(const std::string& section, const char* key) const {
    std::vector<char> value(65536);
    ::GetPrivateProfileStringA(section.c_str(), key, "<none>", value.data(),
                               static_cast<DWORD>(value.size()), storePath().c_str());
    return value.data();
}

}  // namespace sorn::test
