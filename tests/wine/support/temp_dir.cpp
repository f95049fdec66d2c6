// The temporary folders of the tests on Windows: a new folder in the user's temporary folder.
#include "support/temp_dir.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace sorn::test {

TempDir::TempDir() {
    // Shared by all objects of the process, so two alive at once get different names, even across
    // threads.
    static std::atomic<unsigned> counter{0};
    char base[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(MAX_PATH + 1, base);
    // For a buffer too small the call returns the size it needs, so a length above MAX_PATH means
    // no path was written.
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathA failed");
    // A name already taken, perhaps left by an earlier process with the same id, moves on to the
    // next number: after 812-0 comes 812-1.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = std::string(base) + "sorn-test-" +
                                 std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++);
        if (::CreateDirectoryA(path.c_str(), nullptr)) {
            path_ = path;
            return;
        }
    }
    throw std::runtime_error("CreateDirectoryA failed");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace sorn::test
