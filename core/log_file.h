#pragma once
// The guarded append of the log files, shared by every file line.
#include <cstdint>
#include <string>

namespace sorn {

// Appends `entry` to `file` under the file's mutex; false when the mutex was not had
// within 2000 ms or the append failed (reported to the debugger output).
bool dbgWriteToFile(const std::string& file, const std::string& entry);

// The append itself; the caller holds the file mutex.
bool ReallyDbgWriteToFile(const std::string& file, const std::string& entry);

// Refused: the file is a link or not the user's own private file (POSIX), and stays so.
enum class AppendResult { Appended, Full, Failed, Refused };

// The guarded append of a log line: nothing is written to a file that has reached
// `limit` bytes (Full), so that the caller rolls over to the next file. The size is
// the one seen under the file mutex.
AppendResult appendLogLine(const std::string& file, const std::string& entry, int64_t limit);

}  // namespace sorn
