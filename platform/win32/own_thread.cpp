/*
 * Runs one piece of work on a detached Win32 thread. The starter takes a reference on the module
 * and passes it with the work in one heap block; the thread runs the work, destroys it and gives
 * the reference back as its last act.
 */
#include "platform/win32/own_thread.h"

#include <windows.h>

#include <memory>
#include <utility>

namespace sorn::platform::win32 {
namespace {

struct Start {
    std::function<void()> work;
    HMODULE module = nullptr;
};

DWORD WINAPI threadMain(void* parameter) {
    HMODULE module = nullptr;
    {
        // The block ends before the exit call below, which never returns: the work and what it
        // captured would otherwise never be destroyed.
        std::unique_ptr<Start> start(static_cast<Start*>(parameter));
        module = start->module;
        try {
            start->work();
        } catch (...) {
            // Nothing crosses the thread's end; the waiting side sees the work unfinished.
        }
    }
    ::FreeLibraryAndExitThread(module, 0);
}

}  // namespace

bool startOwnThread(std::function<void()> work) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCSTR>(&threadMain), &module)) {
        return false;
    }
    auto start = std::make_unique<Start>(Start{std::move(work), module});
    HANDLE thread = ::CreateThread(nullptr, 0, &threadMain, start.get(), 0, nullptr);
    if (!thread) {
        ::FreeLibrary(module);
        return false;
    }
    // The thread may already have deleted the block; release only forgets the pointer.
    start.release();  // the thread owns it now
    ::CloseHandle(thread);
    return true;
}

}  // namespace sorn::platform::win32
