#pragma once
// Fault sweeps and power cuts for any writer that goes through the POSIX file layer.
// A sweep fails call N of the layer for N = 1, 2, ... until the operation runs without a
// fault; a crash run cuts the power after every call of one clean run. Either way the
// target must be the old file or the new one, byte for byte, never a mix.
#include <functional>
#include <optional>
#include <string>

#include "platform/fake/posix/fake_file_system.h"

namespace sorn::test {

struct DurableWrite {
    std::string target;                 // the file the operation replaces
    std::function<void()> prepare;      // puts the old state in place before every run
    std::function<bool()> run;          // the operation; true when it reports success
    std::optional<std::string> before;  // the target's old content (none: no file)
    std::string after;                  // the target's new content
    std::string call = {};              // only calls of this name fail (empty: any call)
    int error = 5;                      // the errno the failing call gives (EIO)
    // Stands for `after` when the new content is not known in advance (a random key).
    std::function<bool(const std::string&)> isAfter = nullptr;
    // The most bytes one write takes (0: all it is given), as a disk that fills up a little
    // at a time: the writer's loop and its failure part-way are swept too.
    size_t writeLimit = 0;
};

struct DurableFigures {
    int runs = 0;    // operations run
    int faults = 0;  // calls failed, or power cuts modelled
};

// After every run: a reported success left the new content, a failure the old or the
// new one; nothing new stays beside the target; no descriptor is left open.
DurableFigures sweepFaults(platform::fake::FakeFileSystem& files, const DurableWrite& write);

// One clean run with a power cut modelled after every call of the file layer: the target
// is old or new at each, and new after the operation returned success.
DurableFigures crashAtEveryStep(platform::fake::FakeFileSystem& files, const DurableWrite& write);

}  // namespace sorn::test
