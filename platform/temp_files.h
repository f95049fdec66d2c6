#pragma once
// The user's temporary folder and unique temporary files in it.
#include <string>

#include "platform/error.h"
#include "platform/seam.h"

namespace sorn::platform {

class TempFiles {
public:
    virtual ~TempFiles() = default;

    // The temporary folder, ending with the separator; empty when there is none.
    virtual std::string folder() = 0;
    // Creates a new, empty file with a name the system chose in `folder` (private to
    // the user) and gives its full path; kOk or the system's code.
    virtual SysError createUnique(const std::string& folder, std::string& path) = 0;

    static TempFiles& real();
};

inline TempFiles& tempFiles() {
    return Seam<TempFiles>::get();
}

}  // namespace sorn::platform
