#include "support/host_store.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace sorn::test {

// The store folder exists, as the host's installation leaves it; the store file does not.
HostStore::HostStore() {
    std::filesystem::create_directories(std::filesystem::path(storePath()).parent_path());
    ::DeleteFileA(storePath().c_str());
}

HostStore::~HostStore() {
    ::DeleteFileA(storePath().c_str());
}

std::string HostStore::storePath() {
    char folder[MAX_PATH + 1] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                       SHGFP_TYPE_CURRENT, folder);
    return std::string(folder) + "\\Corvane\\Desktop\\apps.ini";
}

void HostStore::writeStore(const std::string& content) const {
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
