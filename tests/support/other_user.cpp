/*
 * Gives tests that run as root other users to act as: ids without an account, a process turned
 * into one of them, and trees handed over, with runAs forking so that the test process itself
 * stays root.
 */
#include "support/other_user.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace sorn::test {

std::vector<uid_t> unusedIds(size_t count) {
    std::vector<uid_t> ids;
    // Tries 61000, 61007, 61014 and so on; fewer than `count` ids come back when the range runs
    // out.
    for (uid_t id = 61000; id < 65000 && ids.size() < count; id += 7) {
        if (!::getpwuid(id) && !::getgrgid(id)) ids.push_back(id);
    }
    return ids;
}

bool becomeUser(uid_t id) {
    // The user id goes last, as without root the process could no longer change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 &&
           ::setresuid(id, id, id) == 0;
}

bool runAs(uid_t id, const std::function<void()>& body) {
    // Text still buffered at the fork would otherwise be printed by both processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!becomeUser(id)) {
            std::fprintf(stderr, "cannot become user %u\n", static_cast<unsigned>(id));
            std::_Exit(3);
        }
        body();
        std::fflush(nullptr);
        // _Exit keeps the child from running the test program's exit handlers; it does not flush
        // either, hence the line above.
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void giveTree(const std::string& path, uid_t id) {
    ASSERT_EQ(::lchown(path.c_str(), id, id), 0) << path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), id, id), 0) << entry.path();
    }
}

}  // namespace sorn::test
