#pragma once
// Internet services that forward to the real ones unless the fault plan fails a call,
// and that record what was asked. Post steps: InternetOpen, InternetConnect,
// HttpOpenRequest, HttpSendRequest, HttpQueryInfo. Download: URLDownloadToFile, whose
// code picks the outcome (0x800401E4 malformed URL, 0x8007000E out of memory, else failed).
#include <mutex>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/http.h"

namespace sorn::platform::fake {

inline constexpr SysError kMalformedUrlCode = 0x800401E4u;
inline constexpr SysError kOutOfMemoryCode = 0x8007000Eu;

class FakeHttp final : public Http {
public:
    HttpPostResult post(const HttpPost& request) override;
    DownloadResult download(const DownloadRequest& request) override;

    std::vector<HttpPost> posts() const;
    std::vector<DownloadRequest> downloads() const;

private:
    mutable std::mutex lock_;
    std::vector<HttpPost> posts_;
    std::vector<DownloadRequest> downloads_;
};

}  // namespace sorn::platform::fake
