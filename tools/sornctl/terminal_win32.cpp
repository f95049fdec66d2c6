// The console on standard error: its window's width, asked each time the bar is drawn (at
// most ten times a second), and its escape-sequence mode, switched on while the bar lives.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "terminal.h"

namespace sornctl {
namespace {

DWORD oldMode = 0;

HANDLE standardError() {
    return GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace

void prepareStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// A console that cannot take escape sequences gets no bar: its line would fill with them.
Terminal::Terminal() {
    if (!GetConsoleMode(standardError(), &oldMode)) return;
    usable_ = SetConsoleMode(standardError(), oldMode | ENABLE_PROCESSED_OUTPUT |
                                                  ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

Terminal::~Terminal() {
    if (usable_) SetConsoleMode(standardError(), oldMode);
}

size_t Terminal::columns() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(standardError(), &info)) return 80;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? static_cast<size_t>(width) : 80;
}

}  // namespace sornctl
