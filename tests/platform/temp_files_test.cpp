// The POSIX temporary files: a call's own temporary is private and gone once dropped. It is
// unnamed where the file system makes unnamed files, and then kept for the next call in its
// folder, which writes over it; elsewhere it is named, locked while it lives and removed
// when dropped (or with the next one, when its removal failed). Both go through the file
// layer, whatever call of it fails.
#include "platform/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/fake/posix/fake_file_system.h"
#include "platform/fake/posix/forwarding_file_system.h"
#include "platform/posix/durable.h"
#include "platform/posix/kept_temporaries.h"
#include "support/temp_dir.h"

namespace sorn::platform {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A file system that makes no unnamed files, as some do not.
class WithoutUnnamedFiles final : public fake::ForwardingFileSystem {
public:
    int open(const std::string& path, int flags, mode_t mode, int& fd) override {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            fd = -1;
            return EOPNOTSUPP;
        }
        return ForwardingFileSystem::open(path, flags, mode, fd);
    }
};

// What the descriptor leads to, as the system shows it.
std::string linkOf(FileHandle handle) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle), error);
}

TEST(PosixTempFiles, ACallsTemporaryIsUnnamedPrivateAndGoneWhenDropped) {
    test::TempDir dir;
    if (!test::makesUnnamedFiles(dir.path()))
        GTEST_SKIP() << "this file system makes no unnamed files";
    SysError error = kOk;
    std::unique_ptr<TempFile> file = TempFiles::real().create(dir.path() + "/", error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->path(), dir.file(posix::kUnnamedTemporary));
    EXPECT_TRUE(namesIn(dir.path()).empty());  // nothing a killed process could leave
    EXPECT_EQ(linkOf(file->handle()).rfind(dir.path() + "/#", 0), 0u) << linkOf(file->handle());
    struct stat info {};
    ASSERT_EQ(::fstat(static_cast<int>(file->handle()), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_nlink, 0u);
    file.reset();
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(PosixTempFiles, WithoutUnnamedFilesACallsTemporaryIsNamedPrivateLockedAndGoneWhenDropped) {
    test::TempDir dir;
    WithoutUnnamedFiles files;
    const ScopedSeam<posix::FileSystem> seam(files);
    SysError error = kOk;
    std::unique_ptr<TempFile> file = TempFiles::real().create(dir.path() + "/", error);
    ASSERT_TRUE(file) << error;
    const std::string name = file->path().substr(dir.path().size() + 1);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.sorn-query\.[0-9a-f]{12}\.sorn-tmp)")))
        << name;
    EXPECT_EQ(linkOf(file->handle()), file->path());
    struct stat info {};
    ASSERT_EQ(::stat(file->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    const int other = ::open(file->path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);  // its writer holds it
    ::close(other);
    file.reset();
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(PosixTempFiles, AUniqueFileIsNamedByTheSystemsPatternAndPrivate) {
    test::TempDir dir;
    std::string path;
    ASSERT_EQ(TempFiles::real().createUnique(dir.path(), path), kOk);
    EXPECT_TRUE(
        std::regex_match(path.substr(dir.path().size() + 1), std::regex(R"([a-z0-9]{6}\.tmp)")))
        << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(PosixTempFiles, TheFirstTemporaryInAFolderRemovesThoseOfKilledCallsOnly) {
    test::TempDir dir;
    const std::string killed = dir.file(".sorn-query.0123456789ab.sorn-tmp");
    const std::string live = dir.file(".sorn-query.ba9876543210.sorn-tmp");
    for (const std::string& path : {killed, live}) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const int holder = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);  // a call still running
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    SysError error = kOk;
    std::unique_ptr<TempFile> file = TempFiles::real().create(dir.path(), error);
    ASSERT_TRUE(file) << error;
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_TRUE(std::filesystem::exists(live));
    file.reset();
    ::close(holder);
}

struct stat statusOf(const TempFile& file) {
    struct stat info {};
    EXPECT_EQ(::fstat(static_cast<int>(file.handle()), &info), 0);
    return info;
}

bool atStart(const TempFile& file) {
    return ::lseek(static_cast<int>(file.handle()), 0, SEEK_CUR) == 0;
}

// The descriptors of this process that lead into `folder`.
int openIn(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().rfind(folder + "/", 0) == 0)
            ++count;
    }
    return count;
}

// Unnamed temporaries, kept once dropped.
class KeptTemporaries : public testing::Test {
protected:
    void SetUp() override {
        if (!test::makesUnnamedFiles(dir_.path()) || !test::makesUnnamedFiles(other_.path()))
            GTEST_SKIP() << "this file system makes no unnamed files";
        posix::dropKeptTemporaries();
    }
    void TearDown() override { posix::dropKeptTemporaries(); }

    std::unique_ptr<TempFile> create(const test::TempDir& dir) {
        SysError error = kOk;
        std::unique_ptr<TempFile> file = TempFiles::real().create(dir.path() + "/", error);
        EXPECT_TRUE(file) << error;
        return file;
    }
    // A file of `dir` that held `bytes` and was dropped; its inode.
    ino_t dropUsed(const test::TempDir& dir, size_t bytes = 9) {
        std::unique_ptr<TempFile> file = create(dir);
        if (!file) return 0;
        const std::string answer(bytes, 'a');
        EXPECT_EQ(::write(static_cast<int>(file->handle()), answer.data(), bytes),
                  static_cast<ssize_t>(bytes));
        return statusOf(*file).st_ino;
    }

    test::TempDir dir_;
    test::TempDir other_;
};

// The next call writes over what the file held, in place; a file that held more than a
// kept one may is emptied.
TEST_F(KeptTemporaries, TheNextCallInTheFolderGetsTheDroppedFileAtItsStart) {
    const struct {
        size_t held;
        off_t kept;
    } cases[] = {{9, 9},
                 {posix::kKeptTemporaryBytes, posix::kKeptTemporaryBytes},
                 {posix::kKeptTemporaryBytes + 1, 0}};
    for (const auto& c : cases) {
        const ino_t used = dropUsed(dir_, c.held);
        const std::unique_ptr<TempFile> again = create(dir_);
        ASSERT_TRUE(again);
        EXPECT_EQ(statusOf(*again).st_ino, used) << c.held;
        EXPECT_TRUE(atStart(*again)) << c.held;
        EXPECT_EQ(statusOf(*again).st_size, c.kept) << c.held;
    }
    const ino_t used = dropUsed(dir_);
    const std::unique_ptr<TempFile> again = create(dir_);
    ASSERT_TRUE(again);
    EXPECT_EQ(statusOf(*again).st_ino, used);
    EXPECT_EQ(statusOf(*again).st_mode & 07777, 0600u);
    EXPECT_EQ(again->path(), dir_.file(posix::kUnnamedTemporary));
    // Another call at the same time gets a file of its own.
    const std::unique_ptr<TempFile> second = create(dir_);
    ASSERT_TRUE(second);
    EXPECT_NE(statusOf(*second).st_ino, used);
    EXPECT_TRUE(namesIn(dir_.path()).empty());
}

TEST_F(KeptTemporaries, ACallInAnotherFolderMakesItsOwn) {
    const ino_t used = dropUsed(dir_);
    const std::unique_ptr<TempFile> elsewhere = create(other_);
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(statusOf(*elsewhere).st_ino, used);
    EXPECT_EQ(linkOf(elsewhere->handle()).rfind(other_.path() + "/#", 0), 0u);
}

TEST_F(KeptTemporaries, AFewAreKeptAndTheOldestGoesFirst) {
    std::vector<std::unique_ptr<TempFile>> files;
    for (int i = 0; i < 6; ++i) files.push_back(create(i == 0 ? other_ : dir_));
    files.clear();  // the file of the other folder first
    EXPECT_EQ(openIn(other_.path()), 0);
    EXPECT_EQ(openIn(dir_.path()), 4);
    posix::dropKeptTemporaries();
    EXPECT_EQ(openIn(dir_.path()), 0);
}

// A forked child shares its parent's open files; it makes its own temporary, so that neither
// writes into the other's.
TEST_F(KeptTemporaries, AForkedChildDoesNotTakeItsParentsFiles) {
    const ino_t used = dropUsed(dir_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SysError error = kOk;
        std::unique_ptr<TempFile> file = TempFiles::real().create(dir_.path() + "/", error);
        struct stat info {};
        const bool own = file && ::fstat(static_cast<int>(file->handle()), &info) == 0 &&
                         info.st_ino != used && openIn(dir_.path()) == 1;
        ::_exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::unique_ptr<TempFile> again = create(dir_);
    ASSERT_TRUE(again);
    EXPECT_EQ(statusOf(*again).st_ino, used);
}

// Swept over the faults of the file layer, with unnamed files and without.
class PosixTempFileFaults : public testing::TestWithParam<bool> {};

TEST_P(PosixTempFileFaults, EveryFaultOfTheFileLayerLeavesNothingBehind) {
    test::TempDir dir;
    const bool unnamed = GetParam();
    if (unnamed && !test::makesUnnamedFiles(dir.path()))
        GTEST_SKIP() << "this file system makes no unnamed files";
    WithoutUnnamedFiles named;
    fake::FakeFileSystem files(unnamed ? posix::FileSystem::real() : named);
    const ScopedSeam<posix::FileSystem> seam(files);
    int faults = 0;
    for (int n = 1;; ++n) {
        posix::dropKeptTemporaries();
        files.failCall(n);
        SysError error = kOk;
        std::unique_ptr<TempFile> file = TempFiles::real().create(dir.path(), error);
        if (!file) {
            EXPECT_NE(error, kOk) << n;
        } else {
            EXPECT_EQ(std::filesystem::exists(file->path()), !unnamed) << n;
            EXPECT_EQ(::write(static_cast<int>(file->handle()), "an answer", 9), 9);
        }
        file.reset();  // emptied and kept, or deleted
        const bool hit = files.faultHit();
        files.clearFaults();
        // Whether kept or new, the next call's file is at its start; a temporary whose
        // removal failed is a dead writer's now, and the next one takes it.
        file = TempFiles::real().create(dir.path(), error);
        ASSERT_TRUE(file) << n;
        EXPECT_TRUE(atStart(*file)) << n;
        file.reset();
        EXPECT_TRUE(namesIn(dir.path()).empty()) << n;
        if (!hit) break;
        ++faults;
    }
    posix::dropKeptTemporaries();
    EXPECT_GT(faults, unnamed ? 1 : 3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PosixTempFileFaults, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& kind) {
                             return std::string(kind.param ? "Unnamed" : "Named");
                         });

}  // namespace
}  // namespace sorn::platform
