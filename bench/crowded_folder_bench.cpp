// Writes into a folder of 20,000 other files against the same writes into an empty folder,
// alternated in one run (medians of the rounds): a store key written through CIni, and a
// 64 KiB file replaced durably as a download's temporary is. The cost must not grow with the
// folder: at most 1.3 times the empty folder's.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_folder.h"
#include "bench/row_report.h"
#include "platform/posix/durable.h"
#include "store/ini.h"

namespace {

using sorn::bench::ScratchFolder;

constexpr int kOtherFiles = 20000;
constexpr double kLimit = 1.3;

// A scratch folder holding `others` other files.
class Folder : public ScratchFolder {
public:
    Folder(const std::string& name, int others) : ScratchFolder("crowded-" + name) {
        crowd(others);
    }
};

void BM_WriteKeyIn20000FilesAgainstEmptyFolder(benchmark::State& state) {
    const Folder crowded("store_crowded", kOtherFiles);
    const Folder empty("store_empty", 0);
    const std::string store(4 << 10, 'x');
    const std::string content = "[s]\nfiller=" + store + "\nkey=0\n";
    for (const Folder* folder : {&crowded, &empty}) {
        sorn::platform::posix::replaceFile(folder->file("apps.ini"), content);
    }
    int round = 0;
    const auto writeKey = [&](const Folder& folder) {
        sorn::CIni ini;
        const std::string path = folder.file("apps.ini");
        ini.SetFilePath(path.c_str());
        benchmark::DoNotOptimize(ini.WriteString("s", "key", std::to_string(round++).c_str()));
    };
    sorn::bench::againstFloor(
        state, kLimit, [&] { writeKey(empty); }, [&] { writeKey(crowded); });
}
BENCHMARK(BM_WriteKeyIn20000FilesAgainstEmptyFolder)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_DownloadReplacementIn20000FilesAgainstEmptyFolder(benchmark::State& state) {
    const Folder crowded("download_crowded", kOtherFiles);
    const Folder empty("download_empty", 0);
    const std::string body(64 << 10, 'd');
    const auto replace = [&body](const Folder& folder) {
        benchmark::DoNotOptimize(
            sorn::platform::posix::replaceFile(folder.file("download.bin"), body));
    };
    sorn::bench::againstFloor(
        state, kLimit, [&] { replace(empty); }, [&] { replace(crowded); });
}
BENCHMARK(BM_DownloadReplacementIn20000FilesAgainstEmptyFolder)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
