/*
 * Builds the process-wide application object at start-up and gives the rest of the library its
 * logger. InitInstance reads the settings first, then derives the store path from the
 * application-data folder, then sets the cookie location, which needs both, and last reads the
 * debug switches that decide whether the logger gets any output. Until the logger object exists,
 * logger() hands out a disabled one, so callers need no null check.
 */
#include "core/app.h"

#include "core/debug_switches.h"
#include "net/cookie_location.h"
#include "platform/cookie_jar.h"
#include "platform/system.h"
#include "store/ini.h"

namespace sorn {

CsornApp& theApp() {
    // Built on the first call, so the load hook's static constructor can use it whatever the order
    // in which source files are initialised.
    static CsornApp app;
    return app;
}

CDbgLog& logger() {
    static CDbgLog disabled;
    CDbgLog* configured = theApp().m_logger.get();
    return configured ? *configured : disabled;
}

std::string storeFolderOf(const std::string& appDataFolder) {
    const char sep = platform::system().separator();
    std::string folder = appDataFolder;
    folder.append(1, sep).append("Corvane").append(1, sep).append("Desktop").append(1, sep);
    return folder;
}

bool CsornApp::InitInstance() {
    m_settings = readSettings();

    std::string folder = platform::system().localAppDataFolder();
    if (folder.empty()) folder = platform::system().roamingAppDataFolder();
    m_iniPath = storeFolderOf(folder) + "apps.ini";
    platform::cookieJar().setLocation(net::cookieFileLocation(m_settings, m_iniPath));

    CIni ini;
    ini.SetFilePath(m_iniPath.c_str());
    const DebugSwitches switches = readDebugSwitches(ini);
    m_cacheBust = switches.cacheBust;

    m_logger = std::make_unique<CDbgLog>();
    const LogTargets targets = switches.logTargets;
    if (targets.toFile || targets.toDebugger) {
        // Debugger output stays off for now, so the next two lines go to the file alone; the empty
        // write makes the logger choose its file name, which the second line then reads.
        m_logger->configure(true, targets.toFile, false);
        if (targets.toFile) {
            m_logger->write("");
            m_logger->write("--> logFileName = " + m_logger->logFilePath());
        }
        m_logger->configure(true, targets.toFile, targets.toDebugger);
        const std::string notice = runtimeNoticeLine(platform::system().runtimeNotice());
        if (!notice.empty()) m_logger->write(notice);
    }
    return true;
}

std::string runtimeNoticeLine(const platform::RuntimeNotice& notice) {
    const char* why = "";
    switch (notice.why) {
        case platform::RuntimeFallback::None:
            return {};
        case platform::RuntimeFallback::Unset:
            why = " is not set";
            break;
        case platform::RuntimeFallback::Missing:
            why = " is missing";
            break;
        case platform::RuntimeFallback::NotAFolder:
            why = " is not a folder";
            break;
        case platform::RuntimeFallback::NotPrivate:
            why = " is not the user's private folder";
            break;
    }
    // With nothing refused and Unset this gives "XDG_RUNTIME_DIR is not set"; a refused "/run/a"
    // that is Missing gives "/run/a is missing".
    const std::string what = (notice.refused.empty() ? "XDG_RUNTIME_DIR" : notice.refused) + why;
    if (notice.used.empty()) {
        std::string line = "No runtime folder: " + what;
        if (!notice.unusable.empty()) {
            line.append(" and ").append(notice.unusable).append(" cannot be made (");
            line.append(platform::system().errorText(notice.unusableError)).append(")");
        }
        return line + "; each file is locked on itself";
    }
    return "Runtime folder " + notice.used + " in use: " + what;
}

}  // namespace sorn
