#include "core/app.h"

#include "core/debug_switches.h"
#include "core/sections.h"
#include "net/cookie_location.h"
#include "platform/cookie_jar.h"
#include "platform/system.h"
#include "store/ini.h"

namespace sorn {

CsornApp& theApp() {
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
    const std::string debugSection = sections::withSuffix(sections::kDebug);
    m_cacheBust = cacheBustFrom(ini.ReadString(debugSection.c_str(), "cachebust", ""));

    m_logger = std::make_unique<CDbgLog>();
    const LogTargets targets = logTargetsFrom(ini.ReadString(debugSection.c_str(), "logto", ""));
    if (targets.toFile || targets.toDebugger) {
        m_logger->configure(true, targets.toFile, false);
        if (targets.toFile) {
            m_logger->write("");
            m_logger->write("--> logFileName = " + m_logger->logFilePath());
        }
        m_logger->configure(true, targets.toFile, targets.toDebugger);
    }
    return true;
}

}  // namespace sorn
