#pragma once
// The standard streams as sornctl writes them, and the terminal on standard error that the
// download progress bar draws on.
#include <cstddef>

namespace sornctl {

// Standard output and standard error pass every byte as written: no line-end translation,
// so a value or a response prints exactly as the library gave it.
void prepareStandardStreams();

class Terminal {
public:
    // Follows the terminal's width and has it take the escape sequences the bar draws with,
    // while it lives; changes nothing when standard error is not a terminal.
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Whether standard error is a terminal the bar can draw on.
    bool usable() const { return usable_; }
    // Its width in columns; 80 when it does not say.
    size_t columns() const;

private:
    bool usable_ = false;
};

}  // namespace sornctl
