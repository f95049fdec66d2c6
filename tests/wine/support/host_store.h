#pragma once
// Host tests of sorn.dll: the store the library finds in the user's local application-data
// folder. Each test starts as a new user does: the store folder does not exist (it is
// removed before and after each test; the tests of one prefix take turns on it).
#include <gtest/gtest.h>

#include <string>

namespace sorn::test {

class HostStore : public ::testing::Test {
protected:
    HostStore();
    ~HostStore() override;

    static std::string storeFolder();
    static std::string storePath();
    static bool storeFolderExists();
    static void removeStoreFolder();
    // Writes the store file as an earlier run of the host would have left it, folder and all.
    void writeStore(const std::string& content) const;
    std::string readStore() const;
    // A value of the store as the system's profile functions read it ("<none>" when missing).
    std::string storeValue(const std::string& section, const char* key) const;
};

}  // namespace sorn::test
