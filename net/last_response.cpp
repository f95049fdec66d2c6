#include "net/last_response.h"

#include <algorithm>
#include <limits>
#include <mutex>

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
    std::string old;
    std::lock_guard<std::mutex> hold(responseLock());
    old.swap(response());
}

uint32_t setLastResponse(std::string text) {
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
