#pragma once
// The checksum of a file against a bare sequential read of it in the same block size, shared
// by the benchmark of the POSIX build and the ratio program run under Wine.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_table.h"
#include "bench/samples.h"
#include "net/crc32_dynamic.h"
#include "net/crc32_kernel.h"
#include "platform/files.h"

namespace sorn::bench {

// The files the checksum reads in turn: together larger than any processor cache, so that
// each is read from memory as a downloaded file would be, and each small enough that a
// sample takes about a millisecond, which a busy machine seldom interrupts.
inline constexpr size_t kCrcFileBytes = size_t{4} << 20;
inline constexpr int kCrcFileCount = 64;
// The speed of the checksum over the speed of the bare read must stay at this or above.
inline constexpr double kCrcRatioGoal = 0.85;

// kCrcFileCount files of kCrcFileBytes pseudo-random bytes in the temporary folder, removed
// at the end.
class CrcFiles {
public:
    CrcFiles() {
        namespace fs = std::filesystem;
        std::random_device seed;
        const std::string stem =
            (fs::temp_directory_path() / ("sorn_crc_bench_" + std::to_string(seed()))).string();
        std::vector<char> chunk(1 << 20);
        for (int f = 0; f < kCrcFileCount; ++f) {
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = static_cast<char>((i + static_cast<size_t>(f)) * 2654435761u >> 13);
            paths_.push_back(stem + "_" + std::to_string(f));
            std::ofstream out(paths_.back(), std::ios::binary);
            for (size_t done = 0; done < kCrcFileBytes; done += chunk.size())
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    ~CrcFiles() {
        std::error_code ignored;
        for (const std::string& path : paths_) std::filesystem::remove(path, ignored);
    }
    CrcFiles(const CrcFiles&) = delete;
    CrcFiles& operator=(const CrcFiles&) = delete;
    // The files in turn, from `start` on.
    const std::string& next(int& turn) const {
        return paths_[static_cast<size_t>(turn++ % kCrcFileCount)];
    }

private:
    std::vector<std::string> paths_;
};

// Reads the file through the backend as the checksum does, into a block on a cache line (where
// the system copies fastest), and touches each block.
inline size_t bareRead(const std::string& path) {
    auto& files = platform::files();
    platform::FileHandle handle{};
    if (files.open(path, platform::OpenMode::ReadSequential, handle) != platform::kOk) return 0;
    alignas(64) unsigned char block[net::CCrc32Dynamic::kBlockSize];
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
    alignas(64) unsigned char block[net::CCrc32Dynamic::kBlockSize];
    size_t got = 0;
    uint32_t reg = 0xFFFFFFFFu;
    while (files.read(handle, block, sizeof block, got) == platform::kOk && got > 0)
        reg = net::crc32AdvanceWith(kernel, reg, block, got);
    files.close(handle);
    return ~reg;
}

// CrcOfFile (or its read loop with `checksumOf`) against the bare read, each sample one
// whole file; the two read different files of the set, so neither finds the other's bytes
// in a cache.
template <class Checksum>
RowResult crcRow(const CrcFiles& files, const std::string& work, Checksum checksumOf,
                 double (*clockUs)() = nullptr, int samples = 64) {
    for (int turn = 0; turn < kCrcFileCount;) bareRead(files.next(turn));  // the page cache
    int floorTurn = 0;
    int ourTurn = kCrcFileCount / 2;
    RowDefinition definition{work, "bare read in the same 4 KiB blocks", kCrcRatioGoal,
                             Goal::SpeedAtLeast};
    definition.samples = samples;
    definition.clockUs = clockUs;
    return measureRow(
        definition, [&] { bareRead(files.next(floorTurn)); },
        [&] {
            volatile uint32_t value = checksumOf(files.next(ourTurn));
            (void)value;
        });
}

// The microseconds the chosen kernel takes over a file's worth of bytes already in the cache,
// in runs of 128 KiB: what the checksum adds to the bare read at the least, since it cannot
// overlap the system's copy of each block.
inline double kernelUsPerFile(double (*clockUs)() = nullptr) {
    constexpr size_t kRun = size_t{128} << 10;
    static const std::vector<unsigned char> run = [] {
        std::vector<unsigned char> bytes(kRun);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        return bytes;
    }();
    const auto overFile = [] {
        uint32_t reg = 0xFFFFFFFFu;
        for (size_t done = 0; done < kCrcFileBytes; done += kRun)
            reg = net::crc32Advance(reg, run.data(), kRun);
        volatile uint32_t value = reg;
        (void)value;
    };
    std::vector<double> samples;
    for (int i = 0; i < 31; ++i) samples.push_back(timedUs(overFile, clockUs));
    return median(samples);
}

inline RowResult crcRow(const CrcFiles& files, double (*clockUs)() = nullptr) {
    return crcRow(files,
                  std::string("CrcOfFile (") + net::crc32PathName(net::crc32ChosenPath()) + ")",
                  checksum, clockUs);
}

}  // namespace sorn::bench
