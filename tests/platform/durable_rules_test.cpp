// The rules of the durable-file layer that no fault shows: stale temporaries removed and
// live ones kept, symbolic links followed only where the link rule allows, owners kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/fake/faults.h"
#include "platform/fake/posix/fake_file_system.h"
#include "platform/fake/posix/forwarding_file_system.h"
#include "platform/posix/durable.h"
#include "platform/seam.h"
#include "support/needs_root.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using platform::posix::FileBytes;
using platform::posix::ReadOutcome;
using platform::posix::readWholeFile;
using platform::posix::replaceFile;

// Lists names without following links and with dot files included, so a leftover temporary shows
// up in a comparison. The set makes the folder's listing order irrelevant.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Uses lstat so that a link is reported as itself; stat would hide whether a write kept the link
// or put a regular file in its place. If the call fails, the test is marked failed and the zeroed
// struct matches no file type.
struct stat linkInfo(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// The error number is dropped, and `content` is overwritten whatever the outcome, so a read that
// delivers nothing leaves an empty string there rather than the caller's old text.
ReadOutcome readOutcome(const std::string& path, std::string* content = nullptr) {
    FileBytes bytes;
    int error = 0;
    const ReadOutcome outcome = readWholeFile(path, bytes, error);
    if (content) *content = std::string(bytes.view());
    return outcome;
}

TEST(DurableRules, TheFirstWriteInAFolderTakesDeadWritersTemporariesAndLiveOnesStay) {
    TempDir dir;
    const std::string target = dir.file("apps.ini");
    writeFile(target, "old");
    const std::string live = dir.file(".apps.ini.ba9876543210.sorn-tmp");
    // The names that count carry a leading dot and twelve lowercase hex digits before the suffix.
    // The second one belongs to a file this test never writes, so the cleanup must go by folder,
    // not by target.
    const std::set<std::string> dead = {".apps.ini.0123456789ab.sorn-tmp",
                                        ".notes.ini.0123456789ab.sorn-tmp"};  // another file's
    // Each name misses the pattern in one way: eleven digits instead of twelve, uppercase digits,
    // or no leading dot. All three must survive.
    const std::set<std::string> unrelated = {
        ".apps.ini.0123456789a.sorn-tmp",  // not a temporary's name
        ".apps.ini.0123456789AB.sorn-tmp", "apps.ini.0123456789ab.sorn-tmp"};
    for (const std::string& name : unrelated) writeFile(dir.file(name), "x");
    for (const std::string& name : dead) writeFile(dir.file(name), "half a wri");
    writeFile(live, "being written");
    // A live writer holds its temporary locked through its own open file.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file description, not to the process, so the cleanup's own open
    // of this file meets the lock even though both run in one process. Apart from the lock, this
    // file's name has the same form as the dead ones.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    ASSERT_EQ(replaceFile(target, "new"), 0);
    ::close(held);

    // What should remain is the unrelated files, the target and the locked temporary. Both dead
    // files are gone, and so is the temporary that the replacement itself used.
    std::set<std::string> expected = unrelated;
    expected.insert({"apps.ini", ".apps.ini.ba9876543210.sorn-tmp"});
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(readFile(live), "being written");
    // Later writes of this process do not list the folder again: a writer that dies now
    // leaves its temporary to the next process.
    ASSERT_EQ(replaceFile(target, "newer"), 0);
    // The lock was dropped before this second write, so a new listing would now take the file for
    // a dead writer's. Its survival is what shows that no second cleanup ran.
    EXPECT_EQ(entries(dir.path()), expected);
}

TEST(DurableRules, ALinkIsFollowedOnlyInAFolderNoOneElseCanChange) {
    struct Row {
        mode_t folderMode;
        bool followed;
    };
    // Write permission for the group alone is enough to refuse the link (0770), and the sticky bit
    // does not redeem a folder open to all (01777). Read and search permission for others does no
    // harm (0755).
    for (const Row& row : {Row{0700, true}, Row{0755, true}, Row{0770, false}, Row{0777, false},
                           Row{01777, false}}) {
        // The trace prints the mode in decimal, so a failure in the 0770 row shows up as 504.
        SCOPED_TRACE(row.folderMode);
        TempDir home;
        TempDir store;
        const std::string notes = home.file("notes.txt");
        const std::string link = store.file("apps.ini");
        writeFile(notes, "[s]\nk=notes\n");
        ASSERT_EQ(::symlink(notes.c_str(), link.c_str()), 0);
        ASSERT_EQ(::chmod(store.path().c_str(), row.folderMode), 0);

        std::string seen;
        // A refused link reads as Missing, not Failed: to the reader it is as if no file were
        // there, and the content stays empty.
        EXPECT_EQ(readOutcome(link, &seen),
                  row.followed ? ReadOutcome::Read : ReadOutcome::Missing);
        EXPECT_EQ(seen, row.followed ? "[s]\nk=notes\n" : "");
        // The write succeeds in both cases but lands in different places. A followed link passes
        // it on to notes.txt; a refused link is itself replaced by a regular file, and notes.txt
        // keeps its old text.
        ASSERT_EQ(replaceFile(link, "[s]\nk=store\n"), 0);
        EXPECT_EQ(S_ISLNK(linkInfo(link).st_mode), row.followed) << "a link stays only if followed";
        EXPECT_EQ(readFile(notes), row.followed ? "[s]\nk=store\n" : "[s]\nk=notes\n");
        EXPECT_EQ(readFile(link), "[s]\nk=store\n");
        if (!row.followed) {
            // The file that takes a refused link's place starts out private to its owner, with no
            // mode carried over from the link or from the file it pointed to.
            EXPECT_EQ(linkInfo(link).st_mode & 07777, 0600u);
        }
    }
}

TEST(DurableRules, LinkChainsAndRelativeLinksResolveBesideTheirLink) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("real"));
    writeFile(dir.file("real/apps.ini"), "old");
    // The link text is relative and must be resolved against the folder holding the link, not the
    // working directory. The chain is apps.ini to middle to real/apps.ini.
    ASSERT_EQ(::symlink("real/apps.ini", dir.file("middle").c_str()), 0);
    ASSERT_EQ(::symlink("middle", dir.file("apps.ini").c_str()), 0);
    ASSERT_EQ(replaceFile(dir.file("apps.ini"), "new"), 0);
    EXPECT_EQ(readFile(dir.file("real/apps.ini")), "new");
    EXPECT_TRUE(S_ISLNK(linkInfo(dir.file("apps.ini")).st_mode));
    EXPECT_TRUE(S_ISLNK(linkInfo(dir.file("middle")).st_mode));
    // The write at the end of the chain must leave no temporary in the folder of the real file
    // either.
    EXPECT_EQ(entries(dir.file("real")), std::set<std::string>{"apps.ini"});

    // A link to itself never resolves. The writer reports ELOOP and the reader Failed, unlike the
    // Missing given for a link that is refused because of its folder.
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    EXPECT_EQ(replaceFile(dir.file("loop"), "x"), ELOOP);
    EXPECT_EQ(readOutcome(dir.file("loop")), ReadOutcome::Failed);
}

