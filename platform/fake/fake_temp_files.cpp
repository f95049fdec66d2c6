/*
 * Consults the shared fault plan before any pin or real call. createUnique and create count under
 * the same name, so a countdown on "GetTempFileName" runs across both.
 */
#include "platform/fake/fake_temp_files.h"

#include "platform/fake/faults.h"

namespace sorn::platform::fake {

std::string FakeTempFiles::folder() {
    if (faults().check("GetTempPath")) return {};
    if (pinnedFolder) return *pinnedFolder;
    return TempFiles::real().folder();
}

SysError FakeTempFiles::createUnique(const std::string& folder, std::string& path) {
    // On a planned failure `path` is left as the caller passed it.
    if (const auto code = faults().check("GetTempFileName")) return *code;
    return TempFiles::real().createUnique(folder, path);
}

std::unique_ptr<TempFile> FakeTempFiles::create(const std::string& folder, SysError& error) {
    if (const auto code = faults().check("GetTempFileName")) {
        error = *code;
        return nullptr;
    }
    return TempFiles::real().create(folder, error);
}

}  // namespace sorn::platform::fake
