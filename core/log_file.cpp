#include "core/log_file.h"

#include <cstdio>

#include "core/file_mutex.h"
#include "core/file_routines.h"
#include "core/logger.h"
#include "platform/files.h"
#include "platform/system.h"

namespace sorn {
namespace {

constexpr const char* kAppendSignature =
    "FileServices::ReallyDbgWriteToFile( CString file, CString entry) - ";
constexpr const char* kLogFolderSuffix = "sornlogs";
constexpr const char* kMessageBoxTitle = "sorn Logging Message";

// The failure message of one append step: signature, the step's words, the file and
// the system's text for the error.
void reportAppendFailure(const char* call, const std::string& file, platform::SysError code) {
    char text[kErrorTextSize];
    formatErrorText(text, code);
    std::string message(kAppendSignature);
    message.append("error in call to ").append(call).append("(), file = ").append(file);
    message.append(", errbuf = ").append(text);
    platform::system().debugOutput(message);
}

// Open, size, position at the end, write, close; the first step that fails is
// reported. A `limit` of 0 or more leaves a file of that size untouched (Full).
AppendResult appendEntry(const std::string& file, const std::string& entry, int64_t limit) {
    platform::Files& files = platform::files();
    platform::FileHandle handle{};
    if (const auto error = files.open(file, platform::OpenMode::AppendExclusive, handle)) {
        reportAppendFailure("CreateFile", file, error);
        return AppendResult::Failed;
    }
    uint64_t size = 0;
    const char* step = "GetFileSize";
    platform::SysError error = files.size(handle, size);
    const bool full = error == platform::kOk && limit >= 0 && size >= static_cast<uint64_t>(limit);
    if (error == platform::kOk && !full) {
        step = "SetFilePointer";
        error = files.seek(handle, size);
    }
    if (error == platform::kOk && !full) {
        step = "WriteFile";
        error = files.write(handle, entry.data(), entry.size());
    }
    if (error != platform::kOk) reportAppendFailure(step, file, error);
    if (files.close(handle) != platform::kOk) {
        platform::system().debugOutput(std::string(kAppendSignature) +
                                       "error in call to CloseHandle(), file = " + file);
    }
    if (error != platform::kOk) return AppendResult::Failed;
    return full ? AppendResult::Full : AppendResult::Appended;
}

}  // namespace

std::string CDbgLog::logFileName(int fileIndex) const {
    char name[80];
    std::snprintf(name, sizeof name, "sorn_%02d%02d%02d_%02d%02d_%02d_%03d.log", m_year, m_month,
                  m_day, m_hour, m_minute, m_second, fileIndex);
    return name;
}

void CDbgLog::makeLogFileName() {
    const std::string folder = platform::system().executablePath() + kLogFolderSuffix;
    if (!createDirectory(folder)) {
        platform::system().messageBox(kMessageBoxTitle, "*** Failed to create " + folder);
    }
    m_logFilePath = folder + platform::system().separator() + logFileName(m_fileIndex);
}

// Rolls over when the current file has reached the limit; the size is examined under
// the file mutex at the append, and name making is serialised within the process.
void CDbgLog::fileOutput(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_nameLock);
    if (m_logFilePath.empty()) makeLogFileName();
    if (appendLogLine(m_logFilePath, line, kLogFileLimit) == AppendResult::Full) {
        ++m_fileIndex;
        makeLogFileName();
        writeToLogFile(m_logFilePath, line);
    }
}

void CDbgLog::writeToLogFile(const std::string& path, const std::string& line) {
    if (!path.empty()) dbgWriteToFile(path, line);
}

bool dbgWriteToFile(const std::string& file, const std::string& entry) {
    return appendLogLine(file, entry, -1) == AppendResult::Appended;
}

bool ReallyDbgWriteToFile(const std::string& file, const std::string& entry) {
    return appendEntry(file, entry, -1) == AppendResult::Appended;
}

AppendResult appendLogLine(const std::string& file, const std::string& entry, int64_t limit) {
    AppendResult result = AppendResult::Failed;
    underFileMutex(file, [&] { result = appendEntry(file, entry, limit); });
    return result;
}

}  // namespace sorn
