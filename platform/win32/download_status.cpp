#include "platform/win32/download_status.h"

#include <algorithm>

namespace sorn::platform::win32 {
namespace {

// How often the watch looks at the time since the last progress: a quarter of the limit,
// between 10 ms and one second.
DWORD watchPeriod(ULONGLONG limitMs) {
    return static_cast<DWORD>(std::clamp<ULONGLONG>(limitMs / 4, 10, 1000));
}

// An aborted transfer can still end inside the system's services after the download call
// has returned; they stay loaded for the rest of the process, so that their late work
// never runs into unloaded code when the host unloads this library.
void keepServicesLoaded() {
    for (const char* name : {"urlmon.dll", "wininet.dll"}) {
        HMODULE module = nullptr;
        ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
    }
}

}  // namespace

DownloadStatus::DownloadStatus(long limitMs)
    : limitMs_(limitMs > 0 ? static_cast<ULONGLONG>(limitMs) : 0), last_(::GetTickCount64()) {
    if (limitMs_ == 0) return;
    const DWORD period = watchPeriod(limitMs_);
    if (!::CreateTimerQueueTimer(&timer_, nullptr, &DownloadStatus::watch, this, period, period,
                                 WT_EXECUTEDEFAULT)) {
        timer_ = nullptr;  // no watch: the download runs without the limit
    }
}

DownloadStatus::~DownloadStatus() {
    // Waits for a running watch, so that none outlives this object.
    if (timer_) ::DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    if (stalled_) keepServicesLoaded();
    std::lock_guard<std::mutex> hold(lock_);
    if (binding_) binding_->Release();
}

HRESULT STDMETHODCALLTYPE DownloadStatus::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBindStatusCallback)) {
        *object = static_cast<IBindStatusCallback*>(this);
    } else if (IsEqualIID(iid, IID_IHttpNegotiate)) {
        *object = static_cast<IHttpNegotiate*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DownloadStatus::OnStartBinding(DWORD, IBinding* binding) {
    progressed();
    std::lock_guard<std::mutex> hold(lock_);
    if (binding && !binding_) {
        binding->AddRef();
        binding_ = binding;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DownloadStatus::OnProgress(ULONG, ULONG progressMax, ULONG statusCode,
                                                     LPCWSTR) {
    progressed();
    if (statusCode == BINDSTATUS_BEGINDOWNLOADDATA || statusCode == BINDSTATUS_DOWNLOADINGDATA ||
        statusCode == BINDSTATUS_ENDDOWNLOADDATA) {
        announced_ = progressMax;
    }
    return stalled_ ? E_ABORT : S_OK;
}

HRESULT STDMETHODCALLTYPE DownloadStatus::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) {
    progressed();
    return stalled_ ? E_ABORT : S_OK;
}

HRESULT STDMETHODCALLTYPE DownloadStatus::OnStopBinding(HRESULT, LPCWSTR) {
    std::lock_guard<std::mutex> hold(lock_);
    if (binding_) binding_->Release();
    binding_ = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DownloadStatus::OnResponse(DWORD code, LPCWSTR, LPCWSTR,
                                                     LPWSTR* additional) {
    if (additional) *additional = nullptr;
    status_ = code;
    return code >= 300 ? E_ABORT : S_OK;
}

// The service reports progress only when bytes move; the limit is kept by this timer, which
// aborts the binding once (the service then ends the download call with a failure).
void CALLBACK DownloadStatus::watch(void* context, BOOLEAN) {
    auto* self = static_cast<DownloadStatus*>(context);
    if (self->stalled_ || ::GetTickCount64() - self->last_ < self->limitMs_) return;
    IBinding* binding = nullptr;
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        binding = self->binding_;
        if (!binding) return;
        binding->AddRef();
    }
    self->stalled_ = true;
    binding->Abort();
    binding->Release();
}

}  // namespace sorn::platform::win32
