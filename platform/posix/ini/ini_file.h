#pragma once
// The store file on disk, through the durable-file rules: read whole, replaced whole and
// atomically (see platform/posix/durable.h for links, owners and temporaries).
#include <sys/types.h>

#include <optional>
#include <string_view>

#include "platform/posix/durable.h"

namespace sorn::platform::posix::ini {

using posix::FileBytes;
using posix::ReadOutcome;

// Reads the store at `path` whole. Never creates anything; Missing is an empty store.
ReadOutcome readWholeFile(const char* path, FileBytes& bytes, int& error);

// Replaces the store at `path` with `content` atomically; missing folders are made (0700).
// A replaced store of the user's keeps its own mode; any other is made 0600, whatever mode
// the caller read. False with `error` set on failure, and the store is then unchanged.
bool replaceFile(const char* path, std::string_view content, std::optional<mode_t> readMode,
                 int& error);

}  // namespace sorn::platform::posix::ini
