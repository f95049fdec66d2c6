/*
 * Turns an HTTP status number into a fixed English explanation by binary search in a constant
 * table. The table covers redirections, client errors and server errors; any other number, success
 * codes included, gets one common placeholder text. Nothing is allocated and no state changes, so
 * calls from several threads need no lock.
 */
#include "net/http_status.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace sorn::net {
namespace {

// One row of the table. The array's length is written out, so a new row needs that number raised
// too: one too many rows does not compile, while one too few leaves a row with status 0 at the end
// and breaks the sorted order.
struct StatusText {
    uint32_t status;
    std::string_view text;
};

// Sorted by status.
constexpr std::array<StatusText, 29> kStatusTexts{{
    {300, " Multiple Choices - server couldn't decide what to return"},
    {301, " Moved Permanently - object permanently moved"},
    {302,
     " Found - object temporarily moved; The requested resource resides temporarily under a "
     "different URI. Since the redirection might be altered on occasion, the client SHOULD "
     "continue to use the Request-URI for future requests. This response is only cacheable if "
     "indicated by a Cache-Control or Expires header field."},
    {303,
     " See Other - redirection w/ new access method; The response to the request can be found "
     "under a different URI and SHOULD be retrieved using a GET method on that resource."},
    {304, " Not Modified - if-modified-since was not modified"},
    {305, " Use Proxy - redirection to proxy, location header specifies proxy to use"},
    {307, " Temporary Redirect - HTTP/1.1: keep same verb"},
    {400,
     " Bad Request - invalid syntax; The request could not be understood by the server due to "
     "malformed syntax."},
    {401, " Unauthorized- access denied; The request requires user authentication."},
    {402, " Payment Required - payment required"},
    {403,
     " Forbidden - request forbidden; The server understood the request, but is refusing to "
     "fulfill it."},
    {404,
     " Not Found - object not found; The server has not found anything matching the "
     "Request-URI."},
    {405, " Method Not Allowed - method is not allowed"},
    {406, " Not Acceptable - no response acceptable to client found"},
    {407,
     " Proxy Authentication Required - proxy authentication required; The client must first "
     "authenticate itself with the proxy."},
    {408,
     " Request Timeout - server timed out waiting for request; The client did not produce a "
     "request within the time that the server was prepared to wait. The client MAY repeat the "
     "request without modifications at any later time."},
    {409, " Conflict - user should resubmit with more info"},
    {410, " Gone  - the resource is no longer available"},
    {411, " Length Required - the server refused to accept request w/o a length"},
    {412, " Precondition Failed - precondition given in request failed"},
    {413, " Request Entity Too Large - request entity was too large"},
    {414, " Request-URI Too Long - request URI too long"},
    {415, " Unsupported Media Type - unsupported media type"},
    {500,
     " Internal Server Error - internal server error; The server encountered an unexpected "
     "condition which prevented it from fulfilling the request."},
    {501, " Not Implemented - required not supported"},
    {502, "Bad Gateway - error response received from gateway"},
    {503,
     " Service Unavailable - temporarily overloaded; The server is currently unable to handle "
     "the request due to a temporary overloading or maintenance of the server."},
    {504, " Gateway Timeout - timed out waiting for gateway"},
    {505, " HTTP Version Not Supported - HTTP version not supported"},
}};

}  // namespace

// The returned view points at a string literal, so it stays valid for the life of the program and
// the caller frees nothing. An unknown status is not an error and never gives an empty text.
std::string_view mapHTTPStatusCode(uint32_t dwStatus) noexcept {
    // Finds the first row whose status is not below `dwStatus`, which is right only while the rows
    // are in ascending order. For 404 that is its own row; for 306, which has none, it is the row
    // of 307.
    const auto found = std::lower_bound(
        kStatusTexts.begin(), kStatusTexts.end(), dwStatus,
        [](const StatusText& entry, uint32_t value) { return entry.status < value; });
    // The end test must come first: 600 is above the last row, 505, and leaves `found` at the end,
    // where there is nothing to read. The equality test then turns away neighbours, such as row
    // 300 found for status 200.
    if (found != kStatusTexts.end() && found->status == dwStatus) return found->text;
    return "<value not mapped>";
}

}  // namespace sorn::net
