/*
 * Keeps one hook and its context for the whole process, both guarded by one mutex so that a report
 * never pairs a new hook with an old context.
 */
#include "net/download_progress.h"

#include <mutex>

namespace sorn::net {
namespace {

struct Installed {
    std::mutex lock;
    DownloadProgressHook hook = nullptr;
    void* context = nullptr;
};

Installed& installed() {
    static Installed state;
    return state;
}

}  // namespace

void setDownloadProgressHook(DownloadProgressHook hook, void* context) noexcept {
    Installed& state = installed();
    std::lock_guard<std::mutex> hold(state.lock);
    state.hook = hook;
    state.context = context;
}

bool reportDownloadProgress(const DownloadProgress& progress) noexcept {
    Installed& state = installed();
    // Held while the hook runs, so a replaced hook is no longer running once
    // setDownloadProgressHook returns; a hook must not call that function itself.
    std::lock_guard<std::mutex> hold(state.lock);
    // With no hook installed the transfer goes on.
    return !state.hook || state.hook(progress, state.context);
}

}  // namespace sorn::net
