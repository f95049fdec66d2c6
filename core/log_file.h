#pragma once
// The guarded append of the log files, shared by every file line.
#include <string>

namespace sorn {

// Appends `entry` to `file` under the file's mutex; false when the mutex was not had
// within 2000 ms or the append failed (reported to the debugger output).
bool dbgWriteToFile(const std::string& file, const std::string& entry);

// The append itself; the caller holds the file mutex.
bool ReallyDbgWriteToFile(const std::string& file, const std::string& entry);

}  // namespace sorn
