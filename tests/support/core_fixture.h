#pragma once
// Unit-test fixture of the core: the fake system, files and file mutexes installed,
// the fault plan cleared, and a temporary folder.
#include <gtest/gtest.h>

#include "platform/fake/fake_file_mutexes.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_system.h"
#include "platform/fake/faults.h"
#include "support/temp_dir.h"

namespace sorn::test {

class CoreFixture : public ::testing::Test {
protected:
    CoreFixture() : systemSeam_(system), filesSeam_(files), mutexSeam_(mutexes) {
        platform::fake::faults().clear();
    }
    ~CoreFixture() override { platform::fake::faults().clear(); }

    platform::fake::FakeSystem system;
    platform::fake::FakeFiles files;
    platform::fake::FakeFileMutexes mutexes;
    TempDir dir;

private:
    platform::ScopedSeam<platform::System> systemSeam_;
    platform::ScopedSeam<platform::Files> filesSeam_;
    platform::ScopedSeam<platform::FileMutexes> mutexSeam_;
};

}  // namespace sorn::test
