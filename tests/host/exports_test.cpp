// The shared library exports exactly the names of the interface, nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace sorn::test {
namespace {

std::set<std::string> listedExports() {
    std::set<std::string> names;
    std::istringstream list(readFile(std::string(SORN_SOURCE_DIR) + "/include/sorn/exports.list"));
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line[0] != '#') names.insert(line);
    }
    return names;
}

std::set<std::string> definedSymbols() {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + SORN_LIBRARY_PATH;
    FILE* nm = ::popen(command.c_str(), "r");
    char line[512];
    while (nm && std::fgets(line, sizeof line, nm)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (type == "A") continue;                                        // the version node
        if (name.find("@@SORN_PRIVATE_") != std::string::npos) continue;  // sornctl's own
        names.insert(name.substr(0, name.find('@')));
    }
    if (nm) ::pclose(nm);
    return names;
}

TEST(Exports, AreExactlyTheListedNames) {
    const std::set<std::string> listed = listedExports();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(definedSymbols(), listed);
}

}  // namespace
}  // namespace sorn::test
