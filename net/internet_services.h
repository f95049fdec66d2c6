#pragma once
// The request object of one query or post, made on the caller's stack and dropped when
// the call returns, and the home of the download routine and the connectivity probe.
#include <cstdint>
#include <string>

#include "sorn/error_record.h"

namespace sorn::net {

// How the download routine writes: into a new file that replaces the destination (the
// default), or straight into the destination, a fresh file of the caller's.
struct DownloadOptions {
    bool intoDestination = false;
    std::intptr_t destinationHandle = -1;  // the destination open for writing, or -1
    uint64_t maxBytes = 0;                 // a longer answer fails the download; 0: no limit
};

class InternetServices {
public:
    std::string response;   // the response; empty until the request succeeds
    std::string errorText;  // why the request failed; empty until a failure with a text

    // Fetches the URL through a temporary file. Null fails at once, with no text.
    bool QueryUrl(const char* req_url);
    // Posts the part after "?" to the URL's host and path. Null fails at once, with no text.
    bool PostUrl(const char* reqUrl);

    // The one way the library fetches a URL into a file. Clears `er` and writes it only on
    // failure; `downloadedSize` (may be null) receives the file's size, 0 on failure.
    static bool downloadFileFromURL(std::string srcURL, std::string destFileNamePath,
                                    uint32_t* downloadedSize, SORNERROR* er,
                                    const DownloadOptions& options = {});

    // True when the probe host resolves or the probe image can be downloaded.
    static bool connectedToInternet();
};

}  // namespace sorn::net
