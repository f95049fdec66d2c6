// The query: the URL is downloaded into a new temporary file, read back whole under the
// file's mutex, and the file is deleted.
#include <memory>

#include "core/app.h"
#include "core/export_frame.h"
#include "net/file_reader.h"
#include "net/internet_services.h"
#include "net/transfer_failure.h"
#include "platform/system.h"
#include "platform/temp_files.h"

namespace sorn::net {
namespace {

constexpr std::string_view kQueryLiteral = "::QueryUrl( LPCSTR req_url) - ";

std::string downloadFailedText(const std::string& url) {
    return "Failed at downloadFileFromURL() where URL = '" + url + "'";
}

}  // namespace

// Creates the temporary, downloads into it and reads it back; a step that fails sets its own error
// text and skips the rest. `response` is replaced on success and failure alike, except for a null
// URL, which returns first.
bool InternetServices::QueryUrl(const char* req_url) {
    if (!req_url) return false;
    const std::string url = req_url;
    bool result = false;
    std::string text;
    // Declared outside the try block, so that the reset after it serves the normal and the
    // exception path alike.
    std::unique_ptr<platform::TempFile> temporary;
    try {
        auto& temp = platform::tempFiles();
        const std::string folder = temp.folder();
        platform::SysError error = platform::kOk;
        // Without a folder no file is attempted; that case and a failed creation both leave
        // `temporary` null and share the branch below.
        if (!folder.empty()) temporary = temp.create(folder, error);
        if (!temporary) {
            errorText = downloadFailedText(url);  // there is no file to download into
            setLastTransferFailure("no temporary file could be made");
        } else {
            // A reference into the temporary, as the handle is a value taken from it: both are
            // used only while `temporary` is held.
            const std::string& tempFile = temporary->path();
            SORNERROR downloadError;
            DownloadOptions options;
            options.intoDestination = true;  // the temporary takes the body itself
            options.destinationHandle = temporary->handle();
            options.maxBytes = static_cast<uint64_t>(theApp().m_settings.queryMaxBytes);
            // `downloadError` is not passed on; the caller's text names only the URL. Unlike the
            // other two failures, this branch leaves the thread's failure cause as it stands.
            if (!downloadFileFromURL(url, tempFile, nullptr, &downloadError, options)) {
                errorText = downloadFailedText(url);
            } else if (!readFromTemporary(*temporary, &text)) {
                errorText = "Failed to read from file ('" + tempFile + "')";
                setLastTransferFailure("the answer could not be read back from its temporary file");
                // Whatever the failed read may have put there must not pass for an answer.
                text.clear();
            } else {
                result = true;
            }
        }
    } catch (...) {
        platform::system().debugOutput(
            ExportFrame(trace_class::kInternetServices, kQueryLiteral).signature() + "Exception");
        result = false;
        text.clear();
    }
    // Done explicitly so that the file is gone before the response is handed over, not at some
    // later scope end.
    temporary.reset();  // deletes the file
    response = result ? std::move(text) : std::string();
    return result;
}

}  // namespace sorn::net
