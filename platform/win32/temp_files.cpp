// The user's temporary folder and the system's unique temporary file names in it.
#include "platform/temp_files.h"

#include <windows.h>

#include "platform/win32/last_error.h"

namespace sorn::platform {
namespace {

class Win32TempFiles final : public TempFiles {
public:
    std::string folder() override {
        char path[MAX_PATH + 1] = {};
        const DWORD length = ::GetTempPathA(MAX_PATH + 1, path);
        if (length == 0 || length > MAX_PATH) return {};
        return std::string(path, length);
    }

    // No prefix and unique number 0: the system chooses the number and creates the file.
    SysError createUnique(const std::string& folder, std::string& path) override {
        char name[MAX_PATH] = {};
        if (::GetTempFileNameA(folder.c_str(), "", 0, name) == 0) return win32::lastError();
        path = name;
        return kOk;
    }
};

}  // namespace

TempFiles& TempFiles::real() {
    static Win32TempFiles instance;
    return instance;
}

}  // namespace sorn::platform
