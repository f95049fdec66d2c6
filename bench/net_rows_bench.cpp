// The requests' rows of the ratio table and their growth rows, each against its floor:
// - QueryUrl of 1 KiB with its temporary on ext4 (the temporary folder) and on tmpfs
//   (/dev/shm), against one reused libcurl handle fetching into memory (goals <= 1.6, <= 1.3);
// - a request whose answer sets a cookie, with a 100,000-cookie file, against reading the
//   file, splitting it into lines and fields and one durable rewrite of it (goal <= 1.3);
// - a download into a folder of 20,000 files, against the same download into an empty folder
//   (goal <= 1.3);
// - growth in the count of cookies and in the response's size.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/ratio_table.h"
#include "bench/row_report.h"
#include "core/app.h"
#include "platform/cookie_jar.h"
#include "platform/posix/curl_share.h"
#include "platform/posix/durable.h"
#include "sorn/net.h"
#include "support/loopback_server.h"

namespace {

using sorn::test::LoopbackServer;

LoopbackServer& server() {
    static LoopbackServer instance;
    return instance;
}

size_t intoString(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The floor of a query: one easy handle kept for every fetch, the body kept in memory. It
// takes its connection from the library's share, so that both sides talk over the one kept
// connection to the same server thread.
class ReusedHandle {
public:
    explicit ReusedHandle(const std::string& url) : handle_(curl_easy_init()) {
        curl_easy_setopt(handle_, CURLOPT_SHARE, sorn::platform::posix::share());
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, intoString);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
    }
    ~ReusedHandle() { curl_easy_cleanup(handle_); }
    ReusedHandle(const ReusedHandle&) = delete;
    ReusedHandle& operator=(const ReusedHandle&) = delete;
    void fetch() {
        body_.clear();
        benchmark::DoNotOptimize(curl_easy_perform(handle_));
    }

private:
    CURL* handle_;
    std::string body_;
};

void query(const std::string& url) {
    uint32_t length = 0;
    SORNERROR er;
    benchmark::DoNotOptimize(QueryUrl(url.c_str(), &length, &er));
}

// QueryUrl with its temporary in `folder`.
void queryRow(benchmark::State& state, const std::string& work, const std::string& folder,
              double goal) {
    const sorn::bench::ScratchFolder temporaries("query", folder);
    ::setenv("TMPDIR", temporaries.path().c_str(), 1);
    const std::string url = server().url("/body?size=1024");
    ReusedHandle handle(url);
    query(url);  // the connection made once, as for the floor
    handle.fetch();
    const sorn::bench::RowDefinition definition{
        work, "a reused libcurl handle, into memory", goal, sorn::bench::Goal::TimeAtMost, 5, 301};
    for (auto _ : state) {
        sorn::bench::report(state, sorn::bench::measureRow(
                                       definition, [&] { handle.fetch(); }, [&] { query(url); }));
    }
    ::unsetenv("TMPDIR");
}

void BM_Row_QueryUrlOnExt4(benchmark::State& state) {
    queryRow(state, "QueryUrl 1 KiB, temporary on ext4", {}, 1.6);
}
BENCHMARK(BM_Row_QueryUrlOnExt4)->Iterations(1)->UseRealTime();

void BM_Row_QueryUrlOnTmpfs(benchmark::State& state) {
    queryRow(state, "QueryUrl 1 KiB, temporary on tmpfs", "/dev/shm", 1.3);
}
BENCHMARK(BM_Row_QueryUrlOnTmpfs)->Iterations(1)->UseRealTime();

std::string cookieFile(int count) {
    std::string text = "# Netscape HTTP Cookie File\n";
    for (int i = 0; i < count; ++i)
        text += "site" + std::to_string(i) + ".test\tFALSE\t/\tFALSE\t1900000000\tname" +
                std::to_string(i) + "\tvalue of cookie " + std::to_string(i) + "\n";
    return text;
}

// The floor of a cookie merge: the file read, split into lines and their seven fields, and
// written back once by an atomic, flushed replacement.
void readSplitRewrite(const std::string& path, const std::string& copy) {
    const std::string text = sorn::bench::readWhole(path);
    size_t fields = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        for (size_t tab = line.find('\t'); tab != std::string_view::npos;
             tab = line.find('\t', tab + 1))
            ++fields;
        at = end + 1;
    }
    benchmark::DoNotOptimize(fields);
    benchmark::DoNotOptimize(sorn::platform::posix::replaceFile(copy, text));
}

