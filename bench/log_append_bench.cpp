// One traced line appended to a log file, against the bare lock + open + seek + write +
// close sequence done here, alternated in one run: the ratio is the logger's own cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/logger.h"
#include "platform/fake/fake_system.h"
#include "platform/posix/runtime_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kMessage =
    "IniDllInterface::getAppDataString( LPCSTR key, LPCSTR entry, LPSTR buf, int len, LPCSTR "
    "defaultValue) - Entering Function:  key = Sub, entry = name, defaultValue = ";
const std::string kLine = "[Mon Mar 03 07:05:09 2008] " + kMessage + "\r\n";

void bareAppend(const std::string& lock, const std::string& file) {
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ::flock(held, LOCK_EX);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ::lseek(fd, 0, SEEK_END);
    benchmark::DoNotOptimize(::write(fd, kLine.data(), kLine.size()));
    ::close(fd);
    ::close(held);
}

void BM_TracedLineAgainstBareAppend(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path().string() +
                               "/sorn-bench-log-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string bareFile = folder + "/bare.log";
    const std::string bareLock = sorn::platform::posix::runtimeDir("locks") + "/bench-bare.log";

    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);  // the log folder goes there
    sorn::platform::fake::FakeSystem system;
    system.executable = folder + "/host";
    sorn::platform::ScopedSeam<sorn::platform::System> seam(system);
    sorn::CDbgLog log;
    log.configure(true, true, false);

    Clock::duration bare{}, traced{};
    for (auto _ : state) {
        auto start = Clock::now();
        bareAppend(bareLock, bareFile);
        bare += Clock::now() - start;
        start = Clock::now();
        log.write(kMessage);
        traced += Clock::now() - start;
    }
    const double ratio =
        std::chrono::duration<double>(traced).count() / std::chrono::duration<double>(bare).count();
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() /
                                static_cast<double>(state.iterations());
    state.counters["traced_us"] = std::chrono::duration<double, std::micro>(traced).count() /
                                  static_cast<double>(state.iterations());
    state.counters["ratio"] = ratio;  // target <= 1.30
    state.SetLabel(ratio <= 1.3 ? "ratio ok (<= 1.30)" : "RATIO ABOVE 1.30");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TracedLineAgainstBareAppend)->Iterations(20000);

}  // namespace
