#pragma once
// Unnamed call temporaries kept for the next call in the same folder: making and freeing an
// unnamed file costs more than the rest of a small query's file work, and writing over the
// pages a file already has costs a fraction of new ones.
#include <optional>
#include <string>

#include "platform/posix/durable.h"

namespace sorn::platform::posix {

// Temporaries up to this size keep their bytes for the next call to write over; a larger
// one is emptied, so that the few kept hold little of the folder's space.
inline constexpr off_t kKeptTemporaryBytes = off_t{1} << 20;

// An unnamed temporary of `folder` (as CallTemporary::make names it), positioned at its
// start; it may still hold up to kKeptTemporaryBytes of the call before, which its writer
// cuts off. None when no such file is kept.
std::optional<CallTemporary> takeKeptTemporary(const std::string& folder);

// Keeps `file` for a later call when it is unnamed and can be put back at its start (and
// emptied when larger than kKeptTemporaryBytes); otherwise, or when enough are kept, it is
// dropped (and so deleted).
void keepTemporary(CallTemporary&& file);

// Deletes every kept temporary.
void dropKeptTemporaries();

}  // namespace sorn::platform::posix
