#pragma once
// The console's control handler of StopSignals (signals.h): notes a stop request and answers
// TRUE for the events it takes (Ctrl-C, Ctrl-Break, the console closing), FALSE for others.
#include <windows.h>

namespace sornctl {

BOOL WINAPI onConsoleEvent(DWORD event);

}  // namespace sornctl
