// The cookie merge swept like every other writer of the file layer: each call fails once
// in turn, and a power cut is modelled after each call of a clean run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/posix/cookie_file.h"
#include "support/durable_sweep.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using platform::posix::Cookie;
using platform::posix::CookieChanges;

TEST(DurableCookieSweep, MergeIsOldOrNewAfterEveryFaultAndPowerCut) {
    TempDir dir;
    platform::fake::FakeFileSystem files;
    const std::string path = dir.file("cookies.txt");
    const std::string before =
        "# cookies\n"
        ".site.test\tTRUE\t/\tFALSE\t4102444800\tkept\tyes\n"
        ".site.test\tTRUE\t/\tFALSE\t4102444800\tsession\told\n";
    Cookie changed;
    changed.domain = "site.test";
    changed.includeSubdomains = true;
    changed.expires = 4102444800;
    changed.name = "session";
    changed.value = "new";
    const CookieChanges changes{{changed}, {}};
    const auto prepare = [&] {
        std::filesystem::remove(path);
        writeFile(path, before);
    };
    const auto merge = [&] { return platform::posix::mergeIntoCookieFile(path, changes); };

    // The new content is whatever a clean merge writes; it must be a change.
    prepare();
    {
        const platform::ScopedSeam<platform::posix::FileSystem> seam(files);
        files.clearFaults();
        ASSERT_TRUE(merge());
        if (files.calls() == 0) GTEST_SKIP() << "the cookie merge does not use the file layer";
    }
    const std::string after = readFile(path);
    ASSERT_NE(after, before);

    const DurableWrite write{path, prepare, merge, before, after, ""};
    EXPECT_GT(sweepFaults(files, write).faults, 5);
    EXPECT_GT(crashAtEveryStep(files, write).faults, 5);
}

}  // namespace
}  // namespace sorn::test
