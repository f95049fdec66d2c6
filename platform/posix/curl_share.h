#pragma once
// The process-wide libcurl share and the transfer loop of one call.
#include <curl/curl.h>

namespace sorn::platform::posix {

// Connections, host lookups and TLS sessions shared by every request of the process; the
// first call initialises libcurl. Null when the share could not be made.
CURLSH* share();

// Runs one transfer of the easy handle to its end on a transfer loop kept for the process
// (or one of its own), waking at least every `pollMs` so that its progress callback (and
// the stall rule there) runs while nothing arrives.
CURLcode perform(CURL* easy, long pollMs);

}  // namespace sorn::platform::posix
