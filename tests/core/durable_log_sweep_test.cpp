// The append of a log line swept like every other writer of the file layer: each call
// fails once in turn, with writes that take a little at a time. The file holds the line
// whole or not at all, and every failure is told to the debugger output. An append is
// never flushed, so there is no power cut to model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/log_file.h"
#include "platform/file_mutex.h"
#include "support/core_fixture.h"
#include "support/durable_sweep.h"

namespace sorn::test {
namespace {

// File mutexes that are always had and touch no file: only the append's own calls of the
// file layer are swept (the lock file is a writer of its own).
class FreeMutexes final : public platform::FileMutexes {
public:
    std::unique_ptr<platform::FileMutex> open(const std::string&, platform::SysError&) override {
        return std::make_unique<Free>();
    }

private:
    struct Free final : platform::FileMutex {
        platform::WaitOutcome wait(int) override { return platform::WaitOutcome::Signalled; }
        void release() override {}
    };
};

class DurableLogSweep : public CoreFixture {
protected:
    FreeMutexes freeMutexes;
    platform::ScopedSeam<platform::FileMutexes> freeSeam{freeMutexes};
};

TEST_F(DurableLogSweep, AppendLeavesTheLineWholeOrMissingAfterEveryFault) {
    const std::string file = dir.file("trace.log");
    const std::string before = "[Mon Mar 03 07:05:09 2008] first\r\n";
    const std::string line = "[Mon Mar 03 07:05:10 2008] " + std::string(200, 'x') + "\r\n";
    platform::fake::FakeFileSystem layer;
    const auto prepare = [&] {
        writeFile(file, before);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        system.clearRecords();
    };
    const auto append = [&] {
        const bool ok = dbgWriteToFile(file, line);
        const std::vector<std::string> messages = system.debugMessages();
        const std::string reported = "(), file = " + file;
        if (ok) {
            // Only a failed close may be told; the line is in the file all the same.
            for (const std::string& message : messages)
                EXPECT_NE(message.find("error in call to CloseHandle" + reported),
                          std::string::npos)
                    << message;
        } else {
            EXPECT_EQ(messages.size(), 1u);
            for (const std::string& message : messages) {
                EXPECT_NE(message.find(reported + ", errbuf = " + std::strerror(EIO)),
                          std::string::npos)
                    << message;
            }
        }
        return ok;
    };

    DurableWrite write{file, prepare, append, before, before + line, ""};
    write.writeLimit = 64;  // four writes, so that one can fail part-way through the line
    EXPECT_GT(sweepFaults(layer, write).faults, 5);
}

}  // namespace
}  // namespace sorn::test
