// GetAppDataString and SetAppDataString against the bare CIni read and write of the same
// value on a store of 100 keys, tracing off: the export frame may add at most 5 % to the
// store operation. Both run interleaved in one loop; the ratio is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/samples.h"
#include "core/app.h"
#include "core/sections.h"
#include "sorn/sorn.h"
#include "store/ini.h"

namespace {

namespace fs = std::filesystem;
constexpr int kKeys = 100;
constexpr double kLimit = 1.05;

class BenchStore {
public:
    BenchStore() {
        folder_ = fs::temp_directory_path() / ("sorn-bench-appdata-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        sorn::theApp().m_iniPath = (folder_ / "apps.ini").string();
        for (int i = 0; i < kKeys; ++i) {
            SetAppDataString("Bench", key(i).c_str(),
                             ("value of key " + std::to_string(i)).c_str());
        }
    }
    ~BenchStore() { fs::remove_all(folder_); }
    static std::string key(int i) { return "key" + std::to_string(i); }

private:
    fs::path folder_;
};

// Times `floor` and `exported` one call each per round, in alternating order, and reports
// the median of each per call and their ratio (medians: a stray slow flush of the disk
// does not decide the result).
template <class Floor, class Exported>
void againstFloor(benchmark::State& state, Floor floor, Exported exported) {
    const BenchStore store;
    const std::string section = sorn::sections::appData("Bench");
    sorn::CIni ini;
    ini.SetFilePath(sorn::theApp().m_iniPath.c_str());
    std::vector<double> floorSamples;
    std::vector<double> exportSamples;
    const auto timed = [](std::vector<double>& samples, auto&& call) {
        samples.push_back(sorn::bench::timedUs(call));
    };
    int round = 0;
    for (auto _ : state) {
        const auto floorCall = [&] { floor(ini, section, round); };
        const auto exportCall = [&] { exported(round); };
        if (round % 2 == 0) {
            timed(floorSamples, floorCall);
            timed(exportSamples, exportCall);
        } else {
            timed(exportSamples, exportCall);
            timed(floorSamples, floorCall);
        }
        ++round;
    }
    const double floorUs = sorn::bench::median(floorSamples);
    const double exportUs = sorn::bench::median(exportSamples);
    const double ratio = exportUs / floorUs;
    state.counters["cini_us"] = floorUs;
    state.counters["export_us"] = exportUs;
    state.counters["ratio"] = ratio;  // need <= 1.05
    state.SetLabel(ratio <= kLimit ? "ratio ok (<= 1.05)" : "RATIO ABOVE 1.05");
}

void BM_GetAppDataStringAgainstCIni(benchmark::State& state) {
    againstFloor(
        state,
        [](const sorn::CIni& ini, const std::string& section, int n) {
            benchmark::DoNotOptimize(
                ini.ReadString(section.c_str(), BenchStore::key(n % kKeys).c_str(), ""));
        },
        [](int n) {
            char buf[64];
            GetAppDataString("Bench", BenchStore::key(n % kKeys).c_str(), buf, sizeof buf, "");
            benchmark::DoNotOptimize(buf);
        });
}
BENCHMARK(BM_GetAppDataStringAgainstCIni)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();

void BM_SetAppDataStringAgainstCIni(benchmark::State& state) {
    // Every write changes its value, so each one replaces the file.
    againstFloor(
        state,
        [](const sorn::CIni& ini, const std::string& section, int n) {
            benchmark::DoNotOptimize(ini.WriteString(section.c_str(),
                                                     BenchStore::key(n % kKeys).c_str(),
                                                     ("floor " + std::to_string(n)).c_str()));
        },
        [](int n) {
            SetAppDataString("Bench", BenchStore::key(n % kKeys).c_str(),
                             ("export " + std::to_string(n)).c_str());
        });
}
BENCHMARK(BM_SetAppDataStringAgainstCIni)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace
