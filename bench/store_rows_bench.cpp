// The store's rows of the ratio table and its growth rows, each against its floor:
// - read a key of a 4 KiB and of a 64 KiB store: open + read + scan (goal <= 1.2);
// - write a key of a 4 KiB store: temporary + fsync + rename + folder fsync (goal <= 1.1);
// - write a key with 20,000 other files in the store's folder, against the same write in a
//   folder of none (goal <= 1.3);
// - growth in the store's size, the count of keys listed, a value's length (against a floor
//   that copies the value out too, as every read of it must) and the count of files in the
//   store's folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/ratio_table.h"
#include "bench/row_report.h"
#include "store/ini.h"

namespace {

using sorn::bench::GrowthStep;
using sorn::bench::RowDefinition;
using sorn::bench::ScratchFolder;

constexpr const char* kBase = "Software\\Corvane\\Apps\\AppData\\";

// A store of about `bytes` bytes in sections of 16 keys, CRLF lines as the system writes
// them; its last section and key are the ones read.
struct StoreText {
    explicit StoreText(size_t bytes) {
        for (int index = 0; text.size() < bytes; ++index) {
            section = kBase + std::string("location_") + std::to_string(index);
            text += "[" + section + "]\r\n";
            for (int k = 0; k < 16; ++k) {
                key = "key" + std::to_string(k);
                text += key + "=value number " + std::to_string(k * 7919) + "\r\n";
            }
        }
    }
    std::string text;
    std::string section;
    std::string key;
};

// The floor of reading a value: open, read whole, find the section header and then the key's
// line, and copy the value up to its line end out of the bytes read, as a caller gets it.
std::string readScanAndCopy(const std::string& path, std::string_view section,
                            std::string_view key) {
    return std::string(sorn::bench::FloorRead(path).value(section, key));
}

std::string readString(const std::string& path, const std::string& section,
                       const std::string& key) {
    sorn::CIni ini;
    ini.SetFilePath(path.c_str());
    return ini.ReadString(section.c_str(), key.c_str());
}

void BM_Row_ReadAKey(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const ScratchFolder folder("read");
    const StoreText store(bytes);
    const std::string path = folder.file("apps.ini");
    sorn::bench::writeWhole(path, store.text);
    sorn::CIni ini;
    ini.SetFilePath(path.c_str());
    const std::string header = "[" + store.section + "]";
    const std::string line = "\n" + store.key + "=";
    const RowDefinition definition{"read a key, " + std::to_string(bytes >> 10) + " KiB store",
                                   "open + read + scan",
                                   1.2,
                                   sorn::bench::Goal::TimeAtMost,
                                   5,
                                   301};
    for (auto _ : state) {
        sorn::bench::report(
            state,
            sorn::bench::measureRow(
                definition,
                [&] { benchmark::DoNotOptimize(sorn::bench::readAndScan(path, header, line)); },
                [&] {
                    benchmark::DoNotOptimize(
                        ini.ReadString(store.section.c_str(), store.key.c_str()));
                }));
    }
}
BENCHMARK(BM_Row_ReadAKey)->Arg(4 << 10)->Arg(64 << 10)->Iterations(1)->UseRealTime();

// The same write of a key of a 4 KiB store, alternating between two values of one length so
// that every write replaces the file with as many bytes. The first write is made here: the
// one look for dead writers' temporaries that a process makes in a folder is not a sample.
class KeyWrites {
public:
    explicit KeyWrites(const std::string& path) : path_(path), store_(4 << 10) {
        sorn::bench::writeWhole(path_, store_.text);
        ini_.SetFilePath(path_.c_str());
        write();
        written_ = sorn::bench::readWhole(path_);
    }
    void write() {
        const std::string value = "changed value " + std::to_string(round_++ % 2);
        benchmark::DoNotOptimize(
            ini_.WriteString(store_.section.c_str(), store_.key.c_str(), value.c_str()));
    }
    // What a write leaves in the file: the floor writes as much.
    const std::string& text() const { return written_; }

private:
    std::string path_;
    StoreText store_;
    sorn::CIni ini_;
    int round_ = 0;
    std::string written_;
};

void BM_Row_WriteAKey(benchmark::State& state) {
    const ScratchFolder folder("write");
    KeyWrites writes(folder.file("apps.ini"));
    const std::string floorPath = folder.file("floor.ini");
    sorn::bench::bareReplace(floorPath, writes.text());  // each sample replaces a file
    const RowDefinition definition{"write a key, 4 KiB store",
                                   "temporary + fsync + rename + folder fsync",
                                   1.1,
                                   sorn::bench::Goal::TimeAtMost,
                                   5,
                                   161};
    for (auto _ : state) {
        sorn::bench::report(
            state, sorn::bench::measureRow(
                       definition, [&] { sorn::bench::bareReplace(floorPath, writes.text()); },
                       [&] { writes.write(); }));
    }
}
BENCHMARK(BM_Row_WriteAKey)->Iterations(1)->UseRealTime();

void BM_Row_WriteAKeyInACrowdedFolder(benchmark::State& state) {
    const ScratchFolder empty("write-alone");
    const ScratchFolder crowded("write-crowded");
    crowded.crowd(20000);
    KeyWrites alone(empty.file("apps.ini"));
    KeyWrites among(crowded.file("apps.ini"));
    const RowDefinition definition{"write a key with 20,000 other files in the store folder",
                                   "the same write in a folder of none",
                                   1.3,
                                   sorn::bench::Goal::TimeAtMost,
                                   5,
                                   161};
    for (auto _ : state) {
        sorn::bench::report(state, sorn::bench::measureRow(
                                       definition, [&] { alone.write(); }, [&] { among.write(); }));
    }
}
BENCHMARK(BM_Row_WriteAKeyInACrowdedFolder)->Iterations(1)->UseRealTime();

void BM_Growth_StoreSize(benchmark::State& state) {
    const ScratchFolder folder("grow-store");
    std::vector<StoreText> stores;
    std::vector<std::string> paths;
    for (size_t bytes :
         {size_t{4} << 10, size_t{40} << 10, size_t{400} << 10, size_t{4000} << 10}) {
        stores.emplace_back(bytes);
        paths.push_back(folder.file("apps-" + std::to_string(bytes) + ".ini"));
        sorn::bench::writeWhole(paths.back(), stores.back().text);
    }
    std::vector<GrowthStep> steps;
    for (size_t i = 0; i < stores.size(); ++i) {
        const StoreText& store = stores[i];
        const std::string& path = paths[i];
        steps.push_back({std::to_string(store.text.size() >> 10) + " KiB",
                         [&store, &path] {
                             benchmark::DoNotOptimize(sorn::bench::readAndScan(
                                 path, "[" + store.section + "]", "\n" + store.key + "="));
                         },
                         [&store, &path] {
                             benchmark::DoNotOptimize(readString(path, store.section, store.key));
                         }});
    }
    for (auto _ : state) {
        sorn::bench::report(state, sorn::bench::measureGrowth("store size", "read a key",
                                                              "open + read + scan", steps, 31));
    }
}
BENCHMARK(BM_Growth_StoreSize)->Iterations(1)->UseRealTime();

void BM_Growth_KeyCount(benchmark::State& state) {
    const ScratchFolder folder("grow-keys");
    const std::string section = kBase + std::string("Many");
    std::vector<std::string> paths;
    std::vector<GrowthStep> steps;
    for (int count : {100, 1000, 10000, 100000}) {
        std::string text = "[" + section + "]\r\n";
        for (int i = 0; i < count; ++i) text += "key_" + std::to_string(i) + "=value\r\n";
        paths.push_back(folder.file("apps-" + std::to_string(count) + ".ini"));
        sorn::bench::writeWhole(paths.back(), text);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        steps.push_back(
            {std::to_string(100 * static_cast<int>(std::pow(10, i))) + " keys",
             [&path] { benchmark::DoNotOptimize(sorn::bench::readAndScan(path, {}, "=")); },
             [&path, &section] {
                 sorn::CIni ini;
                 ini.SetFilePath(path.c_str());
                 std::vector<char> names(ini.ReadKeyNames(section.c_str(), nullptr, 0) + 1);
                 benchmark::DoNotOptimize(ini.ReadKeyNames(section.c_str(), names.data(),
                                                           static_cast<uint32_t>(names.size())));
             }});
    }
    for (auto _ : state) {
        sorn::bench::report(state,
                            sorn::bench::measureGrowth("key count", "list the key names",
                                                       "open + read + scan for '='", steps, 15));
    }
}
BENCHMARK(BM_Growth_KeyCount)->Iterations(1)->UseRealTime();

void BM_Growth_ValueLength(benchmark::State& state) {
    const ScratchFolder folder("grow-value");
    const std::string section = kBase + std::string("Big");
    std::vector<std::string> paths;
    std::vector<GrowthStep> steps;
    for (size_t length :
         {size_t{1} << 10, size_t{10} << 10, size_t{100} << 10, size_t{1000} << 10}) {
        paths.push_back(folder.file("apps-" + std::to_string(length) + ".ini"));
        sorn::bench::writeWhole(paths.back(),
                                "[" + section + "]\r\nk=" + std::string(length, 'v') + "\r\n");
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        steps.push_back(
            {std::to_string(static_cast<int>(std::pow(10, i))) + " KiB",
             [&path, &section] {
                 benchmark::DoNotOptimize(readScanAndCopy(path, "[" + section + "]", "\nk="));
             },
             [&path, &section] { benchmark::DoNotOptimize(readString(path, section, "k")); }});
    }
    for (auto _ : state) {
        sorn::bench::report(state,
                            sorn::bench::measureGrowth("value length", "read the value",
                                                       "open + read + scan + copy out", steps, 31));
    }
}
BENCHMARK(BM_Growth_ValueLength)->Iterations(1)->UseRealTime();

void BM_Growth_FilesInTheFolder(benchmark::State& state) {
    std::vector<std::unique_ptr<ScratchFolder>> folders;
    std::vector<std::unique_ptr<KeyWrites>> writes;
    std::vector<GrowthStep> steps;
    int count = 20;
    for (int step = 0; step < 4; ++step, count *= 10) {
        folders.push_back(std::make_unique<ScratchFolder>("grow-files-" + std::to_string(count)));
        folders.back()->crowd(count);
        writes.push_back(std::make_unique<KeyWrites>(folders.back()->file("apps.ini")));
        KeyWrites& write = *writes.back();
        const std::string floorPath = folders.back()->file("floor.ini");
        sorn::bench::bareReplace(floorPath, write.text());
        steps.push_back({std::to_string(count) + " files",
                         [&write, floorPath] { sorn::bench::bareReplace(floorPath, write.text()); },
                         [&write] { write.write(); }});
    }
    for (auto _ : state) {
        sorn::bench::report(state, sorn::bench::measureGrowth(
                                       "files in the store folder", "write a key",
                                       "temporary + fsync + rename + folder fsync", steps, 101));
    }
}
BENCHMARK(BM_Growth_FilesInTheFolder)->Iterations(1)->UseRealTime();

}  // namespace
