// The download routine: checks its texts, makes the destination's folders and hands the
// transfer to the system's URL download service.
#include <limits>

#include "core/app.h"
#include "core/file_routines.h"
#include "net/download_progress.h"
#include "net/error_record.h"
#include "net/folder_of.h"
#include "net/internet_services.h"
#include "net/transfer_failure.h"
#include "platform/http.h"

namespace sorn::net {
namespace {

constexpr int32_t kCodeException = 1;
constexpr int32_t kCodeDownloadFailed = 3;
constexpr int32_t kCodeEmptyArgument = 5;
constexpr uint32_t kFlagEmptyUrl = 1;
constexpr uint32_t kFlagEmptyDestination = 2;

uint32_t sizeOnDisk(const std::string& path) {
    const int64_t bytes = fileSize(path);
    if (bytes <= 0) return 0;
    return bytes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(bytes);
}

// The transfer of the routine, with the library's limits and the progress hook.
platform::DownloadResult transfer(const std::string& url, const std::string& path,
                                  const DownloadOptions& options) {
    const Settings& settings = theApp().m_settings;
    platform::DownloadRequest request;
    request.url = url;
    request.path = path;
    request.timeoutMs = settings.httpTimeoutMs;
    request.lowSpeed = settings.httpLowSpeed;
    request.maxBytes = options.maxBytes;
    request.authorities = settings.httpCaFile;
    request.intoPath = options.intoDestination;
    request.intoHandle = options.intoDestination ? options.destinationHandle : -1;
    request.progress = [](uint64_t received, uint64_t total) {
        return reportDownloadProgress(DownloadProgress{received, total});
    };
    return platform::http().download(request);
}

}  // namespace

bool InternetServices::downloadFileFromURL(std::string srcURL, std::string destFileNamePath,
                                           uint32_t* downloadedSize, SORNERROR* er,
                                           const DownloadOptions& options) {
    clearErrorRecord(*er);
    uint32_t size = 0;
    bool result = true;
    if (srcURL.empty() || destFileNamePath.empty()) {
        const uint32_t flags = (srcURL.empty() ? kFlagEmptyUrl : 0) |
                               (destFileNamePath.empty() ? kFlagEmptyDestination : 0);
        storeError(*er, kCodeEmptyArgument, flags, srcURL.empty() ? "Some Error" : "");
        setLastTransferFailure({});  // the record says it all: nothing was sent
        result = false;
    } else {
        try {
            // A bare file name has no folder to make: it lands in the current folder. A
            // destination that is the caller's own file is in its folder already.
            const std::string folder =
                options.intoDestination ? std::string() : folderOf(destFileNamePath);
            if (!folder.empty()) createDirectoryTree(folder);
            const platform::DownloadResult done = transfer(srcURL, destFileNamePath, options);
            setLastTransferFailure(done.cause);
            switch (done.outcome) {
                case platform::DownloadOutcome::Done:
                    // Measured only for a caller that asks: a query reads the file anyway.
                    if (downloadedSize) size = sizeOnDisk(destFileNamePath);
                    break;
                case platform::DownloadOutcome::MalformedUrl:
                    storeError(*er, kCodeDownloadFailed, 0,
                               "URLDownloadToFile() failed (hr == MK_E_SYNTAX)");
                    result = false;
                    break;
                case platform::DownloadOutcome::OutOfMemory:
                    storeError(*er, kCodeDownloadFailed, 0,
                               "URLDownloadToFile() failed (hr == E_OUTOFMEMORY)");
                    result = false;
                    break;
                case platform::DownloadOutcome::Failed:
                    storeError(*er, kCodeDownloadFailed, 0, "URLDownloadToFile() failed");
                    result = false;
                    break;
            }
        } catch (...) {
            setLastTransferFailure("an exception was thrown");
            storeError(*er, kCodeException, 0, "An exception was thrown");
            size = 0;
            result = false;
        }
    }
    if (downloadedSize) *downloadedSize = size;
    return result;
}

}  // namespace sorn::net
