// The rule for the user's private files and folders: which entries pass as they are, which
// are set back to their owner's rights, and which are refused.
#include "platform/posix/private_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/needs_root.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using platform::posix::EntryKind;

// Makes an entry with given rights, opens it, and puts its status to isPrivateEntry and its
// descriptor to keepPrivate, then reads the rights again to see what was really changed. The first
// test walks a table of the user's own entries; the second, which needs root, gives a file to
// another user and expects a refusal that leaves it alone.
TEST(PrivateEntry, OwnEntriesAreSetBackToTheirOwnersRightsAndOthersAreRefused) {
    struct Row {
        const char* name;
        EntryKind kind;
        bool folder;       // the entry made is a folder (else a regular file)
        mode_t mode;       // its rights before
        bool privateAsIs;  // isPrivateEntry before
        // Either 0, when the entry was private or could be made so, or an errno value.
        int kept;          // keepPrivate's result
        mode_t modeAfter;  // its rights after
    };
    // A Folder may be read by others but not written: 0755 stays, while 0777 and 0770 become 0700.
    // A SealedFolder may not even be read, so there 0755 becomes 0700. An entry of the wrong type
    // gives EPERM and keeps its rights.
    const Row rows[] = {
        {"private file", EntryKind::File, false, 0600, true, 0, 0600},
        {"file readable by others", EntryKind::File, false, 0644, false, 0, 0600},
        {"file writable by the group", EntryKind::File, false, 0660, false, 0, 0600},
        {"a folder is no file", EntryKind::File, true, 0700, false, EPERM, 0700},
        {"folder others can read", EntryKind::Folder, true, 0755, true, 0, 0755},
        {"folder others can write", EntryKind::Folder, true, 0777, false, 0, 0700},
        {"folder the group can write", EntryKind::Folder, true, 0770, false, 0, 0700},
        {"sealed folder others can read", EntryKind::SealedFolder, true, 0755, false, 0, 0700},
        {"sealed folder", EntryKind::SealedFolder, true, 0700, true, 0, 0700},
        {"a file is no folder", EntryKind::Folder, false, 0600, false, EPERM, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string path = dir.file("entry");
        if (row.folder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        } else {
            writeFile(path, "x");
        }
        // Set apart from the making, because the umask cuts the mode given to mkdir: under 022,
        // 0777 would arrive as 0755.
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat info {};
        ASSERT_EQ(::fstat(fd, &info), 0);
        EXPECT_EQ(platform::posix::isPrivateEntry(info, row.kind), row.privateAsIs);
        EXPECT_EQ(platform::posix::keepPrivate(fd, info, row.kind), row.kept);
        // Read afresh from the descriptor, so that the check sees the entry's rights and not the
        // earlier status.
        ASSERT_EQ(::fstat(fd, &info), 0);
        EXPECT_EQ(info.st_mode & 07777, row.modeAfter);
        ::close(fd);
    }
}

TEST(PrivateEntry, AnotherUsersEntryIsNeverChanged) {
    SORN_NEEDS_ROOT("an entry of another owner");
    TempDir dir;
    const std::string path = dir.file("theirs");
    writeFile(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_FALSE(platform::posix::isOwnEntry(info, EntryKind::File));
    // Root could change the mode of this file, so EPERM together with an unchanged 0644 shows that
    // the owner decides, not what the system would permit.
    EXPECT_EQ(platform::posix::keepPrivate(fd, info, EntryKind::File), EPERM);
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ::close(fd);
}

}  // namespace
}  // namespace sorn::test
