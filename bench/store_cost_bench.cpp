// Store operations whose cost must stay linear in the store, against the least work their
// job needs, timed alternately in one run (medians of the rounds):
// - GetAppDataKeyNames of a 10,000-key section, GetAppDataString of a 1 MiB value, the
//   start-up read of a 4 MiB "logto" value, and DeleteIniAppDataSection of a section present
//   16,000 times in an LF store of long lines, each against reading the same store whole
//   and scanning it once (the delete: and writing the rest anew once): at most 3 times it;
// - SetUserInfo, a record of 14 keys in three sections, against one atomic replacement of
//   the same store: at most 1.5 times it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/row_report.h"
#include "bench/samples.h"
#include "core/app.h"
#include "core/debug_switches.h"
#include "core/sections.h"
#include "platform/posix/durable.h"
#include "sorn/sorn.h"
#include "store/ini.h"

namespace {

namespace fs = std::filesystem;

// A store file in a private folder, which becomes the library's store.
class Store {
public:
    explicit Store(std::string content) : content_(std::move(content)) {
        folder_ = fs::temp_directory_path() / ("sorn-bench-cost-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        path_ = (folder_ / "apps.ini").string();
        sorn::theApp().m_iniPath = path_;
        restore();
    }
    ~Store() { fs::remove_all(folder_); }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& path() const { return path_; }
    const std::string& content() const { return content_; }
    void restore() const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, content_.data(), content_.size()));
        ::close(fd);
    }

private:
    fs::path folder_;
    std::string path_;
    std::string content_;
};

// The floor of a read: the store read whole, then scanned once to its end for `needle`.
size_t readAndScan(const std::string& path, const std::string& needle) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    const size_t size = static_cast<size_t>(st.st_size);
    auto data = std::make_unique_for_overwrite<char[]>(size + 1);
    size_t got = 0;
    for (ssize_t n; (n = ::read(fd, data.get() + got, size + 1 - got)) > 0;) {
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    size_t hits = 0;
    const char* end = data.get() + got;
    for (const char* at = data.get();; ++at, ++hits) {
        at = static_cast<const char*>(
            ::memmem(at, static_cast<size_t>(end - at), needle.data(), needle.size()));
        if (!at) break;
    }
    return hits;
}

constexpr double kLinearLimit = 3.0;

