// The checksum of the Windows build against a bare read of the same 256 MiB file in the same
// 4 KiB blocks, through the Win32 file backend, printed as a ratio of speeds (goal >= 0.7).
// Google Benchmark is not cross-built, so this program times the rounds itself.
#include <cstdio>

#include "bench/crc_file.h"
#include "net/crc32_kernel.h"

int main() {
    const sorn::bench::CrcFile file;
    sorn::bench::bareRead(file.path());  // warm the cache
    sorn::bench::CrcFileTimes times;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) sorn::bench::timeOneRound(file.path(), times);
    const double mebibytes = 256.0 * kRounds;
    const double ratio = times.ratio();
    std::printf("crc of file: path %s, read %.0f MiB/s, crc %.0f MiB/s, speed ratio %.2f (%s)\n",
                sorn::net::crc32PathName(sorn::net::crc32ChosenPath()),
                mebibytes / times.readSeconds, mebibytes / times.crcSeconds, ratio,
                ratio >= sorn::bench::kCrcRatioGoal ? "ok, goal 0.70" : "BELOW the goal 0.70");
    return 0;
}
