// Whole-file reads and writes of the tests, on every system.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace sorn::test {

// A missing or unreadable file gives an empty string, just as an empty file does; exists() tells a
// missing file from an empty one.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Looks at the path itself without following a link, so a dangling symbolic link counts as
// existing.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace sorn::test
