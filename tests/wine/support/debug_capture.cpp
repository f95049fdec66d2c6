#include "support/debug_capture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

namespace sorn::test {
namespace {

constexpr DWORD kBufferSize = 4096;
constexpr char kMark[] = "debug capture mark ";
// Only a lost mark waits this long: the test then fails instead of hanging.
constexpr auto kMarkLimit = std::chrono::seconds(60);

bool isMark(const std::string& message) {
    return message.rfind(kMark, 0) == 0;
}

}  // namespace

DebugCapture::DebugCapture() {
    bufferReady_ = ::CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
    dataReady_ = ::CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
    stop_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    mapping_ = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize,
                                    "DBWIN_BUFFER");
    if (bufferReady_ && dataReady_ && stop_ && mapping_) {
        view_ = ::MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kBufferSize);
    }
    if (!view_) return;
    // A data signal left from an earlier viewer holds no message for this one. The buffer
    // is offered once here, so the first sender finds it ready, and after that only when
    // the message in it has been taken: offered again any sooner, the next message would
    // overwrite one not yet read.
    ::ResetEvent(dataReady_);
    ::SetEvent(bufferReady_);
    reader_ = std::thread([this] { run(); });
}

DebugCapture::~DebugCapture() {
    if (stop_) ::SetEvent(stop_);
    if (reader_.joinable()) reader_.join();
    if (view_) ::UnmapViewOfFile(view_);
    for (void* handle : {mapping_, stop_, dataReady_, bufferReady_}) {
        if (handle) ::CloseHandle(handle);
    }
}

// The buffer: the sender's process id, then the zero-terminated message. Every process of
// the session sends to the one viewer; only this process's messages are kept.
void DebugCapture::run() {
    const auto* sender = static_cast<const DWORD*>(view_);
    const char* text = static_cast<const char*>(view_) + sizeof(DWORD);
    const HANDLE waited[] = {stop_, dataReady_};
    while (::WaitForMultipleObjects(2, waited, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        if (*sender == ::GetCurrentProcessId()) {
            std::string message(text, ::strnlen(text, kBufferSize - sizeof(DWORD)));
            {
                std::lock_guard<std::mutex> hold(lock_);
                messages_.push_back(std::move(message));
            }
            arrived_.notify_all();
        }
        ::SetEvent(bufferReady_);
    }
}

std::vector<std::string> DebugCapture::messages() {
    const std::string mark = kMark + std::to_string(++marks_);
    ::OutputDebugStringA(mark.c_str());
    std::unique_lock<std::mutex> hold(lock_);
    const bool arrived = arrived_.wait_for(hold, kMarkLimit, [&] {
        return std::find(messages_.begin(), messages_.end(), mark) != messages_.end();
    });
    EXPECT_TRUE(arrived) << "the viewer's own mark never arrived";
    std::vector<std::string> kept;
    std::copy_if(messages_.begin(), messages_.end(), std::back_inserter(kept),
                 [](const std::string& message) { return !isMark(message); });
    return kept;
}

}  // namespace sorn::test
