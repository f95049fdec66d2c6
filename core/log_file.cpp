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

void CDbgLog::fileOutput(const std::string& line) {
    std::string path;
    {
        std::lock_guard<std::mutex> hold(m_nameLock);
        if (!m_logFilePath.empty() && fileSize(m_logFilePath) >= kLogFileLimit) {
            ++m_fileIndex;
            makeLogFileName();
        }
        if (m_logFilePath.empty()) makeLogFileName();
        path = m_logFilePath;
    }
    writeToLogFile(path, line);
}

void CDbgLog::writeToLogFile(const std::string& path, const std::string& line) {
    if (!path.empty()) dbgWriteToFile(path, line);
}

bool dbgWriteToFile(const std::string& file, const std::string& entry) {
    return underFileMutex(file, [&] { return ReallyDbgWriteToFile(file, entry); });
}

bool ReallyDbgWriteToFile(const std::string& file, const std::string& entry) {
    platform::Files& files = platform::files();
    platform::FileHandle handle{};
    if (const auto error = files.open(file, platform::OpenMode::AppendExclusive, handle)) {
        reportAppendFailure("CreateFile", file, error);
        return false;
    }
    // Size, position at the end, write: the first step that fails is reported.
    uint64_t size = 0;
    const char* step = "GetFileSize";
    platform::SysError error = files.size(handle, size);
    if (error == platform::kOk) {
        step = "SetFilePointer";
        error = files.seek(handle, size);
    }
    if (error == platform::kOk) {
        step = "WriteFile";
        error = files.write(handle, entry.data(), entry.size());
    }
    if (error != platform::kOk) reportAppendFailure(step, file, error);
    if (files.close(handle) != platform::kOk) {
        platform::system().debugOutput(std::string(kAppendSignature) +
                                       "error in call to CloseHandle(), file = " + file);
    }
    return error == platform::kOk;
}

}  // namespace sorn
