// Downloads of 256 MiB from a loopback server: DownloadFileFromUrl against `curl -o` of the
// same URL followed by a flush of the file, the least a download that survives a power cut
// does (at most 1.1 times its time), DownloadFileFromUrlEx with its checksum (at most 1.25
// times), and the peak memory a download adds to an idle process (at most 16 MiB). The
// ratios to `curl -o` alone are shown beside them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/process_memory.h"
#include "sorn/net.h"
#include "support/loopback_server.h"

namespace {

constexpr size_t kBytes = size_t{256} << 20;

sorn::test::LoopbackServer& server() {
    static sorn::test::LoopbackServer instance;
    return instance;
}

std::string bigUrl() {
    return server().url("/big?bytes=" + std::to_string(kBytes));
}

std::string scratchPath(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && tmp[0] ? tmp : "/tmp") + "/sorn_download_bench_" +
           std::to_string(::getpid()) + "_" + name;
}

// Flushes the file at `path` to the disk; false when it cannot.
bool flushed(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::fsync(fd) == 0;
    ::close(fd);
    return done;
}

template <class Work>
double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DownloadAgainstCurl(benchmark::State& state) {
    const std::string url = bigUrl();
    const std::string curlFile = scratchPath("curl");
    const std::string ourFile = scratchPath("plain");
    const std::string exFile = scratchPath("ex");
    const std::string command = "curl -s -o '" + curlFile + "' '" + url + "'";
    double curlSeconds = 0, flushSeconds = 0, plainSeconds = 0, exSeconds = 0;
    bool ok = std::system(command.c_str()) == 0;  // warm up server and page cache
    for (auto _ : state) {
        std::remove(curlFile.c_str());
        std::remove(ourFile.c_str());
        std::remove(exFile.c_str());
        curlSeconds += secondsOf([&] { ok = std::system(command.c_str()) == 0 && ok; });
        flushSeconds += secondsOf([&] { ok = flushed(curlFile) && ok; });
        SORNERROR er;
        plainSeconds +=
            secondsOf([&] { ok = DownloadFileFromUrl(url.c_str(), ourFile.c_str(), &er) && ok; });
        uint32_t size = 0;
        char checksum[11];
        exSeconds += secondsOf([&] {
            ok = DownloadFileFromUrlEx(url.c_str(), exFile.c_str(), &size, checksum, 11, &er) &&
                 size == kBytes && ok;
        });
    }
    std::remove(curlFile.c_str());
    std::remove(ourFile.c_str());
    std::remove(exFile.c_str());
    if (!ok) state.SkipWithError("a download failed");
    const double floorSeconds = curlSeconds + flushSeconds;
    state.counters["curl_s"] = curlSeconds / static_cast<double>(state.iterations());
    state.counters["flush_s"] = flushSeconds / static_cast<double>(state.iterations());
    state.counters["plain_to_floor"] = plainSeconds / floorSeconds;  // need <= 1.10
    state.counters["ex_to_floor"] = exSeconds / floorSeconds;        // need <= 1.25
    state.counters["plain_to_curl"] = plainSeconds / curlSeconds;
    state.counters["ex_to_curl"] = exSeconds / curlSeconds;
    const bool within = plainSeconds / floorSeconds <= 1.10 && exSeconds / floorSeconds <= 1.25;
    state.SetLabel(within ? "ratios ok (<= 1.10, <= 1.25)" : "RATIO ABOVE ITS LIMIT");
}
BENCHMARK(BM_DownloadAgainstCurl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// In a child process: the peak resident size during one download, above the size before it.
long peakAboveIdleKiB(const std::string& url, const std::string& path) {
    return sorn::bench::measuredInChild([&] {
        SORNERROR er;
        DownloadFileFromUrl("", "", &er);  // everything on the way is loaded and touched once
        return sorn::bench::peakDuringKiB(
            [&] { return DownloadFileFromUrl(url.c_str(), path.c_str(), &er); });
    });
}

void BM_DownloadPeakMemory(benchmark::State& state) {
    const std::string url = bigUrl();
    const std::string path = scratchPath("memory");
    long worst = 0;
    for (auto _ : state) {
        const long delta = peakAboveIdleKiB(url, path);
        if (delta < 0) state.SkipWithError("download or measurement failed");
        worst = std::max(worst, delta);
    }
    std::remove(path.c_str());
    state.counters["peak_above_idle_MiB"] = static_cast<double>(worst) / 1024.0;  // need <= 16
    state.SetLabel(worst <= 16 * 1024 ? "memory ok (<= 16 MiB)" : "MEMORY ABOVE 16 MiB");
}
BENCHMARK(BM_DownloadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
