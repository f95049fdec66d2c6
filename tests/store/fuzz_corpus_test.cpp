// Every fuzz target run on each input of its corpus, in every build: what the fuzzers once
// found stays found. A target aborts on an input that breaks its rule.
#define SORN_FUZZ_REPLAY
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/cookie_file_fuzz.cpp"
#include "fuzz/ini_engine_fuzz.cpp"
#include "fuzz/post_url_fuzz.cpp"
#include "fuzz/read_int_fuzz.cpp"

namespace sorn {
namespace {

struct Target {
    const char* corpus;  // the folder below fuzz/corpus
    int (*entry)(const uint8_t*, size_t);
};

constexpr Target kTargets[] = {
    {"cookie_file_fuzz", cookieFileFuzz},
    {"ini_engine_fuzz", iniEngineFuzz},
    {"post_url_fuzz", postUrlFuzz},
    {"read_int_fuzz", readIntFuzz},
};

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputKeepsTheRule) {
    const std::filesystem::path folder =
        std::filesystem::path(SORN_SOURCE_DIR) / "fuzz" / "corpus" / GetParam().corpus;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    size_t inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        SCOPED_TRACE(file.path().filename().string());
        EXPECT_EQ(GetParam().entry(bytes.data(), bytes.size()), 0);
        ++inputs;
    }
    EXPECT_GT(inputs, 0u) << "an empty corpus";
    // The empty input too: every target must take it.
    EXPECT_EQ(GetParam().entry(nullptr, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& param) {
                             return std::string(param.param.corpus);
                         });

}  // namespace
}  // namespace sorn
