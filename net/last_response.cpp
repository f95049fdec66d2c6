/*
 * Keeps one response string for the whole process behind one mutex, both built on first use as
 * function-local statics. Each public function takes the lock before it touches the string.
 * Replaced text is swapped out rather than overwritten, so that its memory is freed after the
 * unlock.
 */
#include "net/last_response.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/copy_rules.h"

namespace sorn::net {
namespace {

std::mutex& responseLock() {
    static std::mutex lock;
    return lock;
}

std::string& response() {
    static std::string text;
    return text;
}

}  // namespace

void clearLastResponse() {
    // Declared before the lock and so destroyed after it: freeing a large response holds up no
    // other thread.
    std::string old;
    std::lock_guard<std::mutex> hold(responseLock());
    old.swap(response());
}

uint32_t setLastResponse(std::string text) {
    // Memory held beyond the text (an answer cut at an early zero byte) is given back.
    if (text.capacity() > 2 * text.size() + 4096) text.shrink_to_fit();
    // Measured before the swap, which leaves the former response in `text`; a length above
    // 4294967295 is reported as that maximum.
    const auto length =
        static_cast<uint32_t>(std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max()));
    std::lock_guard<std::mutex> hold(responseLock());
    response().swap(text);
    return length;
}

std::string lastResponse() {
    std::lock_guard<std::mutex> hold(responseLock());
    return response();
}

}  // namespace sorn::net

namespace sorn::net {

void copyLastResponse(char* buffer, int32_t bufferLength) {
    std::lock_guard<std::mutex> hold(responseLock());
    const std::string& text = response();
    // A zero or negative length asks for no bytes.
    const size_t wanted = bufferLength > 0 ? static_cast<size_t>(bufferLength) : 0;
    copyFixed(buffer, bufferLength, std::string_view(text).substr(0, wanted));
}

}  // namespace sorn::net
