#include "support/debug_capture.h"

#include <windows.h>

#include <cstring>

namespace sorn::test {
namespace {

constexpr DWORD kBufferSize = 4096;

}  // namespace

DebugCapture::DebugCapture() {
    bufferReady_ = ::CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
    dataReady_ = ::CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
    mapping_ = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize,
                                    "DBWIN_BUFFER");
    if (bufferReady_ && dataReady_ && mapping_) {
        view_ = ::MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kBufferSize);
    }
    if (view_) reader_ = std::thread([this] { run(); });
}

DebugCapture::~DebugCapture() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (view_) ::UnmapViewOfFile(view_);
    for (void* handle : {mapping_, dataReady_, bufferReady_}) {
        if (handle) ::CloseHandle(handle);
    }
}

// The buffer: the sender's process id, then the zero-terminated message. Every process of
// the session sends to the one viewer; only this process's messages are kept.
void DebugCapture::run() {
    const auto* sender = static_cast<const DWORD*>(view_);
    const char* text = static_cast<const char*>(view_) + sizeof(DWORD);
    while (!stop_) {
        ::SetEvent(bufferReady_);
        if (::WaitForSingleObject(dataReady_, 50) != WAIT_OBJECT_0) continue;
        if (*sender != ::GetCurrentProcessId()) continue;
        std::string message(text, ::strnlen(text, kBufferSize - sizeof(DWORD)));
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back(std::move(message));
    }
}

std::vector<std::string> DebugCapture::messages() const {
    // A message sent just before this call may still be on its way to the reader.
    ::Sleep(100);
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
}

}  // namespace sorn::test
