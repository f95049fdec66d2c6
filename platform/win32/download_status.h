#pragma once
// The progress callback of one URL download: it refuses an answer whose HTTP status is 300
// or more (after the redirects the service follows), so that an error page never becomes
// the downloaded file; keeps the announced length, so that a transfer cut short can be told
// from a whole one; and aborts the transfer when no progress has come for the no-progress
// limit, which the download service itself never does. Lives on the stack of the download
// call; the service calls it on that thread, the watch of the limit on a system timer's.
#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <urlmon.h>

#include <atomic>
#include <mutex>

namespace sorn::platform::win32 {

class DownloadStatus final : public IBindStatusCallback, public IHttpNegotiate {
public:
    // `limitMs`: the longest time without progress; 0 or less sets no limit.
    explicit DownloadStatus(long limitMs);
    ~DownloadStatus();
    DownloadStatus(const DownloadStatus&) = delete;
    DownloadStatus& operator=(const DownloadStatus&) = delete;

    // The last HTTP status the server answered with; 0 when none came.
    DWORD status() const { return status_; }
    // The length the server announced for the data; 0 when it announced none.
    ULONG announcedLength() const { return announced_; }
    // True when the transfer was aborted for want of progress.
    bool stalled() const { return stalled_; }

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
    void progressed() { last_ = ::GetTickCount64(); }

    DWORD status_ = 0;
    ULONG announced_ = 0;
    const ULONGLONG limitMs_;
    std::atomic<ULONGLONG> last_;
    std::atomic<bool> stalled_{false};
    HANDLE timer_ = nullptr;
    std::mutex lock_;  // guards binding_ between the service's thread and the watch
    IBinding* binding_ = nullptr;
};

}  // namespace sorn::platform::win32
