#pragma once
// The checksum of a large file against a bare sequential read of it in the same block size,
// shared by the benchmark of the POSIX build and the ratio program run under Wine.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/crc32_dynamic.h"
#include "net/crc32_kernel.h"
#include "platform/files.h"

namespace sorn::bench {

inline constexpr size_t kCrcFileBytes = size_t{256} << 20;
// The speed of the checksum over the speed of the bare read must stay at this or above.
inline constexpr double kCrcRatioGoal = 0.7;

// A file of kCrcFileBytes pseudo-random bytes in the temporary folder, removed at the end.
class CrcFile {
public:
    CrcFile() {
        namespace fs = std::filesystem;
        std::random_device seed;
        path_ = (fs::temp_directory_path() / ("sorn_crc_bench_" + std::to_string(seed()))).string();
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 2654435761u >> 13);
        std::ofstream out(path_, std::ios::binary);
        for (size_t done = 0; done < kCrcFileBytes; done += chunk.size())
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    ~CrcFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    CrcFile(const CrcFile&) = delete;
    CrcFile& operator=(const CrcFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads the file through the backend as the checksum does, and touches each block.
inline size_t bareRead(const std::string& path) {
    auto& files = platform::files();
    platform::FileHandle handle{};
    if (files.open(path, platform::OpenMode::ReadSequential, handle) != platform::kOk) return 0;
    unsigned char block[net::CCrc32Dynamic::kBlockSize];
    volatile unsigned char sink = 0;
    size_t got = 0;
    size_t total = 0;
    while (files.read(handle, block, sizeof block, got) == platform::kOk && got > 0) {
        sink = sink ^ block[got - 1];
        total += got;
    }
    files.close(handle);
    return total;
}

inline uint32_t checksum(const std::string& path) {
    net::CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 0;
    crc.CrcOfFile(path.c_str(), value);
    crc.FreeTable();
    return value;
}

// CrcOfFile's read loop with the kernel path `kernel` in place of the chosen one.
inline uint32_t checksumWith(net::Crc32Path kernel, const std::string& path) {
    auto& files = platform::files();
    platform::FileHandle handle{};
    if (files.open(path, platform::OpenMode::ReadSequential, handle) != platform::kOk) return 0;
    unsigned char block[net::CCrc32Dynamic::kBlockSize];
    size_t got = 0;
    uint32_t reg = 0xFFFFFFFFu;
    while (files.read(handle, block, sizeof block, got) == platform::kOk && got > 0)
        reg = net::crc32AdvanceWith(kernel, reg, block, got);
    files.close(handle);
    return ~reg;
}

struct CrcFileTimes {
    double readSeconds = 0;
    double crcSeconds = 0;
    double ratio() const { return crcSeconds > 0 ? readSeconds / crcSeconds : 0; }
};

// One bare read and one checksum of the file (CrcOfFile, or the loop with `kernel`),
// alternating so both see the same cache.
template <class Checksum>
void timeOneRound(const std::string& path, CrcFileTimes& times, Checksum checksumOf) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    bareRead(path);
    times.readSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    volatile uint32_t value = checksumOf(path);
    (void)value;
    times.crcSeconds += std::chrono::duration<double>(Clock::now() - start).count();
}

inline void timeOneRound(const std::string& path, CrcFileTimes& times) {
    timeOneRound(path, times, checksum);
}

}  // namespace sorn::bench
