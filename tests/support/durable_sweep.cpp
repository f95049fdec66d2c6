/*
 * Tests that a file write leaves the old or the new content whatever goes wrong. One sweep fails
 * the first file-system call, then the second and so on, running the operation anew each time
 * until it finishes without meeting the fault. The other runs it once and asks, at each step, what
 * a power cut would leave on disk. Both put a layer that can shorten writes over the same fake
 * file system, and both count their runs and faults in the figures they return.
 */
#include "support/durable_sweep.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "platform/fake/posix/forwarding_file_system.h"
#include "platform/seam.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

// A sweep that has not ended after this many faults is stuck (the operation never
// runs clean).
constexpr int kMaxFaults = 10000;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A folder that cannot be opened gives an empty set, the same as an empty folder.
std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

// Descriptors open on files and folders; sockets, pipes and the like (a connection a
// transfer library keeps for later) do not count.
size_t openDescriptors() {
    size_t count = 0;
    for (const std::string& name : entriesOf("/proc/self/fd")) {
        // Just the first character matters, so readlink may cut the target short. The descriptor
        // that listed the folder is closed by now and its link no longer resolves, so it is not
        // counted.
        char target[2] = {};
        const std::string link = "/proc/self/fd/" + name;
        if (::readlink(link.c_str(), target, sizeof target) > 0 && target[0] == '/') ++count;
    }
    return count;
}

// Keeps a missing file apart from an empty one, which would otherwise look alike to the
// comparisons.
std::optional<std::string> contentOf(const std::string& path) {
    if (!exists(path)) return std::nullopt;
    return readFile(path);
}

// Long content is cut to 200 characters to keep failure messages readable.
std::string shown(const std::optional<std::string>& content) {
    return content ? "\"" + content->substr(0, 200) + "\"" : "(no file)";
}

bool isNew(const DurableWrite& write, const std::optional<std::string>& content) {
    if (!content) return false;
    // A write whose result is not known byte for byte supplies its own test; otherwise the content
    // must match exactly.
    return write.isAfter ? write.isAfter(*content) : *content == write.after;
}

bool isOld(const DurableWrite& write, const std::optional<std::string>& content) {
    return content == write.before;
}

// The fake layer with every write cut to at most `limit` bytes (0: as given).
class ShortWrites final : public platform::fake::ForwardingFileSystem {
public:
    ShortWrites(platform::fake::FakeFileSystem& files, size_t limit)
        : ForwardingFileSystem(files), files_(files), limit_(limit) {}
    int write(int fd, const void* d, size_t l, size_t& done) override {
        // With a limit of 4, a request for 10 bytes passes on 4, and `done` tells the caller how
        // far it got. The operation must then loop for the rest.
        return files_.write(fd, d, limit_ != 0 && l > limit_ ? limit_ : l, done);
    }

private:
    platform::fake::FakeFileSystem& files_;
    const size_t limit_;
};

}  // namespace

DurableFigures sweepFaults(platform::fake::FakeFileSystem& files, const DurableWrite& write) {
    DurableFigures figures;
    ShortWrites layer(files, write.writeLimit);
    const platform::ScopedSeam<platform::posix::FileSystem> seam(layer);
    const std::string folder = folderOf(write.target);
    const std::string targetName = write.target.substr(write.target.rfind('/') + 1);
    // Failures from before the sweep must not end it early; the check at the end of the loop
    // reacts to new ones.
    const bool failedBefore = ::testing::Test::HasFailure();
    for (int n = 1; n <= kMaxFaults; ++n) {
        files.clearFaults();
        write.prepare();
        const std::set<std::string> before = entriesOf(folder);
        const size_t descriptors = openDescriptors();
        files.failCall(n, write.error, write.call);
        const bool ok = write.run();
        // Read before the faults are cleared, while the plan still belongs to this run.
        const bool hit = files.faultHit();
        files.clearFaults();
        ++figures.runs;
        const std::optional<std::string> now = contentOf(write.target);
        const std::string where = "with call " + std::to_string(n) +
                                  (write.call.empty() ? "" : " of " + write.call) + " failing";
        // Success is allowed despite a fault, for instance when a call is retried, but then the
        // new content must be there.
        if (ok) {
            EXPECT_TRUE(isNew(write, now)) << "success reported, but the new content is missing "
                                           << where << ": " << shown(now);
        } else {
            EXPECT_TRUE(isOld(write, now) || isNew(write, now))
                << "neither old nor new " << where << ": " << shown(now);
            // If no fault was met, the operation failed for some other reason and the sweep would
            // say nothing about it.
            EXPECT_TRUE(hit) << "failed without a fault " << where;
        }
        for (const std::string& name : entriesOf(folder)) {
            // Names present before the run are allowed, and so is the target; a forgotten
            // temporary file is neither.
            EXPECT_TRUE(before.count(name) || name == targetName)
                << "left beside the target " << where << ": " << name;
        }
        EXPECT_EQ(openDescriptors(), descriptors) << "descriptor left open " << where;
        // If seven calls can fail, runs 1 to 7 meet their fault and run 8 does not, giving 8 runs
        // and 7 faults.
        if (!hit) return figures;  // the clean run: every call has failed once
        ++figures.faults;
        if (!failedBefore && ::testing::Test::HasFailure()) return figures;  // one report
    }
    ADD_FAILURE() << "the operation never ran without a fault";
    return figures;
}

DurableFigures crashAtEveryStep(platform::fake::FakeFileSystem& files, const DurableWrite& write) {
    DurableFigures figures;
    ShortWrites layer(files, write.writeLimit);
    const platform::ScopedSeam<platform::posix::FileSystem> seam(layer);
    files.clearFaults();
    write.prepare();
    // Watching starts after prepare, so the old content is the starting point and not part of the
    // steps.
    files.watch(folderOf(write.target));
    // Inspects what would remain after a cut without stopping the operation, so a single run
    // covers all its steps. Here `faults` counts the points inspected.
    const auto cut = [&](const std::string& step) {
        const auto state = files.afterPowerCut();
        const auto found = state.find(write.target);
        const std::optional<std::string> now =
            found == state.end() ? std::nullopt : std::optional<std::string>(found->second);
        EXPECT_TRUE(isOld(write, now) || isNew(write, now))
            << "a power cut after step " << figures.faults << " (" << step
            << ") leaves neither old nor new: " << shown(now);
        ++figures.faults;
    };
    cut("start");
    files.onStep = cut;
    const bool ok = write.run();
    // The callback refers to local variables of this function and must not stay installed after it
    // returns.
    files.onStep = nullptr;
    ++figures.runs;
    EXPECT_TRUE(ok) << "the clean run failed";
    const auto state = files.afterPowerCut();
    const auto found = state.find(write.target);
    // Stricter than during the run: once success is reported, the old content is no longer
    // acceptable.
    EXPECT_TRUE(found != state.end() && isNew(write, found->second))
        << "success reported, but a power cut now loses the new content";
    files.stopWatching();
    return figures;
}

}  // namespace sorn::test
