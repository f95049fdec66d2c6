// Temporary files in $TMPDIR (an absolute path) or /tmp, created by mkstemps: a new
// file of mode 0600 whose name the system chose.
#include "platform/temp_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sorn::platform {
namespace {

class PosixTempFiles final : public TempFiles {
public:
    std::string folder() override {
        const char* value = std::getenv("TMPDIR");
        std::string path = value && value[0] == '/' ? value : "/tmp";
        if (path.back() != '/') path += '/';
        return path;
    }

    SysError createUnique(const std::string& folder, std::string& path) override {
        std::string name = folder;
        if (!name.empty() && name.back() != '/') name += '/';
        name += "XXXXXX.tmp";
        const int fd = ::mkstemps(name.data(), 4);
        if (fd < 0) return static_cast<SysError>(errno);
        ::close(fd);
        path = name;
        return kOk;
    }
};

}  // namespace

TempFiles& TempFiles::real() {
    static PosixTempFiles instance;
    return instance;
}

}  // namespace sorn::platform
