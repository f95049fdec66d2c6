/*
 * Records a request first, then asks the shared fault plan by call name, and hands the request to
 * the real HTTP object when nothing is planned. A planned failure therefore still appears in
 * posts() or downloads(). One mutex guards both lists and is held only for the append or the copy,
 * so no request runs under it.
 */
#include "platform/fake/fake_http.h"

#include "platform/fake/faults.h"

namespace sorn::platform::fake {

HttpPostResult FakeHttp::post(const HttpPost& request) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        posts_.push_back(request);
    }
    HttpPostResult result;
    // Checked in order, stopping at the first fault: a failed "HttpOpenRequest" has counted the
    // two names before it and leaves "HttpSendRequest" uncounted.
    const std::pair<const char*, PostStep> steps[] = {
        {"InternetOpen", PostStep::Open},
        {"InternetConnect", PostStep::Connect},
        {"HttpOpenRequest", PostStep::Request},
        {"HttpSendRequest", PostStep::Send},
    };
    for (const auto& [call, step] : steps) {
        if (faults().check(call)) {
            result.failed = step;
            return result;
        }
    }
    result = Http::real().post(request);
    // This fault comes after the real post has run, so the request has gone out; the real result
    // is wiped to leave only the failed step.
    if (result.failed == PostStep::Done && faults().check("HttpQueryInfo")) {
        result = {};
        result.failed = PostStep::Status;
    }
    return result;
}

DownloadResult FakeHttp::download(const DownloadRequest& request) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        downloads_.push_back(request);
    }
    if (const auto code = faults().check("URLDownloadToFile")) {
        DownloadResult failed;
        failed.cause = "the test failed the download";
        failed.outcome = *code == kMalformedUrlCode  ? DownloadOutcome::MalformedUrl
                         : *code == kOutOfMemoryCode ? DownloadOutcome::OutOfMemory
                                                     : DownloadOutcome::Failed;
        return failed;
    }
    return Http::real().download(request);
}

std::vector<HttpPost> FakeHttp::posts() const {
    std::lock_guard<std::mutex> hold(lock_);
    return posts_;
}

std::vector<DownloadRequest> FakeHttp::downloads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return downloads_;
}

}  // namespace sorn::platform::fake
