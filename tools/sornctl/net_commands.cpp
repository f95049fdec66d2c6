// download, query, post and probe: the web exports. A failure prints the error record in
// words and exits 1; a long download shows its progress on a terminal.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "command.h"
#include "output.h"
#include "sorn/sorn.h"

namespace sornctl {
namespace {

// What a person wants to know about a failure, from the record's code.
std::string reasonOf(const SORNERROR& er) {
    switch (er.errorCode) {
        case 1:
            return "the download was interrupted";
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

void reportFailure(Context& context, const SORNERROR& er) {
    char extended[16];
    std::snprintf(extended, sizeof extended, "0x%X", er.extErrorCode);
    context.exitCode = 1;
    if (context.json) {
        Report()
            .flag("ok", false)
            .text("reason", reasonOf(er))
            .number("error code", er.errorCode)
            .text("extended code", extended)
            .text("message", er.errorMessage)
            .print(true);
        return;
    }
    std::fprintf(stderr, "sornctl: %s", reasonOf(er).c_str());
    if (er.errorMessage[0]) std::fprintf(stderr, ": %s", er.errorMessage);
    std::fprintf(stderr, " (error code %d, extended code %s)\n", er.errorCode, extended);
}

std::string sizeText(uintmax_t bytes) {
    char text[32];
    if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%ju bytes", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB",
                      static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

// Shows, on a terminal, how much of a download has arrived: the size of the partial
// file the download writes beside its destination, until stopped.
class Progress {
public:
    explicit Progress(const std::string& destination) {
        if (!::isatty(STDERR_FILENO)) return;
        std::filesystem::path folder = std::filesystem::path(destination).parent_path();
        if (folder.empty()) folder = ".";
        thread_ = std::thread([this, folder] { show(folder); });
    }
    ~Progress() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    static bool partial(const std::string& name) {
        const bool posix = name.rfind(".sorn-", 0) == 0 && name.size() > 5 &&
                           name.compare(name.size() - 5, 5, ".part") == 0;
        const bool windows = name.rfind("srn", 0) == 0 && name.size() > 4 &&
                             name.compare(name.size() - 4, 4, ".tmp") == 0;
        return posix || windows;
    }

    void show(const std::filesystem::path& folder) {
        const auto start = std::chrono::steady_clock::now();
        bool shown = false;
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
            uintmax_t bytes = 0;
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
                if (partial(entry.path().filename().string()))
                    bytes = std::max(bytes, entry.file_size(ignored));
            }
            std::fprintf(stderr, "\rdownloading: %s received   ", sizeText(bytes).c_str());
            shown = true;
        }
        if (shown) std::fprintf(stderr, "\r%40s\r", "");
    }

    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct DownloadArgs {
    std::string url;
    std::string destination;
    bool checksum = false;
};

void download(Context& context, const DownloadArgs& args) {
    SORNERROR er{};
    bool ok = false;
    uint32_t size = 0;
    char checksum[11] = {};
    {
        Progress progress(args.destination);
        if (args.checksum) {
            ok = DownloadFileFromUrlEx(args.url.c_str(), args.destination.c_str(), &size, checksum,
                                       sizeof checksum, &er);
        } else {
            ok = DownloadFileFromUrl(args.url.c_str(), args.destination.c_str(), &er);
            std::error_code ignored;
            if (ok)
                size = static_cast<uint32_t>(std::filesystem::file_size(args.destination, ignored));
        }
    }
    if (!ok) return reportFailure(context, er);
    Report report;
    report.flag("ok", true).text("file", args.destination).number("size", size);
    if (args.checksum) report.text("checksum", checksum);
    report.print(context.json);
}

using RequestExport = bool (*)(const char*, uint32_t*, LPSORNERROR);

// The response goes to standard output as it is, or as the "response" field with --json.
void request(Context& context, RequestExport run, const std::string& url) {
    SORNERROR er{};
    uint32_t length = 0;
    if (!run(url.c_str(), &length, &er)) return reportFailure(context, er);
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
    if (!connected) context.exitCode = 1;
}

const Registration registration([](CLI::App& app, Context& context) {
    static DownloadArgs downloadArgs;
    auto* downloadCommand = app.add_subcommand("download", "Download URL into the file DEST");
    downloadCommand->add_option("URL", downloadArgs.url, "The address to fetch")->required();
    downloadCommand->add_option("DEST", downloadArgs.destination, "The file to write")->required();
    downloadCommand->add_flag("--checksum", downloadArgs.checksum,
                              "Also report the file's CRC-32 (DownloadFileFromUrlEx)");
    downloadCommand->callback([&context] { download(context, downloadArgs); });

    static std::string queryUrl;
    auto* queryCommand = app.add_subcommand("query", "Fetch URL and print its text");
    queryCommand->add_option("URL", queryUrl, "The address to fetch")->required();
    queryCommand->callback([&context] { request(context, &QueryUrl, queryUrl); });

    static std::string postUrl;
    auto* postCommand =
        app.add_subcommand("post", "Post the part of URL after \"?\" to it and print the answer");
    postCommand->add_option("URL", postUrl, "The address, with the form data after \"?\"")
        ->required();
    postCommand->callback([&context] { request(context, &PostUrl, postUrl); });

    app.add_subcommand("probe", "Tell whether the web can be reached (exit 1 when not)")
        ->callback([&context] { probe(context); });
});

}  // namespace
}  // namespace sornctl
