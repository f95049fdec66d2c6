// sornctl's data, startup, settings and setup-flag commands against a sandbox store:
// values round-trip, --json is one object, and a set that does not land exits 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/host_library.h"

namespace sorn::test {
namespace {

TEST(StoreCommands, DataRoundTripsAndListsItsKeys) {
    HostSandbox box;
    box.writeStore("");
    EXPECT_EQ(sornctl(box, "data set Sub one 1").exitCode, 0);
    EXPECT_EQ(sornctl(box, "data set Sub three ' three '").exitCode, 0);
    EXPECT_EQ(sornctl(box, "data set '' top base").exitCode, 0);
    EXPECT_EQ(sornctl(box, "--json data keys Sub").output,
              "{\"section\":\"Software\\\\Corvane\\\\Apps\\\\AppData\\\\Sub\",\"keys\":[\"one\","
              "\"three\"]}\n");
    EXPECT_EQ(sornctl(box, "data get Sub three").output, " three \n");
    EXPECT_EQ(sornctl(box, "--json data get '' top").output,
              "{\"section\":\"Software\\\\Corvane\\\\Apps\\\\AppData\",\"entry\":\"top\",\"value\":"
              "\"base\"}\n");
    EXPECT_EQ(sornctl(box, "data get Sub missing --default none").output, "none\n");
    EXPECT_EQ(sornctl(box, "data set-int Sub n -7").exitCode, 0);
    EXPECT_NE(sornctl(box, "--json data get-int Sub n").output.find("\"value\":-7"),
              std::string::npos);
    EXPECT_NE(
        sornctl(box, "--json data get-int Sub missing --default 4").output.find("\"value\":4"),
        std::string::npos);
    EXPECT_EQ(sornctl(box, "data delete Sub").exitCode, 0);
    EXPECT_EQ(sornctl(box, "data keys Sub").output, "");
    EXPECT_EQ(box.readStore(), "[Software\\Corvane\\Apps\\AppData]\ntop=base\n");
}

// A text the store refuses exits 1; a command line that names no field or too long a
// value is a usage error (2). Neither writes anything.
TEST(StoreCommands, SetsThatDoNotLandOrCannotBeMadeStoreNothing) {
    HostSandbox box;
    box.writeStore("");
    const CommandRun run = sornctl(box, "data set Sub k \"$(printf 'a\\n[Injected]')\"");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("was not stored"), std::string::npos) << run.output;
    EXPECT_EQ(sornctl(box, "settings set productCode=123456").exitCode, 2);  // over 5 bytes
    EXPECT_EQ(sornctl(box, "settings set nosuch=1").exitCode, 2);
    EXPECT_EQ(sornctl(box, "settings set instBy").exitCode, 2);
    EXPECT_EQ(box.readStore(), "");
}

TEST(StoreCommands, StartupSettingsAndSetupFlag) {
    HostSandbox box;
    box.writeStore("");
    EXPECT_EQ(sornctl(box, "--json startup set DR").output, "{\"startmode\":\"DR\"}\n");
    EXPECT_NE(readFile(box.configHome() + "/autostart/HL6.desktop").find("Hidden=true"),
              std::string::npos);
    EXPECT_EQ(sornctl(box, "startup get").output, "startmode: DR\n");

    const CommandRun set = sornctl(box, "--json settings set instBy=me productCode=P1 setupflag=1");
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_EQ(set.output,
              "{\"mask\":\"0x78F\",\"setup_flag\":\"1\",\"inst_by\":\"me\",\"co_brand\":\"\","
              "\"setup_product_code\":\"\",\"ea\":\"\",\"product_code\":\"P1\",\"app_version\":"
              "\"\",\"un\":\"\"}\n");
    EXPECT_EQ(sornctl(box, "setup-flag set x").output, "setup flag: x\n");
    EXPECT_EQ(sornctl(box, "--json setup-flag get").output, "{\"setup_flag\":\"x\"}\n");
    EXPECT_NE(sornctl(box, "settings show").output.find("setupFlag: x\n"), std::string::npos);
}

}  // namespace
}  // namespace sorn::test
