#include "net/transfer_failure.h"

#include <utility>

namespace sorn::net {
namespace {

std::string& cause() noexcept {
    thread_local std::string text;
    return text;
}

}  // namespace

const std::string& lastTransferFailure() noexcept {
    return cause();
}

void setLastTransferFailure(std::string text) noexcept {
    cause() = std::move(text);
}

}  // namespace sorn::net
