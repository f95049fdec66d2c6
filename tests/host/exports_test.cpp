// The shared library exports exactly the names of the interface, nothing else, and
// unloads when its host closes it, so that a reload starts afresh.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "sorn/sorn.h"
#include "support/host_library.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

std::set<std::string> listedExports() {
    std::set<std::string> names;
    std::istringstream list(readFile(std::string(SORN_SOURCE_DIR) + "/include/sorn/exports.list"));
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line[0] != '#') names.insert(line);
    }
    return names;
}

std::set<std::string> definedSymbols() {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + SORN_LIBRARY_PATH;
    FILE* nm = ::popen(command.c_str(), "r");
    char line[512];
    while (nm && std::fgets(line, sizeof line, nm)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (type == "A") continue;                                        // the version node
        if (name.find("@@SORN_PRIVATE_") != std::string::npos) continue;  // sornctl's own
        names.insert(name.substr(0, name.find('@')));
    }
    if (nm) ::pclose(nm);
    return names;
}

TEST(Exports, AreExactlyTheListedNames) {
    const std::set<std::string> listed = listedExports();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(definedSymbols(), listed);
}

// A thread of the host that used the exports and still runs must not keep the library
// loaded: per-thread values with destructors would pin it, and the debug section, read once
// per load, would then never be read again.
TEST(Exports, LibraryUnloadsWhileAThreadThatUsedItRunsAndReloadsAfresh) {
    HostSandbox box;
    box.writeStore("[Software\\Corvane\\Apps\\AppData\\Many]\na=1\nb=2\n");
    ASSERT_TRUE(box.run([](HostLibrary&) {
        const auto loaded = [] { return ::dlopen(SORN_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD); };
        void* handle = loaded();  // a second reference beside the sandbox's own
        ASSERT_NE(handle, nullptr);
        const auto get = [&handle](const char* name) { return ::dlsym(handle, name); };
        auto isLogging = reinterpret_cast<decltype(::isLogging)*>(get("isLogging"));
        ASSERT_FALSE(isLogging());

        std::mutex mutex;
        std::condition_variable changed;
        bool used = false;
        bool finish = false;
        std::thread worker([&] {
            // Every kind of per-thread value the library keeps: a record write, a key list,
            // a read, a request's failure cause and the generator of the decoys.
            APP_SETTINGS as{};
            as.mask = APP_SETTINGS_INST_BY;
            std::strcpy(as.instBy, "me");
            reinterpret_cast<decltype(::SetAppSettings)*>(get("SetAppSettings"))(&as);
            char names[64];
            reinterpret_cast<decltype(::GetAppDataKeyNames)*>(get("GetAppDataKeyNames"))(
                "Many", names, sizeof names);
            char value[8];
            reinterpret_cast<decltype(::GetAppDataString)*>(get("GetAppDataString"))(
                "Many", "a", value, sizeof value, "");
            SORNERROR er{};
            reinterpret_cast<decltype(::DownloadFileFromUrl)*>(get("DownloadFileFromUrl"))("", "",
                                                                                           &er);
            USER_INFO ui{};
            ui.mask = USER_INFO_GENDER;
            reinterpret_cast<decltype(::SetUserInfo)*>(get("SetUserInfo"))(&ui);
            // The next load reads this debug section: tracing to the debugger output.
            reinterpret_cast<decltype(::SetAppDataString)*>(get("SetAppDataString"))("Debug",
                                                                                     "logto", "w");
            std::unique_lock<std::mutex> lock(mutex);
            used = true;
            changed.notify_all();
            changed.wait(lock, [&] { return finish; });
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return used; });
        }
        ASSERT_EQ(::dlclose(handle), 0);
        ASSERT_EQ(::dlclose(handle), 0);  // the sandbox's reference
        EXPECT_EQ(loaded(), nullptr) << "the library stays mapped after its last dlclose";
        EXPECT_EQ(readFile("/proc/self/maps").find(SORN_LIBRARY_PATH), std::string::npos);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            finish = true;
            changed.notify_all();
        }
        worker.join();  // its end runs nothing of the unloaded library

        handle = ::dlopen(SORN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(reinterpret_cast<decltype(::isLogging)*>(get("isLogging"))())
            << "the reload did not read the debug section again";
        ::dlclose(handle);
    }));
}

}  // namespace
}  // namespace sorn::test
