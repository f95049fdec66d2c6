#include "platform/win32/download_status.h"

#include <utility>

namespace sorn::platform::win32 {
namespace {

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

DownloadStatus::DownloadStatus(DownloadLimits limits)
    : limits_(std::move(limits)), window_(limits_.timeoutMs, limits_.lowSpeed) {
    if (limits_.timeoutMs <= 0) return;
    window_.start(steadyMs());
    const DWORD period = static_cast<DWORD>(window_.pollMs());
    if (!::CreateTimerQueueTimer(&timer_, nullptr, &DownloadStatus::watch, this, period, period,
                                 WT_EXECUTEDEFAULT)) {
        timer_ = nullptr;  // no watch: the download runs without the limit
    }
}

DownloadStatus::~DownloadStatus() {
    // Waits for a running watch, so that none outlives this object.
    if (timer_) ::DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    if (aborted_ != DownloadAbort::None) keepServicesLoaded();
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
    std::lock_guard<std::mutex> hold(lock_);
    if (binding && !binding_) {
        binding->AddRef();
        binding_ = binding;
    }
    return answer();
}

HRESULT STDMETHODCALLTYPE DownloadStatus::OnProgress(ULONG progress, ULONG progressMax,
                                                     ULONG statusCode, LPCWSTR) {
    if (statusCode == BINDSTATUS_BEGINDOWNLOADDATA || statusCode == BINDSTATUS_DOWNLOADINGDATA ||
        statusCode == BINDSTATUS_ENDDOWNLOADDATA) {
        announced_ = progressMax;
        if (!received(progress, progressMax)) return E_ABORT;
    }
    return answer();
}

bool DownloadStatus::received(ULONG progress, ULONG progressMax) {
    // A count below the last one has passed 4 GiB.
    const uint64_t body = body_ += static_cast<ULONG>(progress - lastProgress_);
    lastProgress_ = progress;
    if (limits_.maxBytes != 0 && body > limits_.maxBytes) {
        abort(DownloadAbort::TooLarge);
        return false;
    }
    if (limits_.progress && !limits_.progress(body, progressMax)) {
        abort(DownloadAbort::Stopped);
        return false;
    }
    return true;
}

HRESULT STDMETHODCALLTYPE DownloadStatus::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) {
    return answer();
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
    if (code < 300) return answer();
    aborted_ = DownloadAbort::Refused;
    return E_ABORT;
}

void DownloadStatus::abort(DownloadAbort why) {
    DownloadAbort none = DownloadAbort::None;
    if (!aborted_.compare_exchange_strong(none, why)) return;
    IBinding* binding = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        binding = binding_;
        if (!binding) return;
        binding->AddRef();
    }
    binding->Abort();
    binding->Release();
}

// The service reports progress only when bytes move; the stall rule is kept by this timer, which
// aborts the binding once (the service then ends the download call with a failure).
void CALLBACK DownloadStatus::watch(void* context, BOOLEAN) {
    auto* self = static_cast<DownloadStatus*>(context);
    if (self->aborted_ != DownloadAbort::None) return;
    if (self->window_.stalled(steadyMs(), self->body_)) self->abort(DownloadAbort::Stalled);
}

}  // namespace sorn::platform::win32
