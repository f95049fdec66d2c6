#pragma once
// The text of the last query or post, shared by the whole process. Guarded by a lock,
// so that a host breaking the one-request-at-a-time rule still sees a whole response.
#include <cstdint>
#include <string>

namespace sorn::net {

void clearLastResponse();
// Replaces the response; returns its length in bytes.
uint32_t setLastResponse(std::string text);
std::string lastResponse();
// Copies the response into the caller's buffer (copyFixed), under the lock: the cost is
// that of the bytes the buffer takes, whatever the response's length.
void copyLastResponse(char* buffer, int32_t bufferLength);

}  // namespace sorn::net
