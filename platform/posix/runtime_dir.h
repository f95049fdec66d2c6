#pragma once
// The per-user runtime folder of the POSIX backend (file locks, debugger output):
// $XDG_RUNTIME_DIR/sorn when $XDG_RUNTIME_DIR is an absolute path to a folder of the user's
// that no one else can write, else $XDG_STATE_HOME/sorn/run (default ~/.local/state), a
// folder no other user can create first. Made 0700, owner checked, never through a link;
// a loose folder of the user's is set back to 0700 and loses the entries of other users.
#include <cstdint>
#include <string>

#include "platform/system.h"

namespace sorn::platform::posix {

// The folder path (made when missing), or empty with `error` set when neither place can be
// made or is safely the user's own. `sub` names a folder inside it to make too.
// The answer is remembered for the process; makeRuntimeDir checks and makes it anew and
// remembers the new answer.
std::string runtimeDir(const std::string& sub = {}, uint32_t* error = nullptr);
std::string makeRuntimeDir(const std::string& sub, uint32_t* error = nullptr);

// Why the last choice did not take $XDG_RUNTIME_DIR/sorn (why None when it did).
RuntimeNotice runtimeNotice();

// Makes `path` a 0700 folder of the user's (mkdir when missing): refuses a link, a non-folder
// and another owner; a loose one is set back to 0700 and its foreign entries are removed.
// 0 or the errno of the refusal (ENOTDIR, EPERM) or of the failed step.
int makePrivateFolder(const std::string& path);

}  // namespace sorn::platform::posix
