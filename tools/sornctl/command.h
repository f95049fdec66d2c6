#pragma once
// sornctl's sub-command families register themselves here; main builds the command
// line from every registered family.
#include <CLI/CLI.hpp>
#include <string>

namespace sornctl {

// What every command shares: the output form and the exit code it sets.
struct Context {
    bool json = false;
    int exitCode = 0;  // 0 success, 1 failure (2, usage, is CLI11's)
};

using Installer = void (*)(CLI::App& app, Context& context);

struct Registration {
    explicit Registration(Installer installer);
};

void installAll(CLI::App& app, Context& context);

}  // namespace sornctl
