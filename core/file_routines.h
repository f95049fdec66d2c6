#pragma once
// Small file-system routines shared by the log files and the internet services. None
// reports to the host: failures go to the debugger output.
#include <cstdint>
#include <string>

#include "platform/error.h"

namespace sorn {

inline constexpr size_t kErrorTextSize = 501;

// Fills `buffer` (kErrorTextSize bytes) with the system's text for `code`, without the
// closing line end; empty when the system has none.
void formatErrorText(char* buffer, platform::SysError code);

// True when a file or folder of that path exists (one trailing separator ignored; the
// path is a search pattern, so wildcards match anything).
bool fileExists(const std::string& path);

// The size of the file in bytes; 0 when it cannot be examined.
int64_t fileSize(const std::string& path);

// True when the folder exists afterwards.
bool createDirectory(const std::string& path);

// Creates the folder and its missing parents, outermost first; the result of making
// the last one. An empty path is refused.
bool createDirectoryTree(const std::string& path);

// The file-name part of a path (base name and extension), as the file mutex is named.
std::string fileMutexName(const std::string& path);

}  // namespace sorn
