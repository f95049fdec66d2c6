// GetUserInfo with the digest under the keyring key against the same under the key file, on
// the real keyring daemon of a private session bus. The keyring key is looked up once per
// process and then kept, so a call under it costs no more than one under the key file (which
// is read at every call): ratio near or below 1. The one lookup a process pays is measured
// too, as a number of key-file calls it is worth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/samples.h"
#include "core/app.h"
#include "platform/posix/keyring.h"
#include "sorn/profile.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace {

constexpr double kLimit = 1.10;

// Two stores, one with the digest sealed under the key file (written while no bus was there)
// and one under the keyring key; the keyring stays reachable afterwards. Made once per
// process: once the keyring key is held, every new digest is sealed under it.
class DigestStores {
public:
    explicit DigestStores(const sorn::test::PrivateKeyring& keyring) {
        ::setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_.path() + "/no-bus").c_str(), 1);
        write(keyFileStore());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().c_str(), 1);
        write(keyringStore());
    }
    ~DigestStores() { sorn::theApp().m_iniPath = previous_; }

    std::string keyFileStore() const { return dir_.path() + "/keyfile.ini"; }
    std::string keyringStore() const { return dir_.path() + "/keyring.ini"; }

    static void read(const std::string& store) {
        sorn::theApp().m_iniPath = store;
        const USER_INFO ui = GetUserInfo();
        benchmark::DoNotOptimize(ui.credentialDigest[0]);
    }

private:
    static void write(const std::string& store) {
        sorn::test::writeFile(store, "");
        sorn::theApp().m_iniPath = store;
        USER_INFO ui{};
        ui.mask = USER_INFO_CREDENTIAL_DIGEST | USER_INFO_EMAIL;
        std::strcpy(ui.credentialDigest, "MD5:0123456789abcdef0123456789abcdef");
        std::strcpy(ui.email, "bench@example.invalid");
        SetUserInfo(&ui);
    }

    sorn::test::TempDir dir_;
    std::string previous_ = sorn::theApp().m_iniPath;
};

// The stores of this process, on a keyring that lives until the process ends; null (and the
// benchmark skipped) when the keyring daemon cannot start.
const DigestStores* benchStores(benchmark::State& state) {
    static const sorn::test::PrivateKeyring keyring;
    if (!keyring.ready()) {
        state.SkipWithError(("keyring daemon cannot start: " + keyring.failure()).c_str());
        return nullptr;
    }
    static const DigestStores stores(keyring);
    return &stores;
}

void BM_GetUserInfoKeyringAgainstKeyFile(benchmark::State& state) {
    const DigestStores* stores = benchStores(state);
    if (!stores) return;
    std::vector<double> keyFileSamples;
    std::vector<double> keyringSamples;
    int round = 0;
    for (auto _ : state) {
        const auto keyFileCall = [&] { DigestStores::read(stores->keyFileStore()); };
        const auto keyringCall = [&] { DigestStores::read(stores->keyringStore()); };
        if (round++ % 2 == 0) {
            keyFileSamples.push_back(sorn::bench::timedUs(keyFileCall));
            keyringSamples.push_back(sorn::bench::timedUs(keyringCall));
        } else {
            keyringSamples.push_back(sorn::bench::timedUs(keyringCall));
            keyFileSamples.push_back(sorn::bench::timedUs(keyFileCall));
        }
    }
    const double keyFileUs = sorn::bench::median(keyFileSamples);
    const double keyringUs = sorn::bench::median(keyringSamples);
    const double ratio = keyringUs / keyFileUs;
    state.counters["keyfile_us"] = keyFileUs;
    state.counters["keyring_us"] = keyringUs;
    state.counters["ratio"] = ratio;  // need <= 1.10
    state.SetLabel(ratio <= kLimit ? "ratio ok (<= 1.10)" : "RATIO ABOVE 1.10");
}
BENCHMARK(BM_GetUserInfoKeyringAgainstKeyFile)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();

// The lookup a process pays once (a whole exchange with the service), against the floor of
// one GetUserInfo under the key file, measured alternately in the same run.
void BM_KeyringLookupOnceAgainstKeyFileCall(benchmark::State& state) {
    const DigestStores* stores = benchStores(state);
    if (!stores) return;
    std::vector<double> floorSamples;
    std::vector<double> lookupSamples;
    for (auto _ : state) {
        floorSamples.push_back(
            sorn::bench::timedUs([&] { DigestStores::read(stores->keyFileStore()); }));
        lookupSamples.push_back(sorn::bench::timedUs([] {
            uint8_t key[sorn::platform::posix::kKeyringKeyBytes];
            benchmark::DoNotOptimize(sorn::platform::posix::keyringKey(false, key));
        }));
    }
    const double floorUs = sorn::bench::median(floorSamples);
    const double lookupUs = sorn::bench::median(lookupSamples);
    state.counters["keyfile_call_us"] = floorUs;
    state.counters["lookup_us"] = lookupUs;
    state.counters["calls_worth"] = lookupUs / floorUs;  // paid once per process
}
BENCHMARK(BM_KeyringLookupOnceAgainstKeyFileCall)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime();

}  // namespace