TEST(DurableRules, TheTemporaryIsLockedCloseOnExecAndGoneUnlessCommitted) {
    TempDir dir;
    const std::string target = dir.file("apps.ini");
    writeFile(target, "old");
    {
        // The optional owns the replacement, so leaving this block without a commit destroys it,
        // and that must remove the temporary.
        std::optional<platform::posix::Replacement> replacement;
        ASSERT_EQ(platform::posix::Replacement::begin(target, {}, replacement), 0);
        // Without close-on-exec, a program started meanwhile would inherit the descriptor and with
        // it the lock, and the temporary would look live after its writer had gone.
        EXPECT_NE(::fcntl(replacement->fd(), F_GETFD) & FD_CLOEXEC, 0);
        // A separate open is needed here: a duplicate of the writer's descriptor would share its
        // lock, and the flock below would then succeed.
        const int other = ::open(replacement->temporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "held by its writer";
        ::close(other);
        ASSERT_EQ(replacement->write("never committed"), 0);
    }
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"apps.ini"});
    EXPECT_EQ(readFile(target), "old");
}

TEST(DurableRules, CreateFileNeverReplacesWhatIsThere) {
    TempDir dir;
    const std::string target = dir.file("key");
    ASSERT_EQ(platform::posix::createFile(target, "first", 0600), 0);
    EXPECT_EQ(linkInfo(target).st_mode & 07777, 0600u);
    EXPECT_EQ(platform::posix::createFile(target, "second"), EEXIST);
    EXPECT_EQ(readFile(target), "first");
    // A dangling link also counts as something being there. Following it would create the file at
    // a place chosen by the link, so the call must fail and "elsewhere" must not appear.
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), link.c_str()), 0);
    EXPECT_EQ(platform::posix::createFile(link, "through"), EEXIST);
    EXPECT_FALSE(exists(dir.file("elsewhere")));
    // The two refused calls must not leave temporaries behind.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"key", "link"}));
}

