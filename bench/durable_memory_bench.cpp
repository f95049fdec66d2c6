// Peak memory of a write to a 100 MiB store, as multiples of the store's size, each in a
// child process of its own whose peak is reset at its start:
// - floor: one whole read of the store (the buffer any rewrite starts from);
// - replace: that read, then one atomic replacement with the bytes read;
// - store write: one key set through the profile functions (goal: at most 1.5 x the store).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/process_memory.h"
#include "platform/posix/durable.h"
#include "platform/profile_file.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kStoreBytes = size_t{100} << 20;

// The peak resident memory `work` adds, in bytes, measured in a child; -1 when it cannot be
// measured.
long peakOf(const std::function<bool()>& work) {
    const long kib = sorn::bench::measuredInChild([&] { return sorn::bench::peakDuringKiB(work); });
    return kib < 0 ? -1 : kib * 1024;
}

void BM_PeakMemoryOfA100MiBStoreWrite(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("sorn_durable_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "apps.ini").string();
    {
        std::ofstream out(path, std::ios::binary);
        const std::string line = "key=value of a store line of some length\r\n";
        out << "[Software\\Corvane\\Apps\\AppData\\Big]\r\n";
        for (size_t size = 0; size < kStoreBytes; size += line.size()) out << line;
    }
    const double size = static_cast<double>(fs::file_size(path));
    const auto readStore = [&](sorn::platform::posix::FileBytes& bytes) {
        int error = 0;
        return sorn::platform::posix::readWholeFile(path, bytes, error) ==
               sorn::platform::posix::ReadOutcome::Read;
    };
    long floor = 0, replace = 0, write = 0;
    for (auto _ : state) {
        floor = peakOf([&] {
            sorn::platform::posix::FileBytes bytes;
            return readStore(bytes);
        });
        replace = peakOf([&] {
            sorn::platform::posix::FileBytes bytes;
            return readStore(bytes) && sorn::platform::posix::replaceFile(path, bytes.view()) == 0;
        });
        write = peakOf([&] {
            return sorn::platform::profileFile().writeString(
                "Software\\Corvane\\Apps\\AppData\\Big", "added", "1", path.c_str());
        });
    }
    state.counters["floor_x_store"] = static_cast<double>(floor) / size;
    state.counters["replace_x_store"] = static_cast<double>(replace) / size;
    state.counters["store_write_x_store"] = static_cast<double>(write) / size;
    state.counters["store_write_x_floor"] = static_cast<double>(write) / static_cast<double>(floor);
    fs::remove_all(folder);
}
BENCHMARK(BM_PeakMemoryOfA100MiBStoreWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
