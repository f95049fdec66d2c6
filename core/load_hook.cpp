// Start-up at load, teardown at unload: a static object of the shared library runs the
// application object's start-up hook once, before any export can be called.
#include "core/app.h"

namespace {

struct LoadHook {
    LoadHook() noexcept {
        try {
            sorn::theApp().InitInstance();
        } catch (...) {
            // Configuration never fails the load.
        }
    }
};

const LoadHook hook;

}  // namespace