TEST(DurableRules, RootKeepsTheOwnerGroupAndModeOfWhatItReplaces) {
    SORN_NEEDS_ROOT("files of another owner");
    TempDir dir;
    const std::string target = dir.file("apps.ini");
    writeFile(target, "old");
    // The ids need no accounts behind them, but giving a file away takes root. They differ from
    // each other, so a mix-up of owner and group would show.
    ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(replaceFile(target, "new"), 0);
    const struct stat info = linkInfo(target);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 8765u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readOutcome(target), ReadOutcome::Read) << "root reads every owner's file";

    // The user's own link in the user's own folder is the user's, for root too.
    const std::string link = dir.file("linked.ini");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), 4321, 8765), 0);
    // Folder and link now have the same owner, who is not the root process doing the write. The
    // link is still followed, and the target keeps its owner through a second replacement.
    ASSERT_EQ(::chown(dir.path().c_str(), 4321, 8765), 0);
    ASSERT_EQ(replaceFile(link, "newer"), 0);
    EXPECT_TRUE(S_ISLNK(linkInfo(link).st_mode));
    EXPECT_EQ(readFile(target), "newer");
    EXPECT_EQ(linkInfo(target).st_uid, 4321u);
}

// A replacement made from one version of the target renames only over that version: a
// target replaced meanwhile (or made, or removed) is left as the other writer made it.
TEST(DurableRules, ACheckedReplacementRenamesOnlyOverTheVersionItWasMadeFrom) {
    // `meanwhile` runs after the new content is written and before the commit, the window in which
    // another writer can get in.
    struct Row {
        const char* name;
        std::optional<std::string> before;
        std::function<void(const std::string&)> meanwhile;  // another writer, after the read
        bool renamed;
    };
    // The in-place row swaps "old" for "new", both three bytes, so comparing sizes would miss the
    // change. The rows that start without a file or end without one check that absence counts as a
    // version too.
    const Row rows[] = {
        {"unchanged", "old", [](const std::string&) {}, true},
        {"replaced", "old",
         [](const std::string& target) {
             writeFile(target + ".other", "other");
             // A failed ASSERT inside the lambda returns from the lambda alone; the row then goes
             // on, with the test already marked as failed.
             ASSERT_EQ(::rename((target + ".other").c_str(), target.c_str()), 0);
         },
         false},
        {"same size, rewritten in place", "old",
         [](const std::string& target) { writeFile(target, "new"); }, false},
        {"made meanwhile", std::nullopt,
         [](const std::string& target) { writeFile(target, "other"); }, false},
        {"removed meanwhile", "old",
         [](const std::string& target) { ASSERT_EQ(::unlink(target.c_str()), 0); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string target = dir.file("apps.ini");
        if (row.before) writeFile(target, *row.before);
        FileBytes bytes;
        int error = 0;
        // The outcome is ignored because the row without a file is meant to find nothing; the
        // identity taken from this read then stands for a missing target.
        readWholeFile(target, bytes, error);
        platform::posix::ReplaceOptions options;
        options.expected = bytes.identity;
        std::optional<platform::posix::Replacement> replacement;
        ASSERT_EQ(platform::posix::Replacement::begin(target, options, replacement), 0);
        ASSERT_EQ(replacement->write("mine"), 0);
        row.meanwhile(target);
        // Taken after the other writer's change and before the commit, so it still includes the
        // temporary.
        const std::set<std::string> there = entries(dir.path());
        EXPECT_EQ(replacement->commit(), row.renamed ? 0 : platform::posix::kTargetChanged);
        // Destroyed before the folder is listed, so the check below holds whether the commit or
        // the destructor removes the temporary.
        replacement.reset();
        if (row.renamed) {
            EXPECT_EQ(readFile(target), "mine");
        } else {
            std::set<std::string> left = entries(dir.path());
            // For "replaced" the count goes from two, target and temporary, to one; for "removed
            // meanwhile" it goes from one to none.
            EXPECT_EQ(left.size() + 1, there.size()) << "the temporary is gone, nothing else";
        }
    }
}

// Someone else puts a file at the temporary's name between the write and the rename (in a
// folder others can write): that file never becomes the target.
TEST(DurableRules, ATemporaryReplacedByAnotherFileIsNeverRenamedOverTheTarget) {
    // Hooks into fsync because the commit flushes the temporary before renaming it, which puts the
    // swap between the two. If the commit stopped flushing, no swap would happen and the EPERM
    // check would fail.
    class SwapTemporary final : public platform::fake::ForwardingFileSystem {
    public:
        int fsync(int fd) override {
            const int error = ForwardingFileSystem::fsync(fd);
            if (!temporary.empty()) {
                writeFile(temporary + ".planted", "planted");
                EXPECT_EQ(::rename((temporary + ".planted").c_str(), temporary.c_str()), 0);
                // Cleared so that the swap happens once; a later flush through this layer passes
                // straight on.
                temporary.clear();
            }
            return error;
        }
        std::string temporary;
    };
    TempDir dir;
    const std::string target = dir.file("apps.ini");
    writeFile(target, "old");
    std::optional<platform::posix::Replacement> replacement;
    ASSERT_EQ(platform::posix::Replacement::begin(target, {}, replacement), 0);
    ASSERT_EQ(replacement->write("new"), 0);
    SwapTemporary layer;
    layer.temporary = replacement->temporaryPath();
    {
        // The layer is in place for the commit alone. The temporary was created and written
        // through the ordinary one, so its descriptor still refers to the original file after the
        // name has been taken over.
        const platform::ScopedSeam<platform::posix::FileSystem> seam(layer);
        EXPECT_EQ(replacement->commit(), EPERM);
    }
    EXPECT_EQ(readFile(target), "old");
}

// What is not a regular file is read as a failure at once (a FIFO no one writes to does not
// block the reader) and is never replaced.
TEST(DurableRules, AFifoOrFolderAtTheTargetIsNeitherReadNorReplaced) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.ini");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(readOutcome(fifo), ReadOutcome::Failed);
    EXPECT_EQ(readOutcome(folder), ReadOutcome::Failed);
    // The two cases give different errors, EINVAL for the FIFO and EISDIR for the folder, and
    // neither attempt may leave a temporary.
    EXPECT_EQ(replaceFile(fifo, "x"), EINVAL);
    EXPECT_EQ(replaceFile(folder, "x"), EISDIR);
    EXPECT_TRUE(S_ISFIFO(linkInfo(fifo).st_mode));
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"fifo.ini", "folder.ini"}));
}

