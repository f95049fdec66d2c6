// FreeLibrary of sorn.dll while a thread that used it still runs: the DLL unloads (no
// per-thread object with a destructor pins it), the thread's end touches nothing of it,
// and the next load reads the debug section afresh.
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "sorn/sorn.h"
#include "support/host_store.h"

namespace sorn::test {
namespace {

using Unload = HostStore;

template <class Fn>
Fn* exported(HMODULE module, const char* name) {
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

TEST_F(Unload, DllUnloadsWhileAThreadThatUsedItRunsAndReloadsAfresh) {
    writeStore("[Software\\Corvane\\Apps\\AppData\\Many]\r\na=1\r\nb=2\r\n");
    HMODULE module = ::LoadLibraryA("sorn.dll");
    ASSERT_NE(module, nullptr);
    ASSERT_FALSE(exported<decltype(::isLogging)>(module, "isLogging")());

    std::mutex mutex;
    std::condition_variable changed;
    bool used = false;
    bool finish = false;
    std::thread worker([&] {
        // Every kind of per-thread value the library keeps: a record write, a key list, a
        // read, a request's failure cause and the generator of the decoys.
        APP_SETTINGS as{};
        as.mask = APP_SETTINGS_INST_BY;
        std::strcpy(as.instBy, "me");
        exported<decltype(::SetAppSettings)>(module, "SetAppSettings")(&as);
        char names[64];
        exported<decltype(::GetAppDataKeyNames)>(module, "GetAppDataKeyNames")("Many", names,
                                                                               sizeof names);
        char value[8];
        exported<decltype(::GetAppDataString)>(module, "GetAppDataString")("Many", "a", value,
                                                                           sizeof value, "");
        SORNERROR er{};
        exported<decltype(::DownloadFileFromUrl)>(module, "DownloadFileFromUrl")("", "", &er);
        USER_INFO ui{};
        ui.mask = USER_INFO_GENDER;
        exported<decltype(::SetUserInfo)>(module, "SetUserInfo")(&ui);
        // The next load reads this debug section: tracing to the debugger output.
        exported<decltype(::SetAppDataString)>(module, "SetAppDataString")("Debug", "logto", "w");
        std::unique_lock<std::mutex> lock(mutex);
        used = true;
        changed.notify_all();
        changed.wait(lock, [&] { return finish; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return used; });
    }
    ASSERT_TRUE(::FreeLibrary(module));
    EXPECT_EQ(::GetModuleHandleA("sorn.dll"), nullptr) << "the DLL stays loaded";
    {
        const std::lock_guard<std::mutex> lock(mutex);
        finish = true;
        changed.notify_all();
    }
    worker.join();  // its end runs nothing of the unloaded DLL

    module = ::LoadLibraryA("sorn.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(exported<decltype(::isLogging)>(module, "isLogging")())
        << "the reload did not read the debug section again";
    ::FreeLibrary(module);
}

}  // namespace
}  // namespace sorn::test
