#pragma once
// Files that forward to the real backend unless the fault plan fails the call.
// Call names: CreateFile, GetFileSize, SetFilePointer, WriteFile, ReadFile,
// CloseHandle, _stat, FindFirstFile, CreateDirectory, DeleteFile.
#include "platform/files.h"

namespace sorn::platform::fake {

class FakeFiles final : public Files {
public:
    SysError open(const std::string& path, OpenMode mode, FileHandle& handle) override;
    SysError size(FileHandle handle, uint64_t& bytes) override;
    SysError seek(FileHandle handle, uint64_t offset) override;
    SysError write(FileHandle handle, const void* data, size_t length) override;
    SysError read(FileHandle handle, void* data, size_t length, size_t& got) override;
    SysError close(FileHandle handle) override;
    bool statSize(const std::string& path, int64_t& bytes) override;
    bool anyMatches(const std::string& pattern) override;
    SysError makeDirectory(const std::string& path) override;
    SysError removeFile(const std::string& path) override;
    bool refusedAsNotPrivate(SysError error) override {
        return Files::real().refusedAsNotPrivate(error);
    }
    SysError checkPrivateFolder(const std::string& folder) override {
        return Files::real().checkPrivateFolder(folder);
    }
};

}  // namespace sorn::platform::fake
