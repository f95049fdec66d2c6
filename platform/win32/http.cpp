// The internet services of Windows: the post through WinINet, the download through the
// URL download service into a new file beside the destination, moved over it on success;
// both under the library's own stall rule and size limit.
#include "platform/http.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <urlmon.h>
#include <wininet.h>

#include <cstdio>
#include <memory>

#include "platform/multibyte.h"
#include "platform/stall_window.h"
#include "platform/system.h"
#include "platform/transfer_causes.h"
#include "platform/win32/download_status.h"
#include "platform/win32/last_error.h"
#include "platform/win32/own_thread.h"
#include "platform/win32/wininet_post.h"

namespace sorn::platform {
namespace {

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
        // WinINet keeps no limit while it connects and none on a slow answer: the exchange
        // runs on a thread of its own, and this one gives up on it by the stall rule.
        auto exchange = std::make_shared<win32::PostExchange>(request);
        if (!win32::startOwnThread([exchange] { exchange->run(); })) exchange->run();
        StallWindow window(request.timeoutMs, request.lowSpeed);
        window.start(steadyMs());
        const DWORD period = request.timeoutMs > 0 ? static_cast<DWORD>(window.pollMs()) : 1000;
        while (!exchange->waitDone(period)) {
            if (request.timeoutMs > 0 && window.stalled(steadyMs(), exchange->received())) {
                return exchange->take(transferStalled(request.timeoutMs, request.lowSpeed));
            }
        }
        return exchange->take({});
    }

    DownloadResult download(const DownloadRequest& request) override {
        DownloadResult result;
        if (!hasWebScheme(request.url)) {
            result.outcome = DownloadOutcome::MalformedUrl;
            return result;
        }
        // The bytes go to the caller's own temporary, or to a new file beside the path that
        // replaces it only on success. The limits are the library's own: the system's
        // process-wide settings, which are the host's, stay as they are.
        char partial[MAX_PATH] = {};
        const std::string folder = folderOf(request.path);
        if (!request.intoPath &&
            ::GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "srn", 0, partial) == 0) {
            result.outcome = DownloadOutcome::Failed;
            result.cause = fileNotWritten(system().errorText(win32::lastError()));
            return result;
        }
        const char* target = request.intoPath ? request.path.c_str() : partial;
        win32::DownloadStatus status(win32::DownloadLimits{.timeoutMs = request.timeoutMs,
                                                           .lowSpeed = request.lowSpeed,
                                                           .maxBytes = request.maxBytes,
                                                           .progress = request.progress});
        const HRESULT hr = ::URLDownloadToFileA(nullptr, request.url.c_str(), target, 0, &status);
        result.status = status.status();
        const bool whole = hr == S_OK && status.aborted() == win32::DownloadAbort::None &&
                           status.status() < 300 && wholeFile(target, status.announcedLength());
        if (whole && (request.intoPath ||
                      ::MoveFileExA(partial, request.path.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))) {
            return result;
        }
        if (!request.intoPath) ::DeleteFileA(partial);
        result.outcome = hr == MK_E_SYNTAX     ? DownloadOutcome::MalformedUrl
                         : hr == E_OUTOFMEMORY ? DownloadOutcome::OutOfMemory
                                               : DownloadOutcome::Failed;
        result.cause = causeOf(status, request, hr, whole);
        return result;
    }

private:
    // Why a download failed, in the words both builds use.
    static std::string causeOf(const win32::DownloadStatus& status, const DownloadRequest& request,
                               HRESULT hr, bool whole) {
        switch (status.aborted()) {
            case win32::DownloadAbort::Stalled:
                return transferStalled(request.timeoutMs, request.lowSpeed);
            case win32::DownloadAbort::TooLarge:
                return answerTooLarge(request.maxBytes);
            case win32::DownloadAbort::Stopped:
                return std::string(kStoppedByHost);
            case win32::DownloadAbort::Refused:
                return serverAnswered(status.status());
            case win32::DownloadAbort::None:
                break;
        }
        if (hr == E_OUTOFMEMORY) return std::string(kOutOfMemory);
        if (whole) return "the downloaded file cannot be moved into place";
        if (hr == S_OK) return "the transfer ended before the announced length";
        // The system has words for few of the download service's own codes: the code then.
        std::string words = system().errorText(static_cast<SysError>(hr));
        if (words.empty()) {
            char code[24];
            std::snprintf(code, sizeof code, "error 0x%08lX", static_cast<unsigned long>(hr));
            words = code;
        }
        return "the download service failed: " + words;
    }
};

}  // namespace

Http& Http::real() {
    static Win32Http instance;
    return instance;
}

}  // namespace sorn::platform
