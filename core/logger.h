#pragma once
// The trace logger: time-stamps each message and sends the line to the log file, the
// debugger output, or both, as start-up configured. It never reports a failure.
#include <cstdint>
#include <mutex>
#include <string>

#include "core/log_file.h"

namespace sorn {

class CDbgLog {
public:
    // All outputs off, no file name; the file-name time fields are taken now.
    CDbgLog();

    // Writes one trace line: "[", the time, "] ", the message, CR LF.
    void write(std::string message);
    // As above; a null text writes an empty message.
    void write(const char* text);

    bool enabled() const { return m_enabled; }
    bool toFile() const { return m_toFile; }
    bool toDebugger() const { return m_toDebugger; }
    // The current log file (empty until the first file line, and when the log folder or
    // file was refused as not the user's private one).
    std::string logFilePath() const;

    // Start-up configuration; not changed afterwards.
    void configure(bool enabled, bool toFile, bool toDebugger);

    // The log file name for the logger's creation time and an index.
    std::string logFileName(int fileIndex) const;

private:
    friend class CDbgLogTestAccess;

    void fileOutput(const std::string& line);
    void makeLogFileName();  // caller holds m_nameLock
    // The message box, once, and no file output from then on; caller holds m_nameLock.
    void refuseFileOutput(const std::string& path);
    AppendResult writeToLogFile(const std::string& path, const std::string& line);

    bool m_enabled = false;
    bool m_toFile = false;
    bool m_toDebugger = false;
    std::string m_logFilePath;
    bool m_fileRefused = false;
    int32_t m_year = 0;  // counted from 2000
    int32_t m_month = 0;
    int32_t m_day = 0;
    int32_t m_hour = 0;
    int32_t m_minute = 0;
    int32_t m_second = 0;
    int32_t m_fileIndex = 0;
    // Serialises making the file name, rolling over and refusing within the process.
    mutable std::mutex m_nameLock;
};

// Roll-over limit: a file that has reached this size receives no more lines.
inline constexpr int64_t kLogFileLimit = int64_t{1} << 24;

}  // namespace sorn
