#pragma once
// Why the calling thread's last request failed, in words for a person: an HTTP status and
// its text, a refused connection, the time limit, a TLS failure. The error records keep
// their exact texts; a command-line host shows this beside them.
#include <string>

namespace sorn::net {

// Empty after a request that succeeded, or when nothing more is known.
const std::string& lastTransferFailure() noexcept;
void setLastTransferFailure(std::string cause) noexcept;

}  // namespace sorn::net
