#pragma once
// A test that needs root (two real uids, a mount, chown) starts with SORN_NEEDS_ROOT("why").
// As an ordinary user it is skipped with that reason, so the run says what it left out. When
// SORN_NEEDS_ROOT_LIST names a file, the skipped test adds a line "name<TAB>why" to it: the
// test scripts run the tests as an ordinary user first, then exactly the listed ones as root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace sorn::test {

inline void listAsNeedingRoot(const char* why) {
    const char* list = std::getenv("SORN_NEEDS_ROOT_LIST");
    if (!list || !*list) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string line =
        std::string(test->test_suite_name()) + "." + test->name() + "\t" + why + "\n";
    // One write of an appended line: the tests of a parallel run add to the file at once.
    const int fd = ::open(list, O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool listed = fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (fd >= 0) ::close(fd);
    if (!listed)
        ADD_FAILURE() << "cannot add this test to " << list << ": the run as root would miss it";
}

}  // namespace sorn::test

#define SORN_NEEDS_ROOT(why)                         \
    do {                                             \
        if (::geteuid() != 0) {                      \
            ::sorn::test::listAsNeedingRoot(why);    \
            GTEST_SKIP() << "needs root: " << (why); \
        }                                            \
    } while (0)
