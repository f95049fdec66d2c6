// The checksum of the Windows build against a bare read of the same 256 MiB file in the same
// 4 KiB blocks, through the Win32 file backend, printed as a ratio of speeds (goal >= 0.7):
// CrcOfFile with the kernel this processor is given, then the same read loop with each
// kernel it can run. Google Benchmark is not cross-built, so this program times the rounds.
#include <cstdio>

#include "bench/crc_file.h"
#include "net/crc32_kernel.h"

namespace {

constexpr int kRounds = 8;

// The goal holds for CrcOfFile; the other lines show what each kernel would give.
void print(const char* what, const sorn::bench::CrcFileTimes& times, bool judged) {
    const double mebibytes = 256.0 * kRounds;
    const double ratio = times.ratio();
    const char* verdict = !judged                               ? ""
                          : ratio >= sorn::bench::kCrcRatioGoal ? " (ok, goal 0.70)"
                                                                : " (BELOW the goal 0.70)";
    std::printf("crc of file, %s: read %.0f MiB/s, crc %.0f MiB/s, speed ratio %.2f%s\n", what,
                mebibytes / times.readSeconds, mebibytes / times.crcSeconds, ratio, verdict);
}

}  // namespace

int main() {
    using sorn::net::Crc32Path;
    const sorn::bench::CrcFile file;
    sorn::bench::CrcFileTimes warmUp;  // the cache and the processor settle in a round
    sorn::bench::timeOneRound(file.path(), warmUp);
    sorn::bench::CrcFileTimes chosen;
    for (int round = 0; round < kRounds; ++round) sorn::bench::timeOneRound(file.path(), chosen);
    const std::string label =
        std::string("CrcOfFile (") + sorn::net::crc32PathName(sorn::net::crc32ChosenPath()) + ")";
    print(label.c_str(), chosen, true);
    for (Crc32Path kernel : sorn::net::kCrc32Paths) {
        if (!sorn::net::crc32PathAvailable(kernel)) continue;
        sorn::bench::CrcFileTimes times;
        for (int round = 0; round < kRounds; ++round)
            sorn::bench::timeOneRound(file.path(), times, [kernel](const std::string& path) {
                return sorn::bench::checksumWith(kernel, path);
            });
        print(sorn::net::crc32PathName(kernel), times, false);
    }
    return 0;
}