// A request that sets a cookie with a jar of `count` cookies, and its floor.
struct CookieRequest {
    CookieRequest(const sorn::bench::ScratchFolder& folder, int count)
        : jar(folder.file("cookies-" + std::to_string(count) + ".txt")),
          copy(folder.file("floor-" + std::to_string(count) + ".txt")) {
        sorn::bench::writeWhole(jar, cookieFile(count));
    }
    void request() const {
        sorn::platform::CookieJar::real().setLocation(jar);
        query(url);  // sends, sets and merges
    }
    void floor() const { readSplitRewrite(jar, copy); }

    std::string jar;
    std::string copy;
    std::string url = server().url("/cookie/set?c=own%3D1%3B%20Max-Age%3D86400");
};

void BM_Row_RequestSettingACookie(benchmark::State& state) {
    const sorn::bench::ScratchFolder folder("cookies");
    const CookieRequest cookies(folder, 100000);
    cookies.request();
    const sorn::bench::RowDefinition definition{
        "a request whose answer sets a cookie, 100,000-cookie file",
        "read + split + one durable rewrite",
        1.3,
        sorn::bench::Goal::TimeAtMost,
        5,
        11};
    for (auto _ : state) {
        sorn::bench::report(state,
                            sorn::bench::measureRow(
                                definition, [&] { cookies.floor(); }, [&] { cookies.request(); }));
    }
    sorn::platform::CookieJar::real().setLocation({});
}
BENCHMARK(BM_Row_RequestSettingACookie)->Iterations(1)->UseRealTime();

void BM_Row_DownloadIntoACrowdedFolder(benchmark::State& state) {
    const sorn::bench::ScratchFolder empty("download-alone");
    const sorn::bench::ScratchFolder crowded("download-crowded");
    crowded.crowd(20000);
    const std::string url = server().url("/body?size=65536");
    const auto download = [&url](const std::string& path) {
        SORNERROR er;
        benchmark::DoNotOptimize(DownloadFileFromUrl(url.c_str(), path.c_str(), &er));
    };
    const std::string alone = empty.file("file.bin");
    const std::string among = crowded.file("file.bin");
    download(alone);
    const sorn::bench::RowDefinition definition{"download into a folder of 20,000 files",
                                                "the same download into an empty folder",
                                                1.3,
                                                sorn::bench::Goal::TimeAtMost,
                                                5,
                                                31};
    for (auto _ : state) {
        sorn::bench::report(state,
                            sorn::bench::measureRow(
                                definition, [&] { download(alone); }, [&] { download(among); }));
    }
}
BENCHMARK(BM_Row_DownloadIntoACrowdedFolder)->Iterations(1)->UseRealTime();

void BM_Growth_CookieCount(benchmark::State& state) {
    const sorn::bench::ScratchFolder folder("grow-cookies");
    std::vector<std::unique_ptr<CookieRequest>> requests;
    std::vector<sorn::bench::GrowthStep> steps;
    for (int count : {100, 1000, 10000, 100000}) {
        requests.push_back(std::make_unique<CookieRequest>(folder, count));
        const CookieRequest& request = *requests.back();
        request.request();
        steps.push_back({std::to_string(count) + " cookies", [&request] { request.floor(); },
                         [&request] { request.request(); }});
    }
    for (auto _ : state) {
        sorn::bench::report(state, sorn::bench::measureGrowth(
                                       "cookie count", "a request whose answer sets a cookie",
                                       "read + split + one durable rewrite", steps, 11));
    }
    sorn::platform::CookieJar::real().setLocation({});
}
BENCHMARK(BM_Growth_CookieCount)->Iterations(1)->UseRealTime();

void BM_Growth_ResponseSize(benchmark::State& state) {
    const sorn::bench::ScratchFolder temporaries("grow-response");
    ::setenv("TMPDIR", temporaries.path().c_str(), 1);
    std::vector<std::unique_ptr<ReusedHandle>> handles;
    std::vector<std::string> urls;
    std::vector<sorn::bench::GrowthStep> steps;
    for (size_t bytes = 1024; bytes <= (size_t{1} << 20); bytes *= 10) {
        urls.push_back(server().url("/body?size=" + std::to_string(bytes)));
        handles.push_back(std::make_unique<ReusedHandle>(urls.back()));
    }
    for (size_t i = 0; i < urls.size(); ++i) {
        ReusedHandle& handle = *handles[i];
        const std::string& url = urls[i];
        query(url);
        steps.push_back({std::to_string(static_cast<int>(std::pow(10, i))) + " KiB",
                         [&handle] { handle.fetch(); }, [&url] { query(url); }});
    }
    for (auto _ : state) {
        sorn::bench::report(
            state, sorn::bench::measureGrowth("response size", "QueryUrl",
                                              "a reused libcurl handle, into memory", steps, 31));
    }
    ::unsetenv("TMPDIR");
}
BENCHMARK(BM_Growth_ResponseSize)->Iterations(1)->UseRealTime();

}  // namespace
