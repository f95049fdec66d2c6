#pragma once
// The user's temporary folder and unique temporary files in it.
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/seam.h"

namespace sorn::platform {

// A temporary file of one call: deleted when dropped.
class TempFile {
public:
    virtual ~TempFile() = default;
    virtual const std::string& path() const = 0;
    // The file open for reading and writing, owned by this object and held by the call
    // alone; -1 when it keeps none open (the file is then opened by its path).
    virtual FileHandle handle() const { return -1; }
};

class TempFiles {
public:
    virtual ~TempFiles() = default;

    // The temporary folder, ending with the separator; empty when there is none.
    virtual std::string folder() = 0;
    // Creates a new, empty file with a name the system chose in `folder` (private to
    // the user) and gives its full path; kOk or the system's code.
    virtual SysError createUnique(const std::string& folder, std::string& path) = 0;

    // Creates a new, empty file in `folder` (private to the user) for one call; it is
    // deleted when the result is dropped. Null with `error` set when none could be made.
    // POSIX: unnamed where the file system allows, and then kept once dropped for a later
    // call in the folder, which gets it at its start, perhaps still holding the bytes of
    // the call before (its writer cuts it where its own bytes end); elsewhere named by the
    // library's temporary pattern and locked while it lives, so that the file of a process
    // killed meanwhile is removed by a later call.
    virtual std::unique_ptr<TempFile> create(const std::string& folder, SysError& error) {
        class Named final : public TempFile {
        public:
            explicit Named(std::string path) : path_(std::move(path)) {}
            ~Named() override { files().removeFile(path_); }
            const std::string& path() const override { return path_; }

        private:
            std::string path_;
        };
        std::string path;
        error = createUnique(folder, path);
        if (error != kOk) return nullptr;
        return std::make_unique<Named>(std::move(path));
    }

    static TempFiles& real();
};

inline TempFiles& tempFiles() {
    return Seam<TempFiles>::get();
}

}  // namespace sorn::platform
