#pragma once
// Host tests of sorn.dll: the store the library finds in the user's local application-data
// folder; its folder is there and the file is removed before and after each test (the tests
// of one prefix take turns on it).
#include <gtest/gtest.h>

#include <string>

namespace sorn::test {

class HostStore : public ::testing::Test {
protected:
    HostStore();
    ~HostStore() override;

    static std::string storePath();
    void writeStore(const std::string& content) const;
    std::string readStore() const;
    // A value of the store as the system's profile functions read it ("<none>" when missing).
    std::string storeValue(const std::string& section, const char* key) const;
};

}  // namespace sorn::test
