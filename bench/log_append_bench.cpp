// One traced line appended to a log file, against the bare lock + open + write +
// close sequence done here: the ratio is the cost of the logger's own work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/logger.h"
#include "platform/fake/fake_system.h"
#include "platform/posix/runtime_dir.h"

namespace {

const std::string kLine = "[Mon Mar 03 07:05:09 2008] IniDllInterface::getAppDataString( LPCSTR key, "
                          "LPCSTR entry, LPSTR buf, int len, LPCSTR defaultValue) - Entering\r\n";

std::string benchFolder() {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/sorn-bench-log";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void BM_BareLockOpenWriteClose(benchmark::State& state) {
    const std::string folder = benchFolder();
    const std::string file = folder + "/bare.log";
    const std::string lock = sorn::platform::posix::runtimeDir("locks") + "/bare.log";
    for (auto _ : state) {
        const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(held, LOCK_EX);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ::lseek(fd, 0, SEEK_END);
        benchmark::DoNotOptimize(::write(fd, kLine.data(), kLine.size()));
        ::close(fd);
        ::close(held);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BareLockOpenWriteClose);

void BM_TracedLineToLogFile(benchmark::State& state) {
    const std::string folder = benchFolder();
    sorn::platform::fake::FakeSystem system;
    system.executable = folder + "/host";
    sorn::platform::ScopedSeam<sorn::platform::System> seam(system);
    sorn::CDbgLog log;
    log.configure(true, true, false);
    const std::string message = kLine.substr(28, kLine.size() - 30);
    for (auto _ : state) log.write(message);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TracedLineToLogFile);

}  // namespace
