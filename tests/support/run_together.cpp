/*
 * Holds the children at a common start with two pipes: each writes a byte to `ready` once its
 * library is loaded, then blocks on `gate` until the parent closes the last write end.
 */
#include "support/run_together.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace sorn::test {

bool runTogether(HostSandbox& box, int count,
                 const std::function<void(HostLibrary& lib, int index)>& body) {
    int ready[2];
    int gate[2];
    if (::pipe(ready) != 0 || ::pipe(gate) != 0) return false;
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        const pid_t pid = ::fork();
        // The children already made are still released and waited for; the count below then makes
        // the result false.
        if (pid < 0) break;
        if (pid == 0) {
            ::close(ready[0]);
            ::close(gate[1]);
            const bool ok = box.run([&](HostLibrary& lib) {
                // Loaded: say so, then wait until every child is (the gate closes).
                const char byte = 'r';
                ASSERT_EQ(::write(ready[1], &byte, 1), 1);
                char ignored;
                // Nobody writes to the gate, so the read returns 0, the end of file, when it
                // opens.
                ASSERT_EQ(::read(gate[0], &ignored, 1), 0);
                body(lib, index);
            });
            std::_Exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(ready[1]);
    ::close(gate[0]);
    for (size_t loaded = 0; loaded < children.size(); ++loaded) {
        char byte;
        if (::read(ready[0], &byte, 1) != 1) break;
    }
    ::close(gate[1]);  // all at once
    ::close(ready[0]);
    bool all = static_cast<int>(children.size()) == count;
    for (const pid_t pid : children) {
        int status = 0;
        // The wait stands first in the condition so that each child is reaped even after an
        // earlier one failed.
        all = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              all;
    }
    return all;
}

}  // namespace sorn::test
