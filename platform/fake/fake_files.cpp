/*
 * Wraps the real file backend call by call, asking the fault plan under the name of a system call.
 * Operations that return a SysError pass on the planned code, while statSize and anyMatches turn
 * it into false. All but close ask before forwarding, so their planned fault leaves the real files
 * untouched.
 */
#include "platform/fake/fake_files.h"

#include "platform/fake/faults.h"

namespace sorn::platform::fake {

SysError FakeFiles::open(const std::string& path, OpenMode mode, FileHandle& handle) {
    // On a planned fault `handle` keeps the value the caller gave it.
    if (auto code = faults().check("CreateFile")) return *code;
    return Files::real().open(path, mode, handle);
}

SysError FakeFiles::size(FileHandle handle, uint64_t& bytes) {
    if (auto code = faults().check("GetFileSize")) return *code;
    return Files::real().size(handle, bytes);
}

SysError FakeFiles::seek(FileHandle handle, uint64_t offset) {
    if (auto code = faults().check("SetFilePointer")) return *code;
    return Files::real().seek(handle, offset);
}

SysError FakeFiles::write(FileHandle handle, const void* data, size_t length) {
    // A planned fault writes nothing at all; it does not imitate a partial write.
    if (auto code = faults().check("WriteFile")) return *code;
    return Files::real().write(handle, data, length);
}

SysError FakeFiles::read(FileHandle handle, void* data, size_t length, size_t& got) {
    if (auto code = faults().check("ReadFile")) {
        // The count is set even on a planned fault, so a caller that looks at it sees no bytes
        // rather than an old value.
        got = 0;
        return *code;
    }
    return Files::real().read(handle, data, length, got);
}

SysError FakeFiles::close(FileHandle handle) {
    // The real close always runs, so a failed close leaks nothing.
    const SysError real = Files::real().close(handle);
    // A planned code takes precedence over the real result, even when the real close failed too.
    if (auto code = faults().check("CloseHandle")) return *code;
    return real;
}

bool FakeFiles::statSize(const std::string& path, int64_t& bytes) {
    if (faults().check("_stat")) return false;
    return Files::real().statSize(path, bytes);
}

bool FakeFiles::anyMatches(const std::string& pattern) {
    if (faults().check("FindFirstFile")) return false;
    return Files::real().anyMatches(pattern);
}

SysError FakeFiles::makeDirectory(const std::string& path) {
    if (auto code = faults().check("CreateDirectory")) return *code;
    return Files::real().makeDirectory(path);
}

SysError FakeFiles::removeFile(const std::string& path) {
    // On a planned fault the file stays on disk.
    if (auto code = faults().check("DeleteFile")) return *code;
    return Files::real().removeFile(path);
}

}  // namespace sorn::platform::fake
