#pragma once
// Unit-test fixture of the internet services: the core fakes plus the fake internet
// services, host lookup and temporary files (pinned to the test folder), the settings
// reset, and one loopback server shared by the suite.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app.h"
#include "platform/fake/fake_host_lookup.h"
#include "platform/fake/fake_http.h"
#include "platform/fake/fake_temp_files.h"
#include "support/core_fixture.h"
#include "support/loopback_server.h"

namespace sorn::test {

class NetFixture : public CoreFixture {
protected:
    NetFixture() : httpSeam_(http), lookupSeam_(lookup), tempSeam_(temp) {
        temp.pinnedFolder = dir.path() + "/";
        theApp().m_settings = Settings{};
        theApp().m_settings.httpTimeoutMs = 5000;
        theApp().m_cacheBust = false;
    }
    ~NetFixture() override { theApp().m_cacheBust = false; }

    static void SetUpTestSuite() { server = new LoopbackServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // The names in the test folder, sorted.
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    platform::fake::FakeHttp http;
    platform::fake::FakeHostLookup lookup;
    platform::fake::FakeTempFiles temp;
    static inline LoopbackServer* server = nullptr;

private:
    platform::ScopedSeam<platform::Http> httpSeam_;
    platform::ScopedSeam<platform::HostLookup> lookupSeam_;
    platform::ScopedSeam<platform::TempFiles> tempSeam_;
};

}  // namespace sorn::test
