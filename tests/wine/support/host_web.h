#pragma once
// Host tests of sorn.dll that use the web: a new user's store, a fresh temporary folder for
// the calls' files (GetTempPathA reads TMP), and a test web server.
#include "parity/web_server.h"
#include "support/host_store.h"
#include "support/loaded_library.h"
#include "support/temp_dir.h"

namespace sorn::test {

class HostWeb : public HostStore {
protected:
    TempDir temp;
    ScopedEnvironment tmp{"TMP", temp.path().c_str()};
    ScopedEnvironment tempVariable{"TEMP", temp.path().c_str()};
    WebServer server;
};

}  // namespace sorn::test
