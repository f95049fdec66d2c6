// The connectivity probe: a name lookup of the probe host, and only when that fails a
// download of the probe image into the temporary folder.
#include "core/app.h"
#include "core/export_frame.h"
#include "net/internet_services.h"
#include "platform/host_lookup.h"
#include "platform/system.h"
#include "platform/temp_files.h"

namespace sorn::net {
namespace {

constexpr std::string_view kProbeLiteral = "::connectedToInternet() - ";
constexpr const char* kProbeFile = "blank.gif";

}  // namespace

bool InternetServices::connectedToInternet() {
    const std::string signature =
        ExportFrame(trace_class::kInternetServices, kProbeLiteral).signature();
    const Settings& settings = theApp().m_settings;
    auto& system = platform::system();
    bool answer = false;

    auto& lookup = platform::hostLookup();
    if (lookup.startSockets() != platform::kOk) {
        system.debugOutput(signature + "WSAStartup() failed.");
    } else {
        if (lookup.lookUp(settings.probeHost)) {
            answer = true;
        } else {
            system.debugOutput(signature + "gethostbyname() failed.");
        }
        lookup.stopSockets();
        if (answer) return true;
    }

    // Without a temporary folder the destination is empty, which the routine refuses.
    const std::string folder = platform::tempFiles().folder();
    const std::string path = folder.empty() ? std::string() : folder + kProbeFile;
    SORNERROR er;
    if (downloadFileFromURL(settings.probeImageUrl, path, nullptr, &er)) {
        answer = true;
    } else {
        system.debugOutput(signature + "The request failed.  We were unable to download '" +
                           settings.probeImageUrl + "'" + "; " + er.errorMessage);
    }
    return answer;
}

}  // namespace sorn::net
