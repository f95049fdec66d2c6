// download, query, post and probe: the web exports. A failure prints the error record's
// own text with the cause in words and exits 1; a download shows its progress on a
// terminal and stops cleanly on Ctrl-C or SIGTERM.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "command.h"
#include "net/download_progress.h"
#include "net/transfer_failure.h"
#include "output.h"
#include "progress.h"
#include "signals.h"
#include "sorn/sorn.h"
#include "terminal.h"

namespace sornctl {
namespace {

// What a person wants to know about a failure, from the record's code (the codes are
// those of sorn/error_record.h).
std::string reasonOf(const SORNERROR& er) {
    switch (er.errorCode) {
        case 1:
            return "the download failed on an unexpected error";
        case 3:
            return "the download failed";
        case 5:
            if (er.extErrorCode == 3) return "no URL and no destination given";
            return er.extErrorCode == 1 ? "no URL given" : "no destination given";
        case 100:
            return "the request failed";
        default:
            return "error " + std::to_string(er.errorCode);
    }
}

// The record's text exactly as the library wrote it, the codes, and the cause in words.
void reportFailure(Context& context, const SORNERROR& er) {
    char extended[16];
    std::snprintf(extended, sizeof extended, "0x%X", er.extErrorCode);
    const std::string& cause = sorn::net::lastTransferFailure();
    context.exitCode = kExitFailure;
    if (context.json) {
        Report report;
        report.flag("ok", false)
            .text("reason", reasonOf(er))
            .text("cause", cause)
            .number("error code", er.errorCode)
            .number("extended code", er.extErrorCode)
            .text("message", er.errorMessage);
        report.print(true);
        return;
    }
    std::fprintf(stderr, "sornctl: %s", reasonOf(er).c_str());
    if (!cause.empty()) std::fprintf(stderr, " (%s)", cause.c_str());
    if (er.errorMessage[0]) std::fprintf(stderr, ": %s", er.errorMessage);
    std::fprintf(stderr, " (error code %d, extended code %s)\n", er.errorCode, extended);
}

// Draws the bar (when there is one) from the library's progress hook and stops the
// transfer once a stop signal has arrived; the library then removes what it wrote.
struct DownloadWatch {
    const StopSignals* stop;
    ProgressBar* bar;

