// The saved-locations count through the loaded library: filled slots 1 to 5 are counted,
// wherever they are, and only the exiting line is traced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile_store.h"
#include "sorn/profile.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

using CountFn = int32_t();

TEST(LocationCount, CountsFilledSlotsOneToFive) {
    struct Case {
        const char* lines;  // of the locations section; nullptr: no store at all
        int32_t count;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"locid_1=a\nlocid_2=b\nlocid_3=c\nlocid_4=d\nlocid_5=e\n", 5},
        {"locid_1=a\nlocid_2=b\nlocid_3=c\nlocid_4=d\nlocid_5=e\nlocid_6=f\n", 5},
        {"locid_2=b\nlocid_5=e\n", 2},
        {"locid_1=a\nlocid_2=\nlocid_3=c\n", 2},  // present but empty is not counted
        {"locid_6=f\nlocid_0=z\nlocid_01=y\ndispname_1=x\n", 0},
        {"LOCID_3=c\n", 1},  // key names compare without case
    };
    for (const Case& c : cases) {
        HostSandbox box;
        if (c.lines) box.writeStore(section(kLocationsSection, c.lines));
        ASSERT_TRUE(box.run([&](HostLibrary& lib) {
            EXPECT_EQ(lib.get<CountFn>("GetUserLocationCount")(), c.count)
                << (c.lines ? c.lines : "(no store)");
        }));
    }
}

TEST(LocationCount, TracesOnlyTheExitingLine) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    ASSERT_TRUE(box.run([](HostLibrary& lib) { lib.get<CountFn>("GetUserLocationCount")(); }));
    EXPECT_EQ(
        traceMessages(box.debug().messages()),
        std::vector<std::string>{"IniDllInterface::GetUserLocationCount( ) - Exiting Function: "});
}

}  // namespace
}  // namespace sorn::test
