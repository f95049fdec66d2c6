#pragma once
// The application object: what start-up leaves behind for every export, read-only
// afterwards. Start-up runs once at load, before any export.
#include <memory>
#include <string>

#include "core/logger.h"
#include "core/settings.h"
#include "platform/system.h"

namespace sorn {

class CsornApp {
public:
    // Finds the store, reads the debug switches, creates and configures the logger.
    // Never fails.
    bool InitInstance();

    std::string m_iniPath;     // full path of the store file
    bool m_cacheBust = false;  // add a random parameter to every fetched URL
    Settings m_settings;       // settings from the environment
    std::unique_ptr<CDbgLog> m_logger;
};

// The one application object.
CsornApp& theApp();

// The trace logger; a disabled one until start-up has run.
CDbgLog& logger();

// The store folder (with a trailing separator) for an application-data folder text.
std::string storeFolderOf(const std::string& appDataFolder);

}  // namespace sorn

namespace sorn {

// The trace line, written once at start-up, that says why the locks and debugger output
// are not in the first-choice runtime folder; empty when they are.
std::string runtimeNoticeLine(const platform::RuntimeNotice& notice);

}  // namespace sorn
