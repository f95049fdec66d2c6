// Per-thread slots as POSIX thread-specific keys: a key's destructor runs at a thread's end
// only while the key exists, and deleting the key at unload leaves nothing behind.
#include "platform/thread_slot.h"

#include <pthread.h>

namespace sorn::platform {
namespace {

extern "C" void releaseAtThreadEnd(void* value) {
    auto* entry = static_cast<ThreadEntry*>(value);
    entry->release(entry);
}

pthread_key_t keyOf(std::uintptr_t key) {
    return static_cast<pthread_key_t>(key);
}

}  // namespace

ThreadSlot::ThreadSlot(bool releasesEntries) noexcept {
    pthread_key_t key{};
    valid_ = ::pthread_key_create(&key, releasesEntries ? &releaseAtThreadEnd : nullptr) == 0;
    key_ = static_cast<std::uintptr_t>(key);
}

void* ThreadSlot::get() const noexcept {
    return valid_ ? ::pthread_getspecific(keyOf(key_)) : nullptr;
}

bool ThreadSlot::set(void* value) const noexcept {
    return valid_ && ::pthread_setspecific(keyOf(key_), value) == 0;
}

void ThreadSlot::close() noexcept {
    if (!valid_) return;
    ::pthread_key_delete(keyOf(key_));
    valid_ = false;
}

}  // namespace sorn::platform
