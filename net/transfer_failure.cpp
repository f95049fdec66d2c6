#include "net/transfer_failure.h"

#include <utility>

#include "platform/thread_slot.h"

namespace sorn::net {
namespace {

platform::ThreadValue<std::string>& causes() noexcept {
    static platform::ThreadValue<std::string> texts;
    return texts;
}

}  // namespace

const std::string& lastTransferFailure() noexcept {
    try {
        return causes().get();
    } catch (...) {
        static const std::string unknown;  // no memory for this thread's text
        return unknown;
    }
}

void setLastTransferFailure(std::string text) noexcept {
    try {
        causes().get() = std::move(text);
    } catch (...) {
        // Without memory for it the cause stays unknown, as a failure's cause may.
    }
}

}  // namespace sorn::net
