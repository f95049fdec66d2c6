/*
 * Passes reads and replacements of the store to the durable-file functions of the enclosing
 * namespace, fixing the replacement options and reducing its error code to a bool.
 */
#include "platform/posix/ini/ini_file.h"

namespace sorn::platform::posix::ini {

ReadOutcome readWholeFile(const char* path, FileBytes& bytes, int& error) {
    return posix::readWholeFile(path, bytes, error);
}

bool replaceFile(const char* path, std::string_view content, std::optional<mode_t>, int& error) {
    ReplaceOptions options;
    options.newFileMode = 0600;
    options.makeFolders = true;
    error = posix::replaceFile(path, content, options);
    return error == 0;
}

}  // namespace sorn::platform::posix::ini
