#pragma once
// sornctl's sub-command families register themselves here; main builds the command
// line from every registered family.
#include <CLI/CLI.hpp>
#include <string>

namespace sornctl {

// What every command shares: the output form and the exit code it sets (output.h).
struct Context {
    bool json = false;
    bool verbose = false;  // getters and sets label what they print
    int exitCode = 0;
};

using Installer = void (*)(CLI::App& app, Context& context);

struct Registration {
    explicit Registration(Installer installer);
};

void installAll(CLI::App& app, Context& context);

// The roff manual page of `app`: every command with its help text, and the exit codes.
std::string manualPage(CLI::App& app);

}  // namespace sornctl
