// The tracing exports.
#include "core/app.h"
#include "core/export_guard.h"
#include "sorn/tracing.h"

SORN_API(bool) isLogging(void) {
    return sorn::guarded(false, [] { return sorn::logger().enabled(); });
}

// A null text is passed on as it is; the logger writes an empty message.
SORN_API(void) logMessage(const char* text) {
    sorn::guarded([&] { sorn::logger().write(text); });
}
