#pragma once
// Root-only tests with real second users: ids no account has, a child process that runs
// as one of them, and folder trees handed over to one.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace sorn::test {

// `count` user ids (each with the same group id) that no account on this machine uses.
std::vector<uid_t> unusedIds(size_t count);

// Makes the calling process `id` for good: real, effective and saved user and group ids, no
// other groups. For a child that must run alongside the test (a listener, a lock holder).
bool becomeUser(uid_t id);

// Runs `body` in a forked child whose real, effective and saved ids are `id` (user and
// group, no other groups); true when the child found no failure.
bool runAs(uid_t id, const std::function<void()>& body);

// Gives `path` and everything below it (links too) to `id`.
void giveTree(const std::string& path, uid_t id);

}  // namespace sorn::test
