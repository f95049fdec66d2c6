// The cookie decoder on 10 KiB texts full of escapes, against the decoding rule carried out
// word for word (rescan from the start after every replacement) and against a floor of one
// byte-by-byte copy of the text: speedup = rule time / decoder time, and
// floor_ratio = decoder time / floor time; growth_4x is the decoder's time on four times the
// text over its time on the text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "profile/cookie_decoder.h"
#include "tests/profile/direct_cookie_decoder.h"

namespace {

constexpr size_t kTextBytes = 10240;

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// "%" and "25" repeated: every replacement forms the next escape at the same place.
std::string nestedChain(size_t bytes = kTextBytes) {
    std::string text = "%";
    while (text.size() + 2 <= bytes) text += "25";
    return text;
}

// The table's escapes in turn, each with an escaped percent sign: every pass has work.
std::string everyEscape(size_t bytes = kTextBytes) {
    std::string text;
    const auto table = sorn::cookieEscapes();
    for (size_t i = 0; text.size() + 6 <= bytes; ++i) {
        text += table[i % table.size()].escape;
        text += "%25";
    }
    return text;
}

// The table's last escape only: the rule searches the text afresh for each of them.
std::string lastEscapeOnly(size_t bytes = kTextBytes) {
    std::string text;
    while (text.size() + 3 <= bytes) text += "%26";
    return text;
}

// The least any decoder does: read every byte once and build a new text.
std::string floorCopy(const std::string& text) {
    std::string copy;
    copy.reserve(text.size());
    for (const char c : text) copy.push_back(c == '+' ? ' ' : c);
    return copy;
}

template <class Work>
double timed(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return seconds(std::chrono::steady_clock::now() - start);
}

void BM_DecoderAgainstDirectRule(benchmark::State& state, std::string (*make)(size_t)) {
    const std::string text = make(kTextBytes);
    if (sorn::decodeCookieString(text) != sorn::test::decodeCookieStringDirect(text)) {
        state.SkipWithError("decoder and rule disagree");
        return;
    }
    double direct = 0;
    double fast = 0;
    double floor = 0;
    for (auto _ : state) {
        direct +=
            timed([&] { benchmark::DoNotOptimize(sorn::test::decodeCookieStringDirect(text)); });
        fast += timed([&] { benchmark::DoNotOptimize(sorn::decodeCookieString(text)); });
        floor += timed([&] { benchmark::DoNotOptimize(floorCopy(text)); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["direct_us"] = 1e6 * direct / n;
    state.counters["decoder_us"] = 1e6 * fast / n;
    state.counters["floor_us"] = 1e6 * floor / n;
    state.counters["speedup"] = direct / fast;
    state.counters["floor_ratio"] = fast / floor;
}
BENCHMARK_CAPTURE(BM_DecoderAgainstDirectRule, NestedChain, nestedChain)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DecoderAgainstDirectRule, EveryEscape, everyEscape)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DecoderAgainstDirectRule, LastEscapeOnly, lastEscapeOnly)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The decoder's time on four times the text: about 4 for a linear cost (16 if quadratic).
void BM_DecoderGrowth(benchmark::State& state, std::string (*make)(size_t)) {
    const std::string small = make(kTextBytes);
    const std::string large = make(4 * kTextBytes);
    double smallSeconds = 0;
    double largeSeconds = 0;
    for (auto _ : state) {
        smallSeconds += timed([&] { benchmark::DoNotOptimize(sorn::decodeCookieString(small)); });
        largeSeconds += timed([&] { benchmark::DoNotOptimize(sorn::decodeCookieString(large)); });
    }
    state.counters["growth_4x"] = largeSeconds / smallSeconds;
}
BENCHMARK_CAPTURE(BM_DecoderGrowth, NestedChain, nestedChain)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DecoderGrowth, EveryEscape, everyEscape)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DecoderGrowth, LastEscapeOnly, lastEscapeOnly)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
