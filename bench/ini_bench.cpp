// CIni against the least work its job needs, alternated in one run:
// - ReadString of one key against reading the file and scanning it once for that key's
//   line: at most 2 times it, at 4 KiB, 64 KiB and 1 MiB; the key is the last one of a
//   store of sections of 16 keys, or of a store that is one section;
// - WriteString to a 4 KiB store against writing a temporary file, flushing it, renaming
//   it over the store and flushing the folder: at most 1.5 times it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "store/ini.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kBase = "Software\\Corvane\\Apps\\AppData\\";

// A store of about `bytes` bytes: sections of 16 keys, or one section, of CRLF lines as
// the system writes them.
struct Store {
    explicit Store(size_t bytes, bool oneSection = false) {
        folder = fs::temp_directory_path() /
                 ("sorn_ini_bench_" + std::to_string(::getpid()) + "_" + std::to_string(bytes));
        fs::create_directories(folder);
        path = (folder / "apps.ini").string();
        std::string text;
        int index = 0;
        int k = 0;
        while (text.size() < bytes) {
            if (!oneSection || index == 0) {
                lastSection = kBase + std::string("location_") + std::to_string(index++);
                text += "[" + lastSection + "]\r\n";
                k = 0;
            }
            for (int line = 0; line < 16; ++line, ++k) {
                key = "key" + std::to_string(k);
                value = "value number " + std::to_string(k * 7919);
                text += key + "=" + value + "\r\n";
            }
        }
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::close(fd);
    }
    ~Store() { fs::remove_all(folder); }

    fs::path folder;
    std::string path;
    std::string lastSection;
    std::string key;
    std::string value;
};

// The floor of a read: the file read whole, then one scan for the section and the key line.
std::string readAndScan(const Store& store) {
    int fd = ::open(store.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    ::fstat(fd, &st);
    size_t size = static_cast<size_t>(st.st_size);
    auto data = std::make_unique_for_overwrite<char[]>(size + 1);
    size_t got = 0;
    for (ssize_t n; (n = ::read(fd, data.get() + got, size + 1 - got)) > 0;) {
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    const std::string header = "[" + store.lastSection + "]";
    const std::string line = "\n" + store.key + "=";
    const char* at =
        static_cast<const char*>(::memmem(data.get(), got, header.data(), header.size()));
    if (!at) return {};
    const char* end = data.get() + got;
    at = static_cast<const char*>(
        ::memmem(at, static_cast<size_t>(end - at), line.data(), line.size()));
    if (!at) return {};
    at += line.size();
    const char* stop =
        static_cast<const char*>(std::memchr(at, '\r', static_cast<size_t>(end - at)));
    return std::string(at, stop ? stop : end);
}

// The floor of a write: a temporary file beside the store, written, flushed and renamed,
// then the folder flushed (so that the rename itself survives a power cut).
void bareReplace(const std::string& path, const std::string& content) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    benchmark::DoNotOptimize(::write(fd, content.data(), content.size()));
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), path.c_str());
    const int folder = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(folder);
    ::close(folder);
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void report(benchmark::State& state, double oursSeconds, double floorSeconds, double limit) {
    const double iterations = static_cast<double>(state.iterations());
    const double ratio = oursSeconds / floorSeconds;
    state.counters["ours_us"] = oursSeconds / iterations * 1e6;
    state.counters["floor_us"] = floorSeconds / iterations * 1e6;
    state.counters["ratio"] = ratio;
    char label[64];
    std::snprintf(label, sizeof label, ratio <= limit ? "ratio ok (<= %.1f)" : "RATIO ABOVE %.1f",
                  limit);
    state.SetLabel(label);
}

void BM_ReadStringAgainstReadAndScan(benchmark::State& state) {
    const Store store(static_cast<size_t>(state.range(0)), state.range(1) != 0);
    sorn::CIni probe;
    probe.SetFilePath(store.path.c_str());
    if (probe.ReadString(store.lastSection.c_str(), store.key.c_str()) != store.value ||
        readAndScan(store) != store.value) {
        state.SkipWithError("the store does not read as made");
        return;
    }
    double ours = 0;
    double floor = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(readAndScan(store));
        floor += seconds(Clock::now() - start);

        start = Clock::now();
        sorn::CIni ini;
        ini.SetFilePath(store.path.c_str());
        benchmark::DoNotOptimize(ini.ReadString(store.lastSection.c_str(), store.key.c_str()));
        ours += seconds(Clock::now() - start);
    }
    report(state, ours, floor, 2.0);
}
BENCHMARK(BM_ReadStringAgainstReadAndScan)
    ->ArgNames({"bytes", "one_section"})
    ->ArgsProduct({{4 << 10, 64 << 10, 1 << 20}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_WriteStringAgainstBareReplace(benchmark::State& state) {
    const Store store(4 << 10);
    std::string content;
    {
        int fd = ::open(store.path.c_str(), O_RDONLY);
        char chunk[8192];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
            content.append(chunk, static_cast<size_t>(n));
        }
        ::close(fd);
    }
    const std::string floorPath = (store.folder / "floor.ini").string();
    double ours = 0;
    double floor = 0;
    int round = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        bareReplace(floorPath, content);
        floor += seconds(Clock::now() - start);

        const std::string value = "changed value " + std::to_string(round++ % 2);
        start = Clock::now();
        sorn::CIni ini;
        ini.SetFilePath(store.path.c_str());
        benchmark::DoNotOptimize(ini.WriteString(store.lastSection.c_str(), "key7", value.c_str()));
        ours += seconds(Clock::now() - start);
    }
    report(state, ours, floor, 1.5);
}
BENCHMARK(BM_WriteStringAgainstBareReplace)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
