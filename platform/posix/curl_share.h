#pragma once
// The process-wide libcurl share and the calling thread's transfer loop.
#include <curl/curl.h>

namespace sorn::platform::posix {

// Connections, host lookups and TLS sessions shared by every request of the process; the
// first call initialises libcurl. Null when the share could not be made.
CURLSH* share();

// Runs one transfer of its own easy handle on the calling thread's kept multi handle, so
// that a call does not make (and tear down) the machinery of a transfer loop anew.
CURLcode perform(CURL* easy);

}  // namespace sorn::platform::posix
