// The key file's creation swept like every other writer of the file layer: each call
// fails once in turn, and a power cut is modelled after each call of a clean run. The key
// is there whole, or not at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/protection.h"
#include "support/durable_sweep.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

// Points the key file into a folder of the test's own for its lifetime.
class DataHome {
public:
    explicit DataHome(const std::string& folder) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~DataHome() {
        if (previous_) {
            ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

private:
    std::optional<std::string> previous_;
};

TEST(DurableKeySweep, KeyFileCreationIsWholeOrMissingAfterEveryFaultAndPowerCut) {
    TempDir dir;
    const DataHome home(dir.path());
    platform::fake::FakeFileSystem files;
    platform::Protection& protection = platform::Protection::real();
    const std::string key = dir.file("sorn/key");
    const auto prepare = [&] {
        std::filesystem::create_directories(dir.file("sorn"));
        std::filesystem::permissions(dir.file("sorn"), std::filesystem::perms::owner_all);
        std::filesystem::remove(key);
    };
    const auto create = [&] { return protection.protect("digest").has_value(); };

    prepare();
    {
        const platform::ScopedSeam<platform::posix::FileSystem> seam(files);
        files.clearFaults();
        ASSERT_TRUE(create());
        if (protection.kind() != platform::ProtectionKind::KeyFile) {
            GTEST_SKIP() << "the key is not kept in the key file here";
        }
        if (files.calls() == 0) GTEST_SKIP() << "the key file does not use the file layer";
    }
    DurableWrite write{key, prepare, create, std::nullopt, "", ""};
    write.isAfter = [](const std::string& content) { return content.size() == 32; };
    EXPECT_GT(sweepFaults(files, write).faults, 3);
    EXPECT_GT(crashAtEveryStep(files, write).faults, 3);
}

}  // namespace
}  // namespace sorn::test
