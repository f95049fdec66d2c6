#pragma once
// The user the process acts as (its effective uid), read once per process and again in a
// forked child, which may go on as another user: the ownership checks of every lock and log
// append ask for it. A process that changes its own effective uid without forking is not
// followed.
#include <sys/types.h>

namespace sorn::platform::posix {

uid_t processUser();

}  // namespace sorn::platform::posix
