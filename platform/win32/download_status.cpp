#include "platform/win32/download_status.h"

namespace sorn::platform::win32 {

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

HRESULT STDMETHODCALLTYPE DownloadStatus::OnProgress(ULONG, ULONG progressMax, ULONG statusCode,
                                                     LPCWSTR) {
    if (statusCode == BINDSTATUS_BEGINDOWNLOADDATA || statusCode == BINDSTATUS_DOWNLOADINGDATA ||
        statusCode == BINDSTATUS_ENDDOWNLOADDATA) {
        announced_ = progressMax;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DownloadStatus::OnResponse(DWORD code, LPCWSTR, LPCWSTR,
                                                     LPWSTR* additional) {
    if (additional) *additional = nullptr;
    status_ = code;
    return code >= 300 ? E_ABORT : S_OK;
}

}  // namespace sorn::platform::win32