// The fake file layer takes the fault plan every fake takes: a call by name, after some
// passes, some times.
TEST(DurableRules, TheSharedFaultPlanNamesTheFileLayersCalls) {
    TempDir dir;
    const std::string target = dir.file("apps.ini");
    writeFile(target, "old");
    platform::fake::FakeFileSystem files;
    const platform::ScopedSeam<platform::posix::FileSystem> seam(files);
    // The fault plan is shared beyond this test, so it is cleared before use, and again below so
    // that no planned fault or count carries over.
    platform::fake::faults().clear();
    platform::fake::faults().fail("rename", EXDEV, 1, 1);
    EXPECT_EQ(replaceFile(target, "first"), 0) << "the first rename passes";
    EXPECT_EQ(replaceFile(target, "second"), EXDEV);
    EXPECT_EQ(replaceFile(target, "third"), 0) << "failed once only";
    // Three replacements make three rename calls: the failing call is counted, and it is not
    // retried.
    EXPECT_EQ(platform::fake::faults().calls("rename"), 3);
    platform::fake::faults().clear();
    EXPECT_EQ(readFile(target), "third");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"apps.ini"});
}

}  // namespace
}  // namespace sorn::test

namespace sorn::test {
namespace {

// The folders whose descriptors were flushed, by path.
class FlushedFolders final : public platform::fake::ForwardingFileSystem {
public:
    // fsync is given just a number, so the path is remembered here. The O_DIRECTORY test keeps
    // ordinary files out of the record.
    int open(const std::string& path, int flags, mode_t mode, int& fd) override {
        const int error = ForwardingFileSystem::open(path, flags, mode, fd);
        if (error == 0 && (flags & O_DIRECTORY)) opened[fd] = path;
        return error;
    }
    int fsync(int fd) override {
        // The lookup comes first because indexing an unknown descriptor would add it with an empty
        // path. The folder is noted before the flush runs, so a flush that fails is recorded as
        // well.
        if (opened.count(fd)) flushed.insert(opened[fd]);
        return ForwardingFileSystem::fsync(fd);
    }
    int close(int fd) override {
        // Descriptor numbers are reused after a close. A stale entry would make the flush of some
        // later file count as a flush of this folder.
        opened.erase(fd);
        return ForwardingFileSystem::close(fd);
    }
    std::map<int, std::string> opened;
    std::set<std::string> flushed;
};

// A folder made anew is flushed in its parent, so that a power cut cannot take it (and a
// flushed file inside it) away again; folders that were there are left alone.
TEST(DurableRules, NewFoldersAreFlushedInTheirParents) {
    TempDir dir;
    FlushedFolders files;
    const platform::ScopedSeam<platform::posix::FileSystem> seam(files);
    ASSERT_EQ(platform::posix::makeFolders(dir.file("a/b/c"), 0700), 0);
    // Three folders are new, so three parents are flushed: the existing one for a, then a for b,
    // then a/b for c. The innermost folder has no new entry and is not in the set.
    EXPECT_EQ(files.flushed, (std::set<std::string>{dir.path(), dir.file("a"), dir.file("a/b")}));
    // Emptied so that the second call is judged by its own flushes; with all folders already
    // there, it must make none.
    files.flushed.clear();
    ASSERT_EQ(platform::posix::makeFolders(dir.file("a/b/c"), 0700), 0);
    EXPECT_TRUE(files.flushed.empty());
}

}  // namespace
}  // namespace sorn::test
