// CrcOfFile against a bare sequential read of the same files in the same block size (the
// ratio of their speeds should stay at 0.85 or more), and each CRC-32 path in memory against
// ISA-L's, the speed the checksum of this build is held to.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/crc_file.h"
#include "bench/row_report.h"
#include "bench/thread_clock.h"
#include "net/crc32_kernel.h"

#ifdef SORN_HAVE_ISAL
#include <immintrin.h>
#include <isa-l/crc.h>
#endif

namespace {

#ifdef SORN_HAVE_ISAL
// ISA-L's wide kernels return with the upper vector halves in use, which slows the plain
// SSE code that runs next on some processors; clear them as a compiled caller would.
__attribute__((target("avx"))) void clearUpperHalves() {
    _mm256_zeroupper();
}

uint32_t isalAdvance(uint32_t value, const unsigned char* data, size_t length) {
    value = crc32_gzip_refl(value, data, length);
    if (__builtin_cpu_supports("avx")) clearUpperHalves();
    return value;
}
#endif

using sorn::net::Crc32Path;

#ifdef SORN_HAVE_ISAL
// The same read loop as CrcOfFile with ISA-L's kernel.
uint32_t isalChecksum(const std::string& path) {
    auto& files = sorn::platform::files();
    sorn::platform::FileHandle handle{};
    if (files.open(path, sorn::platform::OpenMode::ReadSequential, handle) != sorn::platform::kOk)
        return 0;
    alignas(64) unsigned char block[sorn::net::CCrc32Dynamic::kBlockSize];
    size_t got = 0;
    uint32_t value = 0;
    while (files.read(handle, block, sizeof block, got) == sorn::platform::kOk && got > 0)
        value = isalAdvance(value, block, got);
    files.close(handle);
    return value;
}
#endif

const sorn::bench::CrcFiles& crcFiles() {
    static const sorn::bench::CrcFiles files;
    return files;
}

void BM_Row_CrcOfFileAgainstBareRead(benchmark::State& state) {
    for (auto _ : state) {
        const sorn::bench::RowResult row =
            sorn::bench::crcRow(crcFiles(), sorn::bench::threadCpuUs);
        sorn::bench::report(state, row);
        // The ratio this machine allows: the floor plus the kernel's own time in memory.
        const double kernelUs = sorn::bench::kernelUsPerFile(sorn::bench::threadCpuUs);
        state.counters["kernel_us"] = kernelUs;
        state.counters["ceiling"] = row.floorUs / (row.floorUs + kernelUs);
    }
}
BENCHMARK(BM_Row_CrcOfFileAgainstBareRead)->Iterations(1)->UseRealTime();

#ifdef SORN_HAVE_ISAL
// ISA-L's kernel in the same read loop: how near the checksum of this build is to it.
void BM_CrcOfFileWithIsalAgainstBareRead(benchmark::State& state) {
    for (auto _ : state) {
        const sorn::bench::RowResult row =
            sorn::bench::crcRow(crcFiles(), "the same read loop with ISA-L's kernel", isalChecksum,
                                sorn::bench::threadCpuUs);
        state.counters["ratio"] = row.ratio;
        state.counters["ratio_low"] = row.lowest;
        state.counters["ratio_high"] = row.highest;
    }
}
BENCHMARK(BM_CrcOfFileWithIsalAgainstBareRead)->Iterations(1)->UseRealTime();
#endif

// 1 MiB in 4 KiB blocks, as the checksum reads a file; ISA-L (when built with it) over the
// same blocks in the same run is the floor: vs_isal above 1 is faster than ISA-L.
void BM_CrcPathInMemory(benchmark::State& state) {
    const auto path = static_cast<Crc32Path>(state.range(0));
    if (!sorn::net::crc32PathAvailable(path)) {
        state.SkipWithError("this processor does not run the path");
        return;
    }
    std::vector<unsigned char> buffer(1 << 20);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    constexpr size_t kBlock = sorn::net::CCrc32Dynamic::kBlockSize;
    using Clock = std::chrono::steady_clock;
    double ours = 0;
    [[maybe_unused]] double isal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        uint32_t reg = 0xFFFFFFFFu;
        for (size_t at = 0; at < buffer.size(); at += kBlock)
            reg = sorn::net::crc32AdvanceWith(path, reg, buffer.data() + at, kBlock);
        benchmark::DoNotOptimize(reg);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
#ifdef SORN_HAVE_ISAL
        start = Clock::now();
        uint32_t value = 0;
        for (size_t at = 0; at < buffer.size(); at += kBlock)
            value = isalAdvance(value, buffer.data() + at, kBlock);
        benchmark::DoNotOptimize(value);
        isal += std::chrono::duration<double>(Clock::now() - start).count();
#endif
    }
    const double mebibytes = static_cast<double>(state.iterations());
    state.counters["MiBps"] = mebibytes / ours;
#ifdef SORN_HAVE_ISAL
    state.counters["vs_isal"] = isal / ours;
#endif
    state.SetLabel(sorn::net::crc32PathName(path));
}
BENCHMARK(BM_CrcPathInMemory)
    ->Arg(static_cast<int>(Crc32Path::Sliced))
    ->Arg(static_cast<int>(Crc32Path::Clmul128))
    ->Arg(static_cast<int>(Crc32Path::Clmul256))
    ->Arg(static_cast<int>(Crc32Path::Clmul512))
    ->UseRealTime();

}  // namespace