    static bool onProgress(const sorn::net::DownloadProgress& progress, void* self) {
        auto* watch = static_cast<DownloadWatch*>(self);
        if (watch->bar) watch->bar->update(progress.received, progress.total);
        return watch->stop->caught() == 0;
    }
};

struct DownloadArgs {
    std::string url;
    std::string destination;
    bool checksum = false;
};

// The hook installed for one transfer.
class WatchedTransfer {
public:
    WatchedTransfer(const StopSignals& stop, ProgressBar* bar) : watch_{&stop, bar} {
        sorn::net::setDownloadProgressHook(&DownloadWatch::onProgress, &watch_);
    }
    ~WatchedTransfer() { sorn::net::setDownloadProgressHook(nullptr, nullptr); }
    WatchedTransfer(const WatchedTransfer&) = delete;
    WatchedTransfer& operator=(const WatchedTransfer&) = delete;

private:
    DownloadWatch watch_;
};

// The message and exit code of a transfer a signal stopped.
void stopped(Context& context, const StopSignals& stop, const std::string& what) {
    std::fprintf(stderr, "sornctl: %s stopped by signal %d; %s\n", what.c_str(), stop.caught(),
                 what == "download" ? "the destination is as it was" : "nothing is left behind");
    context.exitCode = stop.exitCode();
}

void download(Context& context, const DownloadArgs& args) {
    SORNERROR er{};
    bool ok = false;
    uint32_t exportSize = 0;
    char checksum[11] = {};
    const StopSignals stop;
    {
        const Terminal terminal;
        std::optional<ProgressBar> bar;
        if (terminal.usable()) bar.emplace(stderr, terminal);
        const WatchedTransfer watched(stop, bar ? &*bar : nullptr);
        if (args.checksum) {
            ok = DownloadFileFromUrlEx(args.url.c_str(), args.destination.c_str(), &exportSize,
                                       checksum, sizeof checksum, &er);
        } else {
            ok = DownloadFileFromUrl(args.url.c_str(), args.destination.c_str(), &er);
        }
    }
    if (stop.caught()) return stopped(context, stop, "download");
    if (!ok) return reportFailure(context, er);
    // The export's size is 32 bits wide (4294967295 for any larger file): the file's own
    // size is shown, and the export's beside it.
    std::error_code unknown;
    const uintmax_t size = std::filesystem::file_size(args.destination, unknown);
    Report report;
    report.flag("ok", true).text("file", args.destination);
    if (unknown) {
        report.number("size", exportSize);
    } else {
        report.number("size", static_cast<long long>(size));
    }
    if (args.checksum) {
        if (context.json || unknown || size != exportSize) {
            report.number("export size", exportSize);
        }
        report.text("checksum", checksum);
    }
    report.print(context.json);
}

using RequestExport = bool (*)(const char*, uint32_t*, LPSORNERROR);

// The response goes to standard output as it is, or as the "response" field with --json.
// A query goes through the download routine, so a signal stops it there and the library
// removes its temporary file; a post keeps its answer in memory and simply ends.
void request(Context& context, RequestExport run, const std::string& url, bool viaDownload) {
    SORNERROR er{};
    uint32_t length = 0;
    bool ok = false;
    if (viaDownload) {
        const StopSignals stop;
        {
            const WatchedTransfer watched(stop, nullptr);
            ok = run(url.c_str(), &length, &er);
        }
        if (stop.caught()) return stopped(context, stop, "query");
    } else {
        ok = run(url.c_str(), &length, &er);
    }
    if (!ok) return reportFailure(context, er);
    std::string response(static_cast<size_t>(length) + 1, '\0');
    GetQueryUrlResponse(response.data(), static_cast<int32_t>(response.size()));
    response.resize(length);
    if (context.json) {
        Report().flag("ok", true).number("length", length).text("response", response).print(true);
        return;
    }
    std::fwrite(response.data(), 1, response.size(), stdout);
    if (!response.empty() && response.back() != '\n') std::fputc('\n', stdout);
}

void probe(Context& context) {
    const bool connected = ConnectedToInternet();
    Report().flag("connected", connected).print(context.json);
    if (!connected) context.exitCode = kExitFailure;
}

const Registration registration([](CLI::App& app, Context& context) {
    static DownloadArgs downloadArgs;
    auto* downloadCommand = app.add_subcommand(
        "download", "Download URL into the file DEST (a progress bar on a terminal)");
    downloadCommand->add_option("URL", downloadArgs.url, "The address to fetch")->required();
    downloadCommand->add_option("DEST", downloadArgs.destination, "The file to write")->required();
    downloadCommand->add_flag("--checksum", downloadArgs.checksum,
                              "Also report the file's CRC-32 (DownloadFileFromUrlEx)");
    downloadCommand->callback([&context] { download(context, downloadArgs); });

    static std::string queryUrl;
    auto* queryCommand = app.add_subcommand("query", "Fetch URL and print its text");
    queryCommand->add_option("URL", queryUrl, "The address to fetch")->required();
    queryCommand->callback([&context] { request(context, &QueryUrl, queryUrl, true); });

    static std::string postUrl;
    auto* postCommand =
        app.add_subcommand("post", "Post the part of URL after \"?\" to it and print the answer");
    postCommand->add_option("URL", postUrl, "The address, with the form data after \"?\"")
        ->required();
    postCommand->callback([&context] { request(context, &PostUrl, postUrl, false); });

    app.add_subcommand("probe", "Tell whether the web can be reached (exit 1 when not)")
        ->callback([&context] { probe(context); });
});

}  // namespace
}  // namespace sornctl
