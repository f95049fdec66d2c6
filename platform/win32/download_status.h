#pragma once
// The progress callback of one URL download: it refuses an answer whose HTTP status is 300
// or more (after the redirects the service follows), so that an error page never becomes
// the downloaded file; keeps the announced length, so that a transfer cut short can be told
// from a whole one; tells the caller's progress hook; and aborts the transfer when it
// stalls by the library's own rule, grows past its size limit or the hook says stop, which
// the download service itself never does. Lives on the stack of the download call; the
// service calls it on that thread, the watch of the pace on a system timer's.
#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <urlmon.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/stall_window.h"

namespace sorn::platform::win32 {

struct DownloadLimits {
    long timeoutMs = 0;     // the stall window; 0 or less sets no limit
    long lowSpeed = 0;      // bytes a second below which the transfer stalls
    uint64_t maxBytes = 0;  // a longer body aborts the transfer; 0: no limit
    std::function<bool(uint64_t received, uint64_t total)> progress;  // false stops
};

// Why the download was aborted by this callback.
enum class DownloadAbort { None, Stalled, TooLarge, Stopped, Refused };

class DownloadStatus final : public IBindStatusCallback, public IHttpNegotiate {
public:
    explicit DownloadStatus(DownloadLimits limits);
    ~DownloadStatus();
    DownloadStatus(const DownloadStatus&) = delete;
    DownloadStatus& operator=(const DownloadStatus&) = delete;

    // The last HTTP status the server answered with; 0 when none came.
    DWORD status() const { return status_; }
    // The length the server announced for the data; 0 when it announced none.
    ULONG announcedLength() const { return announced_; }
    DownloadAbort aborted() const { return aborted_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding* binding) override;
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                         LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override;
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD,
                                                   LPWSTR* additional) override {
        if (additional) *additional = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnResponse(DWORD code, LPCWSTR, LPCWSTR, LPWSTR* additional) override;

private:
    static void CALLBACK watch(void* self, BOOLEAN);
    // Counts the body's bytes so far (the service gives them in 32 bits) and applies the
    // size limit and the hook; false when the transfer is to stop.
    bool received(ULONG progress, ULONG progressMax);
    // Aborts the binding once, for `why`.
    void abort(DownloadAbort why);
    HRESULT answer() const { return aborted_ != DownloadAbort::None ? E_ABORT : S_OK; }

    const DownloadLimits limits_;
    DWORD status_ = 0;
    ULONG announced_ = 0;
    ULONG lastProgress_ = 0;
    std::atomic<uint64_t> body_{0};
    std::atomic<DownloadAbort> aborted_{DownloadAbort::None};
    HANDLE timer_ = nullptr;
    std::mutex lock_;     // guards binding_ between the service's thread and the watch
    StallWindow window_;  // the watch's alone
    IBinding* binding_ = nullptr;
};

}  // namespace sorn::platform::win32
