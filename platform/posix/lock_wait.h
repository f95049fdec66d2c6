#pragma once
// The one wait for a held lock of the POSIX backend, polling a non-blocking try, with the
// memory of stuck holders: once a wait for a lock ran out (its holder kept it the whole
// time, a stopped process), later waits for the same lock in this process try once and do
// not wait again, until the lock has been had. A stuck holder so costs a process one wait,
// not one per operation. Thread-safe.
#include <string>

namespace sorn::platform::posix {

enum class LockKind {
    Flock,   // flock(LOCK_EX) of the descriptor
    Record,  // a write record lock of the whole file (FileSystem::tryLockRecord)
};

// Takes the lock of the open descriptor `fd`, waiting at most `timeoutMs` (or only trying,
// while the holder of `key` is remembered as stuck). `key` names the lock in this process
// (a path, or "folder " and a path: any text that names the same lock for every taker).
// 0 when held; ETIMEDOUT when another holder kept it (remembered); else the errno of a lock
// that cannot be taken at all (a file system without locks).
int waitForHeldLock(int fd, LockKind kind, const std::string& key, int timeoutMs);

// One try of that lock, without waiting: 0 (a stuck holder of `key` is forgotten),
// EWOULDBLOCK while another holder has it, or the errno of a lock that cannot be taken.
int tryHeldLock(int fd, LockKind kind, const std::string& key);

// Whether the holder of `key` is remembered as stuck: its last wait ran out and it has not
// been had since.
bool holderStuck(const std::string& key);

}  // namespace sorn::platform::posix
