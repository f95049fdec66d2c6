#pragma once
// The locks whose holder kept them past a whole wait (a stopped process), remembered for
// the process: a later taker of the same lock tries once instead of waiting again, until
// the lock has been had. A stuck holder so costs a process one wait, not one per write.
#include <string>

namespace sorn::platform::posix {

// The wait for the lock `key`: `fullMs`, or 0 while its holder is remembered as stuck.
int waitForLock(const std::string& key, int fullMs);

// The outcome of a wait for `key`: `had` forgets a stuck holder, a timeout remembers one.
void noteLockWait(const std::string& key, bool had);

}  // namespace sorn::platform::posix
