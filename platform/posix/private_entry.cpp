/*
 * Judges an entry by the type, owner and mode bits of the stat result passed in, and tightens the
 * mode through the open descriptor, so a renamed path cannot redirect the change.
 */
#include "platform/posix/private_entry.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_system.h"
#include "platform/posix/process_user.h"

namespace sorn::platform::posix {
namespace {

// The rights of group and others that make an entry of `kind` not private.
mode_t foreignRights(EntryKind kind) {
    return kind == EntryKind::Folder ? mode_t{022} : mode_t{077};
}

}  // namespace

bool isOwnEntry(const struct stat& info, EntryKind kind) {
    const bool typed = kind == EntryKind::File ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
    return typed && info.st_uid == processUser();
}

bool isPrivateEntry(const struct stat& info, EntryKind kind) {
    return isOwnEntry(info, kind) && (info.st_mode & foreignRights(kind)) == 0;
}

int keepPrivate(int fd, const struct stat& info, EntryKind kind) {
    if (!isOwnEntry(info, kind)) return EPERM;
    if ((info.st_mode & foreignRights(kind)) == 0) return 0;
    // A file keeps its owner's bits alone: 0644 becomes 0600 and 0755 becomes 0700.
    const mode_t mode = kind == EntryKind::File ? (info.st_mode & 0700) : mode_t{0700};
    return fileSystem().fchmod(fd, mode);
}

}  // namespace sorn::platform::posix
