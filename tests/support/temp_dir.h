#pragma once
// A temporary folder removed with everything in it at the end of its scope.
#include <string>

namespace sorn::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);
// Whether the file system of `folder` makes unnamed files (O_TMPFILE), as a call's
// temporaries are made where it does.
bool makesUnnamedFiles(const std::string& folder);

}  // namespace sorn::test
