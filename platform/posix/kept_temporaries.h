#pragma once
// Unnamed call temporaries kept, emptied, for the next call in the same folder: making and
// freeing an unnamed file costs more than the rest of a small query's file work.
#include <optional>
#include <string>

#include "platform/posix/durable.h"

namespace sorn::platform::posix {

// An emptied unnamed temporary of `folder` (as CallTemporary::make names it), positioned at
// its start; none when no such file is kept.
std::optional<CallTemporary> takeKeptTemporary(const std::string& folder);

// Keeps `file` for a later call when it is unnamed and can be emptied; otherwise, or when
// enough are kept, it is dropped (and so deleted).
void keepTemporary(CallTemporary&& file);

// Deletes every kept temporary.
void dropKeptTemporaries();

}  // namespace sorn::platform::posix
