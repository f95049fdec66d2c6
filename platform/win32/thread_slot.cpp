// Per-thread slots as fiber-local storage: its callback runs at a thread's end while the
// index exists; freeing the index at unload may run it for the values still held, which
// is why a released entry unlinks itself from its owner first.
#include "platform/thread_slot.h"

#include <windows.h>

namespace sorn::platform {
namespace {

VOID NTAPI releaseAtThreadEnd(PVOID value) {
    if (!value) return;
    auto* entry = static_cast<ThreadEntry*>(value);
    entry->release(entry);
}

DWORD indexOf(std::uintptr_t key) {
    return static_cast<DWORD>(key);
}

}  // namespace

ThreadSlot::ThreadSlot(bool releasesEntries) noexcept {
    const DWORD index = ::FlsAlloc(releasesEntries ? &releaseAtThreadEnd : nullptr);
    valid_ = index != FLS_OUT_OF_INDEXES;
    key_ = static_cast<std::uintptr_t>(index);
}

void* ThreadSlot::get() const noexcept {
    return valid_ ? ::FlsGetValue(indexOf(key_)) : nullptr;
}

bool ThreadSlot::set(void* value) const noexcept {
    return valid_ && ::FlsSetValue(indexOf(key_), value) != FALSE;
}

void ThreadSlot::close() noexcept {
    if (!valid_) return;
    ::FlsFree(indexOf(key_));
    valid_ = false;
}

}  // namespace sorn::platform
