#pragma once
// Reading a whole file into a text under the file's mutex, as the query reads its
// temporary file back. Failures go to the debugger output only.
#include <string>

namespace sorn::net {

// True when the file exists and was read whole under its mutex (waited for at most
// 2000 ms); the text ends before the first 0 byte of the file.
bool readFromFile(const std::string& file, std::string* result);

// The read itself; the caller holds the file's mutex.
bool _reallyReadFromFile(const std::string& file, std::string* result);

}  // namespace sorn::net
