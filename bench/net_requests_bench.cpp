// The side costs of requests, each as a ratio to a floor measured in the same run:
// GetQueryUrlResponse into 16 bytes after a 64 MiB answer against the same after a 1 KiB
// answer (goal <= 2); a traced line to the debugger output with nobody listening against
// tracing off (goal <= 2 us above); the peak memory of a request with a cookie file of one
// 50 MiB line of tabs (goal <= 2 x the file); the memory a 256 MiB answer cut at an early
// zero byte leaves held (goal: a few MiB). The query and cookie rows of the ratio table are
// in net_rows_bench.cpp.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/process_memory.h"
#include "core/app.h"
#include "core/logger.h"
#include "platform/cookie_jar.h"
#include "sorn/net.h"
#include "sorn/tracing.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

using sorn::test::LoopbackServer;

template <class Work>
double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double responseCopySeconds(LoopbackServer& server, size_t answer, int count) {
    uint32_t length = 0;
    SORNERROR er;
    if (!QueryUrl(server.url("/big?bytes=" + std::to_string(answer)).c_str(), &length, &er) ||
        length != answer)
        return -1;
    char buffer[16];
    return secondsOf([&] {
        for (int i = 0; i < count; ++i) {
            GetQueryUrlResponse(buffer, sizeof buffer);
            benchmark::DoNotOptimize(buffer);
        }
    });
}

void BM_ResponseCopyAfterLargeAnswer(benchmark::State& state) {
    static LoopbackServer server;
    constexpr int kCopies = 100000;
    double small = 0, large = 0;
    for (auto _ : state) {
        small += responseCopySeconds(server, 1024, kCopies);
        large += responseCopySeconds(server, size_t{64} << 20, kCopies);
    }
    if (small <= 0 || large <= 0) state.SkipWithError("a query failed");
    const double copies = static_cast<double>(state.iterations()) * kCopies;
    state.counters["after_1KiB_ns"] = small / copies * 1e9;
    state.counters["after_64MiB_ns"] = large / copies * 1e9;
    state.counters["large_to_small"] = large / small;  // goal <= 2
    state.SetLabel(large / small <= 2 ? "ratio ok (<= 2)" : "RATIO ABOVE 2");
}
BENCHMARK(BM_ResponseCopyAfterLargeAnswer)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double traceSeconds(int count) {
    return secondsOf([&] {
        for (int i = 0; i < count; ++i) logMessage("a line of the host's trace");
    });
}

void BM_TraceLineNobodyListening(benchmark::State& state) {
    sorn::test::TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);  // no listener there
    constexpr int kLines = 100000;
    double off = 0, on = 0;
    for (auto _ : state) {
        sorn::logger().configure(false, false, false);
        off += traceSeconds(kLines);
        sorn::logger().configure(true, false, true);
        on += traceSeconds(kLines);
    }
    sorn::logger().configure(false, false, false);
    const double lines = static_cast<double>(state.iterations()) * kLines;
    const double above = (on - off) / lines * 1e6;
    state.counters["off_us"] = off / lines * 1e6;
    state.counters["nobody_listening_us"] = on / lines * 1e6;
    state.counters["above_off_us"] = above;  // goal <= 2
    state.SetLabel(above <= 2 ? "ok (<= 2 us above)" : "MORE THAN 2 us ABOVE");
}
BENCHMARK(BM_TraceLineNobodyListening)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RequestMemoryWithOneHugeCookieLine(benchmark::State& state) {
    static LoopbackServer server;
    sorn::test::TempDir dir;
    const std::string jar = dir.file("cookies.txt");
    constexpr size_t kLine = size_t{50} << 20;
    sorn::test::writeFile(jar, std::string(kLine, '\t') + "\n");
    const std::string url = server.url("/cookie/set?c=own%3D1%3B%20Max-Age%3D86400");
    long worst = 0;
    for (auto _ : state) {
        const long delta = sorn::bench::measuredInChild([&] {
            uint32_t length = 0;
            SORNERROR er;
            QueryUrl(url.c_str(), &length, &er);  // everything on the way loaded once
            sorn::platform::CookieJar::real().setLocation(jar);
            return sorn::bench::peakDuringKiB(
                [&] { return QueryUrl(url.c_str(), &length, &er); });  // reads and merges
        });
        if (delta < 0) state.SkipWithError("request or measurement failed");
        worst = std::max(worst, delta);
    }
    const double ratio = static_cast<double>(worst) * 1024.0 / static_cast<double>(kLine);
    state.counters["peak_above_idle_MiB"] = static_cast<double>(worst) / 1024.0;
    state.counters["peak_to_file"] = ratio;  // goal <= 2
    state.SetLabel(ratio <= 2 ? "memory ok (<= 2 x the file)" : "MEMORY ABOVE 2 x THE FILE");
}
void BM_MemoryKeptAfterACutAnswer(benchmark::State& state) {
    static LoopbackServer server;
    const std::string url = server.url("/zero?at=16&size=" + std::to_string(256 << 20));
    long worst = 0;
    for (auto _ : state) {
        const long delta = sorn::bench::measuredInChild([&] {
            sorn::theApp().m_settings.queryMaxBytes = 512L << 20;
            uint32_t length = 0;
            SORNERROR er;
            QueryUrl(server.url("/body?size=16").c_str(), &length, &er);
            const long idle = sorn::bench::statusKiB("VmRSS");
            const bool done = QueryUrl(url.c_str(), &length, &er) && length == 16;
            return done ? sorn::bench::statusKiB("VmRSS") - idle : -1;
        });
        if (delta < 0) state.SkipWithError("query or measurement failed");
        worst = std::max(worst, delta);
    }
    state.counters["kept_after_MiB"] = static_cast<double>(worst) / 1024.0;  // goal: a few
    state.SetLabel(worst <= 8 * 1024 ? "memory ok (<= 8 MiB kept)" : "MEMORY KEPT ABOVE 8 MiB");
}
BENCHMARK(BM_MemoryKeptAfterACutAnswer)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_RequestMemoryWithOneHugeCookieLine)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
