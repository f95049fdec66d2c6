// A traced line appended to a log file, against the bare lock + append done here (goal
// <= 1.15), and the growth in the log file's size, against the same bare append.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/ratio_table.h"
#include "bench/row_report.h"
#include "core/log_file.h"
#include "core/logger.h"
#include "platform/fake/fake_system.h"
#include "platform/posix/runtime_dir.h"

namespace {

const std::string kMessage =
    "IniDllInterface::getAppDataString( LPCSTR key, LPCSTR entry, LPSTR buf, int len, LPCSTR "
    "defaultValue) - Entering Function:  key = Sub, entry = name, defaultValue = ";
const std::string kLine = "[Mon Mar 03 07:05:09 2008] " + kMessage + "\r\n";

// The floor: the lock file locked, the line appended, both closed.
void bareAppend(const std::string& lock, const std::string& file) {
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ::flock(held, LOCK_EX);
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    benchmark::DoNotOptimize(::write(fd, kLine.data(), kLine.size()));
    ::close(fd);
    ::close(held);
}

std::string bareLockPath() {
    return sorn::platform::posix::runtimeDir("locks") + "/bench-bare.log";
}

void BM_Row_TracedLineToALogFile(benchmark::State& state) {
    const sorn::bench::ScratchFolder folder("log");
    const std::string bareLock = bareLockPath();
    ::setenv("XDG_STATE_HOME", folder.path().c_str(), 1);  // the log folder goes there
    sorn::platform::fake::FakeSystem system;
    system.executable = folder.file("host");
    sorn::platform::ScopedSeam<sorn::platform::System> seam(system);
    sorn::CDbgLog log;
    log.configure(true, true, false);
    log.write(kMessage);  // the log file is named and made once, as at start-up
    // The floor's file beside the log file, its name as long: the same folder, the same
    // walk of the path at each open.
    const std::filesystem::path logFile(log.logFilePath());
    const std::string logName = logFile.filename().string();
    const std::string bareFile =
        (logFile.parent_path() / ("bare" + logName.substr(std::min<size_t>(4, logName.size()))))
            .string();
    const sorn::bench::RowDefinition definition{
        "traced line to a log file", "lock + append", 1.15, sorn::bench::Goal::TimeAtMost, 5, 2001};
    for (auto _ : state) {
        sorn::bench::report(state, sorn::bench::measureRow(
                                       definition, [&] { bareAppend(bareLock, bareFile); },
                                       [&] { log.write(kMessage); }));
    }
    ::unsetenv("XDG_STATE_HOME");
}
BENCHMARK(BM_Row_TracedLineToALogFile)->Iterations(1)->UseRealTime();

void BM_Growth_LogFileSize(benchmark::State& state) {
    const sorn::bench::ScratchFolder folder("grow-log");
    const std::string bareLock = bareLockPath();
    std::vector<sorn::bench::GrowthStep> steps;
    size_t bytes = size_t{10} << 10;
    for (int step = 0; step < 4; ++step, bytes *= 10) {
        const std::string name = std::to_string(bytes >> 10) + "KiB";
        const std::string ours = folder.file(name + ".log");
        const std::string bare = folder.file(name + "-bare.log");
        sorn::bench::writeWhole(ours, std::string(bytes, 'x'));
        sorn::bench::writeWhole(bare, std::string(bytes, 'x'));
        steps.push_back(
            {std::to_string(bytes >> 10) + " KiB", [bareLock, bare] { bareAppend(bareLock, bare); },
             [ours] {
                 benchmark::DoNotOptimize(sorn::appendLogLine(ours, kLine, sorn::kLogFileLimit));
             }});
    }
    for (auto _ : state) {
        sorn::bench::report(state, sorn::bench::measureGrowth("log file size", "append a line",
                                                              "lock + append", steps, 301));
    }
}
BENCHMARK(BM_Growth_LogFileSize)->Iterations(1)->UseRealTime();

}  // namespace
