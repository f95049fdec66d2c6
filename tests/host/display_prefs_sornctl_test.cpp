// sornctl's prefs commands against a sandbox store: show and set as a table and as JSON,
// and refusals that exit 1 and store nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "profile_store.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

const std::string kBase = "Software\\Corvane\\Apps\\AppData";

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(PrefsCommands, ShowListsTheUnitsInForceAndOffered) {
    HostSandbox box;
    // No cookies.txt is written here, so the units come from the store alone.
    box.env["SORN_COOKIE_FILE"] = box.root() + "/cookies.txt";
    box.writeStore(
        section(kBase, "temp=C\ndistance=K\nprecipitation=I\npressure=I\nwindspeed=M\n"));
    const CommandRun table = sornctl(box, "prefs show");
    EXPECT_EQ(table.exitCode, 0) << table.output;
    EXPECT_TRUE(holds(table.output, "Celsius")) << table.output;
    // The offered list names both distance codes although K is the one in force.
    EXPECT_TRUE(holds(table.output, "M Miles, K Kilometers")) << table.output;
    const CommandRun json = sornctl(box, "--json prefs show");
    EXPECT_TRUE(holds(json.output, "\"temp\":\"C\",")) << json.output;
    EXPECT_TRUE(holds(json.output, "\"distance\":\"K\",")) << json.output;
    // The store has no notifications line, so 0 is what a missing number reads as.
    EXPECT_TRUE(holds(json.output, "\"notifications\":0")) << json.output;
    EXPECT_TRUE(holds(json.output,
                      "\"windspeed\":[{\"code\":\"M\",\"name\":\"Miles per "
                      "Hour\"},{\"code\":\"K\",\"name\":\"Kilometers per Hour\"}]"))
        << json.output;
}

TEST(PrefsCommands, SetStoresTheNamedUnitsAndKeepsTheOthers) {
    HostSandbox box;
    box.env["SORN_COOKIE_FILE"] = box.root() + "/cookies.txt";
    box.writeStore(
        section(kBase, "temp=C\ndistance=M\nprecipitation=M\npressure=I\nwindspeed=M\n"));
    // A plain set that succeeds prints nothing. It already stores K, so the next call repeats
    // distance and brings only notifications as new.
    EXPECT_EQ(sornctl(box, "prefs set distance=K").output, "");
    const CommandRun set = sornctl(box, "--json --verbose prefs set distance=K notifications=5");
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_TRUE(holds(set.output, "\"distance\":\"K\"")) << set.output;
    const std::string store = box.readStore();
    EXPECT_EQ(storedValue(store, kBase, "distance"), "K");
    // temp C and precipitation M differ from the defaults F and I, so a set that refilled the
    // unnamed units with defaults would fail here.
    EXPECT_EQ(storedValue(store, kBase, "temp"), "C");
    EXPECT_EQ(storedValue(store, kBase, "precipitation"), "M");
    EXPECT_EQ(storedValue(store, kBase, "notifications"), "5");
}

TEST(PrefsCommands, RefusalsAreUsageErrorsAndStoreNothing) {
    // In order: a lower-case code, an unknown code, an unknown name, no equals sign, a word for a
    // number, and 99999999999, past the 2147483647 of a 32-bit int. The last has a good pair
    // first: distance=K must not be stored when temp=c is refused.
    for (const char* arguments : {"temp=c", "temp=X", "speed=K", "temp", "notifications=five",
                                  "notifications=99999999999", "distance=K temp=c"}) {
        HostSandbox box;
        box.env["SORN_COOKIE_FILE"] = box.root() + "/cookies.txt";
        box.writeStore("");
        const CommandRun run = sornctl(box, std::string("prefs set ") + arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments << ": " << run.output;
        EXPECT_EQ(box.readStore(), "") << arguments;
    }
}

}  // namespace
}  // namespace sorn::test
