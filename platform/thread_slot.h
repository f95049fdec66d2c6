#pragma once
// Per-thread storage that never keeps the library loaded. A thread_local object with a
// destructor pins the library in memory while any thread that made it runs (on both
// systems), so a reload would not start afresh; a slot of the system's own does not, and
// is given back when the library unloads.
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace sorn::platform {

// What a slot that releases its values holds: the value is released through `release`
// when its thread ends while the slot exists.
struct ThreadEntry {
    void (*release)(ThreadEntry*) noexcept = nullptr;
};

// One pointer per thread, null until set. A slot made with `releasesEntries` holds only
// ThreadEntry pointers and releases a thread's entry when that thread ends; closing the
// slot (or destroying it) releases nothing.
class ThreadSlot {
public:
    explicit ThreadSlot(bool releasesEntries) noexcept;
    ~ThreadSlot() { close(); }
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    // False when the system had no slot to give.
    bool valid() const noexcept { return valid_; }
    void* get() const noexcept;
    // False when the value could not be kept (no slot).
    bool set(void* value) const noexcept;
    // Gives the slot back; the threads' values are left to the caller.
    void close() noexcept;

private:
    std::uintptr_t key_ = 0;
    bool valid_ = false;
};

// A T for each thread that asks, made (value-initialised) on first use and freed when its
// thread ends or when this object is destroyed at unload, whichever comes first.
template <class T>
class ThreadValue {
public:
    ThreadValue() noexcept : slot_(true) {}
    ~ThreadValue() {
        slot_.close();  // no thread's end reaches this object from here on
        const std::lock_guard<std::mutex> hold(mutex_);
        while (entries_) {
            Entry* entry = entries_;
            entries_ = entry->next;
            delete entry;
        }
    }
    ThreadValue(const ThreadValue&) = delete;
    ThreadValue& operator=(const ThreadValue&) = delete;

    // This thread's value; throws std::bad_alloc when it cannot be made.
    T& get() {
        if (auto* entry = static_cast<Entry*>(static_cast<ThreadEntry*>(slot_.get())))
            return entry->value;
        auto* entry = new Entry(*this);
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            entry->next = entries_;
            if (entries_) entries_->previous = entry;
            entries_ = entry;
        }
        if (!slot_.set(static_cast<ThreadEntry*>(entry))) {
            unlink(entry);
            delete entry;
            throw std::bad_alloc();
        }
        return entry->value;
    }

private:
    struct Entry : ThreadEntry {
        explicit Entry(ThreadValue& owner_) : owner(owner_) { release = &releaseEntry; }
        ThreadValue& owner;
        Entry* previous = nullptr;
        Entry* next = nullptr;
        T value{};
    };

    static void releaseEntry(ThreadEntry* base) noexcept {
        auto* entry = static_cast<Entry*>(base);
        entry->owner.unlink(entry);
        delete entry;
    }
    void unlink(Entry* entry) noexcept {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (entry->previous) entry->previous->next = entry->next;
        if (entry->next) entry->next->previous = entry->previous;
        if (entries_ == entry) entries_ = entry->next;
    }

    ThreadSlot slot_;
    std::mutex mutex_;
    Entry* entries_ = nullptr;  // every thread's value, so that unload frees them all
};

}  // namespace sorn::platform
