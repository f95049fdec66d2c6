// Per-thread values: each thread has its own, a thread's value is freed when the thread
// ends, and destroying the owner (as unloading does) frees the values of threads that still
// run, whose later end then touches nothing.
#include "platform/thread_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace sorn::platform {
namespace {

std::atomic<int> freed{0};

struct Counted {
    int value = 0;
    ~Counted() { ++freed; }
};

TEST(ThreadValue, EachThreadHasItsOwnFreedAtTheThreadsEndOrAtTheOwnersEnd) {
    freed = 0;
    std::optional<ThreadValue<Counted>> values;
    values.emplace();
    values->get().value = 1;
    std::thread([&] {
        EXPECT_EQ(values->get().value, 0);  // a fresh value for a new thread
        values->get().value = 2;
    }).join();
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(values->get().value, 1);

    std::mutex mutex;
    std::condition_variable changed;
    bool used = false, finish = false;
    std::thread running([&] {
        values->get().value = 3;
        std::unique_lock<std::mutex> lock(mutex);
        used = true;
        changed.notify_all();
        changed.wait(lock, [&] { return finish; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return used; });
    }
    values.reset();  // this thread's value and the running thread's
    EXPECT_EQ(freed, 3);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        finish = true;
        changed.notify_all();
    }
    running.join();
    EXPECT_EQ(freed, 3);  // nothing freed twice
}

TEST(ThreadSlot, PointerIsPerThreadAndNullAtFirst) {
    const ThreadSlot slot(false);
    ASSERT_TRUE(slot.valid());
    int here = 0;
    ASSERT_TRUE(slot.set(&here));
    std::thread([&] { EXPECT_EQ(slot.get(), nullptr); }).join();
    EXPECT_EQ(slot.get(), &here);
}

}  // namespace
}  // namespace sorn::platform
