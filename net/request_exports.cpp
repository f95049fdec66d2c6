// The query and post exports and the reader of their last response.
#include "core/copy_rules.h"
#include "core/export_guard.h"
#include "core/random.h"
#include "core/text.h"
#include "net/cache_buster.h"
#include "net/error_record.h"
#include "net/internet_services.h"
#include "net/last_response.h"
#include "net/transfer_failure.h"
#include "sorn/net.h"

namespace sorn::net {
namespace {

// Stored in the caller's record for a failed query and a failed post alike.
constexpr int32_t kCodeRequestFailed = 100;

using Request = bool (InternetServices::*)(const char*);

// The steps both request exports share; only the request routine differs.
bool runRequest(Request request, const char* url, uint32_t* responseLength, LPSORNERROR caller) {
    random::seedFromClock();
    // An own copy of the URL, since the cache buster is appended to it and the caller's string
    // must stay unchanged.
    std::string target(shown(url));
    // Lives as long as `er`, which may refer to it.
    SORNERROR scratch;
    SORNERROR& er = callerRecord(caller, scratch);
    // Record, shared response and failure cause are all cleared before the request, so that after
    // a failure nothing from an earlier request can be taken for this one's result.
    clearErrorRecord(er);
    clearLastResponse();
    setLastTransferFailure({});
    appendCacheBuster(target);
    InternetServices services;
    // Calls QueryUrl or PostUrl on the fresh object, whichever member the export passed in.
    const bool result = (services.*request)(target.c_str());
    uint32_t length = 0;
    // Success moves the text into the shared response and takes its length. Failure stores the
    // error text instead; the response then stays cleared and the length 0.
    if (result) {
        length = setLastResponse(std::move(services.response));
    } else {
        storeError(er, kCodeRequestFailed, 0, services.errorText);
    }
    // Optional for the caller, and written on failure too, as 0.
    if (responseLength) *responseLength = length;
    return result;
}

}  // namespace
}  // namespace sorn::net

// Shares all its steps with PostUrl through runRequest; the text itself is fetched afterwards with
// GetQueryUrlResponse.
SORN_API(bool) QueryUrl(const char* req_url, uint32_t* responseLength, LPSORNERROR er) {
    return sorn::guarded(false, [&] {
        return sorn::net::runRequest(&sorn::net::InternetServices::QueryUrl, req_url,
                                     responseLength, er);
    });
}

SORN_API(bool) PostUrl(const char* reqUrl, uint32_t* responseLength, LPSORNERROR er) {
    return sorn::guarded(false, [&] {
        return sorn::net::runRequest(&sorn::net::InternetServices::PostUrl, reqUrl, responseLength,
                                     er);
    });
}

// Serves queries and posts alike. The result is true whether or not a response is held; the
// request's own result tells that.
SORN_API(bool) GetQueryUrlResponse(char* buffer, int32_t bufferLength) {
    sorn::guarded([&] { sorn::net::copyLastResponse(buffer, bufferLength); });
    return true;
}
