// The internet services of Windows: the post through WinINet, the download through the
// URL download service into a new file beside the destination, moved over it on success.
#include "platform/http.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <urlmon.h>
#include <wininet.h>

#include <memory>

#include "platform/multibyte.h"
#include "platform/win32/download_status.h"

namespace sorn::platform {
namespace {

constexpr DWORD kReadChunk = 2048;
constexpr DWORD_PTR kContext = 1;

struct InternetHandleClose {
    void operator()(void* handle) const { ::InternetCloseHandle(static_cast<HINTERNET>(handle)); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleClose>;

void setTimeouts(HINTERNET handle, long timeoutMs) {
    DWORD limit = static_cast<DWORD>(timeoutMs);
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        ::InternetSetOptionA(handle, option, &limit, sizeof(limit));
    }
}

// True for a URL whose scheme, compared without regard to case, is http or https.
bool hasWebScheme(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme == "http" || scheme == "https";
}

// The folder part of a file path, with its trailing separator; empty for a bare name.
std::string folderOf(const std::string& path) {
    const size_t back = multibyte().findLast(path, '\\');
    const size_t slash = multibyte().findLast(path, '/');
    size_t last = back;
    if (last == std::string::npos || (slash != std::string::npos && slash > last)) last = slash;
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// True unless the server announced a length that the file does not have.
bool wholeFile(const char* path, ULONG announced) {
    if (announced == 0) return true;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    return data.nFileSizeHigh == 0 && data.nFileSizeLow == announced;
}

class Win32Http final : public Http {
public:
    HttpPostResult post(const HttpPost& request) override {
        HttpPostResult result;
        InternetHandle session(::InternetOpenA(request.userAgent.c_str(),
                                               INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        if (!session) {
            result.failed = PostStep::Open;
            return result;
        }
        setTimeouts(static_cast<HINTERNET>(session.get()), request.timeoutMs);
        InternetHandle connection(::InternetConnectA(static_cast<HINTERNET>(session.get()),
                                                     request.host.c_str(), request.port, nullptr,
                                                     nullptr, INTERNET_SERVICE_HTTP, 0, kContext));
        if (!connection) {
            result.failed = PostStep::Connect;
            return result;
        }
        const char* accept[] = {request.accept.c_str(), nullptr};
        DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT;
        if (request.secure) flags |= INTERNET_FLAG_SECURE;
        InternetHandle call(
            ::HttpOpenRequestA(static_cast<HINTERNET>(connection.get()), "POST",
                               request.path.empty() ? "/" : request.path.c_str(), nullptr,
                               request.referrer.empty() ? nullptr : request.referrer.c_str(),
                               request.accept.empty() ? nullptr : accept, flags, kContext));
        if (!call) {
            result.failed = PostStep::Request;
            return result;
        }
        HINTERNET handle = static_cast<HINTERNET>(call.get());
        // Each handle takes the limits for itself (Wine applies them only to the request).
        setTimeouts(static_cast<HINTERNET>(connection.get()), request.timeoutMs);
        setTimeouts(handle, request.timeoutMs);
        if (!::HttpSendRequestA(handle, request.header.empty() ? nullptr : request.header.c_str(),
                                static_cast<DWORD>(request.header.size()),
                                const_cast<char*>(request.body.data()),
                                static_cast<DWORD>(request.body.size()))) {
            result.failed = PostStep::Send;
            return result;
        }
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!::HttpQueryInfoA(handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                              &size, nullptr)) {
            result.failed = PostStep::Status;
            return result;
        }
        result.status = status;
        if (status >= 300) return result;
        char chunk[kReadChunk];
        DWORD got = 0;
        while (::InternetReadFile(handle, chunk, kReadChunk, &got) && got > 0) {
            result.body.append(chunk, got);
        }
        return result;
    }

    DownloadResult download(const DownloadRequest& request) override {
        return {downloadTo(request.url, request.path, request.timeoutMs), 0, {}};
    }

    DownloadOutcome downloadTo(const std::string& url, const std::string& path, long timeoutMs) {
        if (!hasWebScheme(url)) return DownloadOutcome::MalformedUrl;
        // The internet services of this process take these limits for every new request.
        setTimeouts(nullptr, timeoutMs);
        std::string folder = folderOf(path);
        char partial[MAX_PATH] = {};
        if (::GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "srn", 0, partial) == 0) {
            return DownloadOutcome::Failed;
        }
        win32::DownloadStatus status(timeoutMs);
        const HRESULT hr = ::URLDownloadToFileA(nullptr, url.c_str(), partial, 0, &status);
        if (hr == S_OK && !status.stalled() && status.status() < 300 &&
            wholeFile(partial, status.announcedLength()) &&
            ::MoveFileExA(partial, path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
            return DownloadOutcome::Done;
        }
        ::DeleteFileA(partial);
        if (hr == MK_E_SYNTAX) return DownloadOutcome::MalformedUrl;
        if (hr == E_OUTOFMEMORY) return DownloadOutcome::OutOfMemory;
        return DownloadOutcome::Failed;
    }
};

}  // namespace

Http& Http::real() {
    static Win32Http instance;
    return instance;
}

}  // namespace sorn::platform
