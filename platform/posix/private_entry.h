#pragma once
// The one rule for what the library keeps to the user: a regular file or a folder of the
// user's own (effective uid) that no one else can use. A file is private with no rights for
// group or others; a folder with no write right for them, so no one else changes its entries;
// a sealed folder (of secrets or sockets: the runtime folder, the key folder) with none at all.
#include <sys/stat.h>

namespace sorn::platform::posix {

enum class EntryKind { File, Folder, SealedFolder };

// Whether `info` is of `kind` and the user's own.
bool isOwnEntry(const struct stat& info, EntryKind kind);

// Whether `info` is the user's own entry of `kind`, private as the rule above says.
bool isPrivateEntry(const struct stat& info, EntryKind kind);

// Makes the open entry `fd` (`info`: its fstat) private: the user's own entry of `kind` that
// others can use is set back to its owner's rights (a folder to 0700). 0 when private now;
// EPERM when not the user's own entry of `kind`; else the errno of the change.
int keepPrivate(int fd, const struct stat& info, EntryKind kind);

}  // namespace sorn::platform::posix
