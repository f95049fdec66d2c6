#pragma once
// Reading a whole file into a text under the file's mutex, as the query reads its
// temporary file back. Failures go to the debugger output only.
#include <string>

namespace sorn::platform {
class TempFile;
}

namespace sorn::net {

// True when the file exists and was read whole under its mutex (waited for at most
// 2000 ms); the text ends before the first 0 byte of the file.
bool readFromFile(const std::string& file, std::string* result);

// Reads a call's temporary file back whole, as readFromFile does. A temporary that is open
// already is read through its own descriptor, without a mutex: it is locked by the call and
// no one else has its name.
bool readFromTemporary(const platform::TempFile& file, std::string* result);

// The read itself; the caller holds the file's mutex.
bool _reallyReadFromFile(const std::string& file, std::string* result);

}  // namespace sorn::net
