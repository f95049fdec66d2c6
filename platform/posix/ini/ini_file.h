#pragma once
// The store file on disk: read whole, replaced whole and atomically.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::platform::posix::ini {

struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::optional<mode_t> mode;  // the permission bits of the file read

    std::string_view view() const { return {data.get(), size}; }
};

enum class ReadOutcome {
    Read,     // `bytes` holds the file
    Missing,  // no such file or folder: an empty store
    Failed,   // there is something, but it cannot be read (errno in `error`)
};

// Reads the regular file at `path` whole. Never creates anything.
ReadOutcome readWholeFile(const char* path, FileBytes& bytes, int& error);

// Replaces the file at `path` with `content`: a temporary file in the same folder is
// written, flushed and renamed over it, so the file is either the old one or the new one.
// The file gets `mode` (0600 for a new file). Missing folders are made (0700). A symbolic
// link at `path` is kept and its target replaced.
bool replaceFile(const char* path, std::string_view content, std::optional<mode_t> mode,
                 int& error);

}  // namespace sorn::platform::posix::ini