void BM_KeyNamesOf10000KeysAgainstReadAndScan(benchmark::State& state) {
    std::string text = "[" + sorn::sections::appData("Many") + "]\r\n";
    for (int i = 0; i < 10000; ++i) text += "key_" + std::to_string(i) + "=value\r\n";
    const Store store(text);
    // One call with a buffer that holds every name (a host sizes it once by a query).
    std::vector<char> names(static_cast<size_t>(GetAppDataKeyNames("Many", nullptr, 0)) + 1);
    sorn::bench::againstFloor(
        state, kLinearLimit, [&] { benchmark::DoNotOptimize(readAndScan(store.path(), "=")); },
        [&] {
            benchmark::DoNotOptimize(
                GetAppDataKeyNames("Many", names.data(), static_cast<uint32_t>(names.size())));
        });
}
BENCHMARK(BM_KeyNamesOf10000KeysAgainstReadAndScan)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StringOf1MiBAgainstReadAndScan(benchmark::State& state) {
    const std::string value(1 << 20, 'v');
    const Store store("[" + sorn::sections::appData("Big") + "]\r\nk=" + value + "\r\n");
    std::vector<char> buffer(value.size() + 1);
    sorn::bench::againstFloor(
        state, kLinearLimit, [&] { benchmark::DoNotOptimize(readAndScan(store.path(), "\r")); },
        [&] {
            GetAppDataString("Big", "k", buffer.data(), static_cast<int32_t>(buffer.size()), "");
            benchmark::DoNotOptimize(buffer.data());
        });
}
BENCHMARK(BM_StringOf1MiBAgainstReadAndScan)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StartUpReadOf4MiBLogtoAgainstReadAndScan(benchmark::State& state) {
    const std::string debug = sorn::sections::withSuffix(sorn::sections::kDebug);
    const Store store("[" + debug + "]\r\ncachebust=F\r\nlogto=" + std::string(4 << 20, 'x') +
                      "fw\r\n");
    sorn::bench::againstFloor(
        state, kLinearLimit, [&] { benchmark::DoNotOptimize(readAndScan(store.path(), "\r")); },
        [&] {
            // The read of start-up: both switches of the debug section.
            sorn::CIni ini;
            ini.SetFilePath(store.path().c_str());
            benchmark::DoNotOptimize(sorn::readDebugSwitches(ini));
        });
}
BENCHMARK(BM_StartUpReadOf4MiBLogtoAgainstReadAndScan)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_DeleteSectionPresent16000TimesAgainstReadAndScan(benchmark::State& state) {
    const std::string header = "[" + sorn::sections::appDataForDelete("Dup") + "]\n";
    const std::string longLine = "k=" + std::string(200, 'v') + "\n";
    std::string text;
    std::string remaining;  // the store after the delete
    for (int i = 0; i < 16000; ++i) {
        const std::string other = "[other_" + std::to_string(i) + "]\n" + longLine;
        text += header + longLine + other;
        remaining += other;
    }
    const Store store(text);
    const std::string floorPath = (fs::path(store.path()).parent_path() / "floor.ini").string();
    // A delete must also write the store anew: its floor is a read and scan plus one atomic
    // replacement with the remaining text; the ratio to the read and scan alone is shown too.
    std::vector<double> scanSamples;
    std::vector<double> writeSamples;
    std::vector<double> ourSamples;
    const auto timed = [](std::vector<double>& samples, auto&& call) {
        samples.push_back(sorn::bench::timedUs(call));
    };
    for (auto _ : state) {
        store.restore();
        timed(scanSamples, [&] { benchmark::DoNotOptimize(readAndScan(store.path(), header)); });
        timed(writeSamples, [&] {
            benchmark::DoNotOptimize(sorn::platform::posix::replaceFile(floorPath, remaining));
        });
        timed(ourSamples, [] { DeleteIniAppDataSection("Dup"); });
    }
    const double scanUs = sorn::bench::median(scanSamples);
    const double floorUs = scanUs + sorn::bench::median(writeSamples);
    const double ourUs = sorn::bench::median(ourSamples);
    const double ratio = ourUs / floorUs;
    state.counters["scan_us"] = scanUs;
    state.counters["floor_us"] = floorUs;
    state.counters["ours_us"] = ourUs;
    state.counters["ratio"] = ratio;
    state.counters["ratio_to_scan"] = ourUs / scanUs;
    state.SetLabel(ratio <= kLinearLimit ? "ratio ok (<= 3.0)" : "RATIO ABOVE 3.0");
}
BENCHMARK(BM_DeleteSectionPresent16000TimesAgainstReadAndScan)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SetUserInfoAgainstOneReplacement(benchmark::State& state) {
    // A store of some use: the profile's sections and 64 KiB of application data.
    std::string text = "[" + sorn::sections::appData("Data") + "]\r\n";
    for (int i = 0; text.size() < (64u << 10); ++i)
        text += "key_" + std::to_string(i) + "=some value of a key\r\n";
    const Store store(text);
    USER_INFO ui{};
    ui.mask = 0xFF & ~USER_INFO_CREDENTIAL_DIGEST;  // the digest's protection is not the store's
    std::strcpy(ui.email, "someone@example.test");
    std::strcpy(ui.displayName, "Some Town");
    std::strcpy(ui.zip, "12345");
    SetUserInfo(&ui);  // the record's keys exist from here on
    const std::string content = [&] {
        sorn::platform::posix::FileBytes bytes;
        int error = 0;
        sorn::platform::posix::readWholeFile(store.path(), bytes, error);
        return std::string(bytes.view());
    }();
    const std::string floorPath = (fs::path(store.path()).parent_path() / "floor.ini").string();
    int round = 0;
    sorn::bench::againstFloor(
        state, 1.5,
        [&] { benchmark::DoNotOptimize(sorn::platform::posix::replaceFile(floorPath, content)); },
        [&] {
            std::snprintf(ui.zip, sizeof ui.zip, "%d", round++ % 2);  // every write changes it
            SetUserInfo(&ui);
        });
}
BENCHMARK(BM_SetUserInfoAgainstOneReplacement)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
