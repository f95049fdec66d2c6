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
// The message-box text for a log folder or file that is not the user's private one.
constexpr const char* kRefusedText = "*** Refused to log to ";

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
        return files.refusedAsNotPrivate(error) ? AppendResult::Refused : AppendResult::Failed;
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
    platform::System& system = platform::system();
    const std::string folder = system.logFolderPrefix(system.executablePath()) + kLogFolderSuffix;
    if (!createDirectoryTree(folder)) {
        system.messageBox(kMessageBoxTitle, "*** Failed to create " + folder);
    } else if (platform::files().checkPrivateFolder(folder) != platform::kOk) {
        refuseFileOutput(folder);
    }
    m_logFilePath = folder + system.separator() + logFileName(m_fileIndex);
}

void CDbgLog::refuseFileOutput(const std::string& path) {
    if (m_fileRefused) return;
    m_fileRefused = true;
    platform::system().messageBox(kMessageBoxTitle, kRefusedText + path);
}

// Rolls over when the current file has reached the limit; the size is examined under
// the file mutex at the append. Name making is serialised within the process, but the
// name lock is not held across the append, so each caller waits for the file mutex alone.
void CDbgLog::fileOutput(const std::string& line) {
    std::string path;
    {
        std::lock_guard<std::mutex> hold(m_nameLock);
        if (m_logFilePath.empty() && !m_fileRefused) makeLogFileName();
        if (m_fileRefused) return;
        path = m_logFilePath;
    }
    AppendResult result = appendLogLine(path, line, kLogFileLimit);
    if (result == AppendResult::Full) {
        {
            std::lock_guard<std::mutex> hold(m_nameLock);
            if (m_logFilePath == path) {  // not rolled over by another caller meanwhile
                ++m_fileIndex;
                makeLogFileName();
            }
            if (m_fileRefused) return;
            path = m_logFilePath;
        }
        result = writeToLogFile(path, line);
    }
    if (result == AppendResult::Refused) {
        std::lock_guard<std::mutex> hold(m_nameLock);
        refuseFileOutput(path);
    }
}

AppendResult CDbgLog::writeToLogFile(const std::string& path, const std::string& line) {
    return path.empty() ? AppendResult::Failed : appendLogLine(path, line, -1);
}

bool dbgWriteToFile(const std::string& file, const std::string& entry) {
    return appendLogLine(file, entry, -1) == AppendResult::Appended;
}

bool ReallyDbgWriteToFile(const std::string& file, const std::string& entry) {
    return appendEntry(file, entry, -1) == AppendResult::Appended;
}

AppendResult appendLogLine(const std::string& file, const std::string& entry, int64_t limit) {
    AppendResult result = AppendResult::Failed;
    underRepeatedFileMutex(file, [&] { result = appendEntry(file, entry, limit); });
    return result;
}

}  // namespace sorn
