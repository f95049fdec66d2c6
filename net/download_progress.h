#pragma once
// A process-wide hook the download routine calls as a transfer's bytes arrive, so that a
// command-line host can draw a progress bar without guessing temporary-file names.
#include <cstdint>

namespace sorn::net {

struct DownloadProgress {
    uint64_t received = 0;  // bytes of the body written so far
    uint64_t total = 0;     // the announced size, 0 when the server did not say
};

// Called on the downloading thread; it must return quickly and never throw. Returning
// false stops the transfer (an interrupted host): the download fails and leaves no file.
using DownloadProgressHook = bool (*)(const DownloadProgress& progress, void* context);

// Installs `hook` (null removes it) for every later download of the process.
void setDownloadProgressHook(DownloadProgressHook hook, void* context) noexcept;

// Tells the installed hook, if any, how far the current download is; false when the hook
// asks to stop.
bool reportDownloadProgress(const DownloadProgress& progress) noexcept;

}  // namespace sorn::net
