#pragma once
// Reading the store file of a sandbox in the profile host tests.
#include <optional>
#include <sstream>
#include <string>

namespace sorn::test {

inline const std::string kProfileSection = "Software\\Corvane\\Apps\\AppData\\UserProfile";
inline const std::string kLocationsSection = "Software\\Corvane\\Apps\\AppData\\locations";
inline const std::string kSetupSection = "Software\\Corvane\\Apps\\AppData\\Setup";

// The raw value of `key` in `section` of INI text, as the line holds it; nothing if absent.
inline std::optional<std::string> storedValue(const std::string& ini, const std::string& section,
                                              const std::string& key) {
    std::istringstream lines(ini);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[" + section + "]";
        } else if (inSection && line.compare(0, key.size() + 1, key + "=") == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

// An INI section with its lines, for writeStore.
inline std::string section(const std::string& name, const std::string& lines) {
    return "[" + name + "]\n" + lines;
}

}  // namespace sorn::test
