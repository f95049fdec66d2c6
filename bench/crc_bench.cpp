// CrcOfFile against a bare sequential read of the same file in the same block size:
// the ratio of their speeds (read time / checksum time) should stay at 0.7 or more.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/crc32_dynamic.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kFileBytes = size_t{256} << 20;

class BigFile {
public:
    BigFile() {
        path_ =
            (fs::temp_directory_path() / ("sorn_crc_bench_" + std::to_string(::getpid()))).string();
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 2654435761u >> 13);
        std::ofstream out(path_, std::ios::binary);
        for (size_t done = 0; done < kFileBytes; done += chunk.size())
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    ~BigFile() { fs::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const BigFile& bigFile() {
    static BigFile file;
    return file;
}

size_t bareRead(const std::string& path) {
    using namespace sorn::platform;
    auto& files = sorn::platform::files();
    FileHandle handle{};
    if (files.open(path, OpenMode::ReadSequential, handle) != kOk) return 0;
    unsigned char block[sorn::net::CCrc32Dynamic::kBlockSize];
    size_t got = 0;
    size_t total = 0;
    while (files.read(handle, block, sizeof block, got) == kOk && got > 0) {
        benchmark::DoNotOptimize(block);
        total += got;
    }
    files.close(handle);
    return total;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_CrcOfFileAgainstBareRead(benchmark::State& state) {
    const std::string& path = bigFile().path();
    bareRead(path);  // warm the page cache
    double readSeconds = 0;
    double crcSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bareRead(path));
        readSeconds += seconds(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        sorn::net::CCrc32Dynamic crc;
        crc.BuildTable();
        uint32_t value = 0;
        benchmark::DoNotOptimize(crc.CrcOfFile(path.c_str(), value));
        benchmark::DoNotOptimize(value);
        crcSeconds += seconds(std::chrono::steady_clock::now() - start);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["read_MiBps"] = 256.0 * iterations / readSeconds;
    state.counters["crc_MiBps"] = 256.0 * iterations / crcSeconds;
    state.counters["speed_ratio"] = readSeconds / crcSeconds;  // need >= 0.70
    state.SetLabel(readSeconds / crcSeconds >= 0.7 ? "ratio ok (>= 0.70)" : "RATIO BELOW 0.70");
}
BENCHMARK(BM_CrcOfFileAgainstBareRead)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace
