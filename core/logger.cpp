/*
 * Stamps each message with the local time, builds the whole line once and passes that same text to
 * each output switched on by configure, which must run first because all outputs start off.
 */
#include "core/logger.h"

#include "core/time_text.h"
#include "platform/system.h"

namespace sorn {

CDbgLog::CDbgLog() {
    const platform::LocalTime now = platform::system().localTime(platform::system().now());
    m_year = now.year - 2000;
    m_month = now.month;
    m_day = now.day;
    m_hour = now.hour;
    m_minute = now.minute;
    m_second = now.second;
}

void CDbgLog::configure(bool enabled, bool toFile, bool toDebugger) {
    m_enabled = enabled;
    m_toFile = toFile;
    m_toDebugger = toDebugger;
}

void CDbgLog::write(const char* text) {
    write(std::string(text ? text : ""));
}

void CDbgLog::write(std::string message) {
    if (!m_enabled) return;
    const platform::LocalTime now = platform::system().localTime(platform::system().now());
    std::string line;
    // The 5 covers the bracket, the "] " and CR LF: a 10-byte message reserves 24 + 10 + 5 = 39.
    line.reserve(kTimeTextSize + message.size() + 5);
    line += '[';
    appendTimeText(line, now);
    line.append("] ").append(message).append("\r\n");
    if (m_toFile) fileOutput(line);
    if (m_toDebugger) platform::system().debugOutput(line);
}

std::string CDbgLog::logFilePath() const {
    // The path is copied under the lock, so a roll-over cannot change it midway.
    std::lock_guard<std::mutex> hold(m_nameLock);
    return m_fileRefused ? std::string() : m_logFilePath;
}

}  // namespace sorn
