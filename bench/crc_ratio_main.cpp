// The checksum of the Windows build against a bare read of the same files in the same 4 KiB
// blocks, through the Win32 file backend, as a ratio of speeds (goal >= 0.85): CrcOfFile with
// the kernel this processor is given, then the same read loop with each kernel it can run.
// Google Benchmark is not cross-built, so this program times the rounds itself.
#include <cstdio>

#include "bench/crc_file.h"
#include "net/crc32_kernel.h"

int main() {
    using sorn::net::Crc32Path;
    const sorn::bench::CrcFiles files;
    const sorn::bench::RowResult chosen = sorn::bench::crcRow(files);
    std::printf("%s\n", sorn::bench::rowLine(chosen).c_str());
    const double kernelUs = sorn::bench::kernelUsPerFile();
    std::printf("the kernel alone: %.1f us a file in memory; the ratio this machine allows: %.2f\n",
                kernelUs, chosen.floorUs / (chosen.floorUs + kernelUs));
    for (Crc32Path kernel : sorn::net::kCrc32Paths) {
        if (!sorn::net::crc32PathAvailable(kernel)) continue;
        const sorn::bench::RowResult row = sorn::bench::crcRow(
            files, std::string("read loop with ") + sorn::net::crc32PathName(kernel),
            [kernel](const std::string& path) { return sorn::bench::checksumWith(kernel, path); });
        std::printf("%s\n", sorn::bench::rowLine(row).c_str());  // what each kernel would give
    }
    return 0;
}
