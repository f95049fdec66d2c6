// Temporary files in $TMPDIR (an absolute path) or /tmp, private to the user (0600), made
// through the POSIX file layer. A call's own temporary is unnamed where the file system
// allows, so that nothing of it outlives its process, and once dropped it is kept for the
// next call in its folder, which writes over it; elsewhere it is a temporary of the durable
// rules, locked by its writer while it lives, so that the next one made there removes those
// whose writer died.
#include "platform/temp_files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>

#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/kept_temporaries.h"

namespace sorn::platform {
namespace {

// The name the durable rules make a named call temporary after
// (".sorn-query.<random>.sorn-tmp"); nothing is ever made at this name itself.
constexpr const char* kCallFileName = "sorn-query";
constexpr int kNameAttempts = 100;

std::string withSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

class PosixTempFile final : public TempFile {
public:
    explicit PosixTempFile(posix::CallTemporary file) : file_(std::move(file)) {}
    // An unnamed one is kept for the next call; a named one is removed, while still locked.
    ~PosixTempFile() override { posix::keepTemporary(std::move(file_)); }
    const std::string& path() const override { return file_.path(); }
    FileHandle handle() const override { return file_.fd(); }

private:
    posix::CallTemporary file_;
};

class PosixTempFiles final : public TempFiles {
public:
    std::string folder() override {
        const char* value = std::getenv("TMPDIR");
        return withSeparator(value && value[0] == '/' ? value : "/tmp");
    }

    SysError createUnique(const std::string& folder, std::string& path) override {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device source;
        std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
        int error = EEXIST;
        for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
            std::string name = withSeparator(folder);
            for (int i = 0; i < 6; ++i) name += kLetters[pick(source)];
            name += ".tmp";
            int fd = -1;
            error =
                posix::fileSystem().open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, fd);
            if (error == 0) {
                error = posix::Descriptor(fd).close();
                if (error == 0)
                    path = name;
                else
                    posix::fileSystem().unlink(name);
            }
        }
        return static_cast<SysError>(error);
    }

    std::unique_ptr<TempFile> create(const std::string& folder, SysError& error) override {
        std::optional<posix::CallTemporary> file =
            posix::takeKeptTemporary(posix::CallTemporary::folderKey(folder));
        if (file) {
            error = kOk;
            return std::make_unique<PosixTempFile>(std::move(*file));
        }
        if (const int failed = posix::CallTemporary::make(folder, kCallFileName, file)) {
            error = static_cast<SysError>(failed);
            return nullptr;
        }
        error = kOk;
        return std::make_unique<PosixTempFile>(std::move(*file));
    }
};

}  // namespace

TempFiles& TempFiles::real() {
    static PosixTempFiles instance;
    return instance;
}

}  // namespace sorn::platform
