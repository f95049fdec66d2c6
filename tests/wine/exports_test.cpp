// sorn.dll as a host sees it: the export directory holds exactly the names of the
// interface, undecorated, and records come back by value as the Microsoft cdecl
// convention has it (a hidden result pointer that the caller pops, returned in EAX).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "support/loaded_library.h"

namespace sorn::test {
namespace {

std::vector<std::string> listedExports() {
    std::vector<std::string> names;
    std::istringstream list(SORN_EXPORT_NAMES);
    std::string name;
    while (std::getline(list, name, ',')) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Exports, AreExactlyTheListedNamesUndecorated) {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded());
    std::vector<std::string> found = library.exportNames();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, listedExports());
    for (const std::string& name : listedExports())
        EXPECT_NE(library.symbol(name.c_str()), nullptr);
}

// What one call of a record-returning export did to the stack and EAX.
struct RecordCall {
    uint32_t leftOnStack;  // bytes of the pushed arguments still there after the call
    const void* returned;  // EAX after the call
};

// Calls `fn` as a cdecl caller of a record-returning function does: the hidden result
// pointer pushed last, then measures what the callee left on the stack. (32-bit x86.)
RecordCall callReturningRecord(void* fn, void* result) {
    uint32_t left = 0;
    const void* returned = nullptr;
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "pushl %%esi\n\t"
        "call *%%ebx\n\t"
        "movl %%edi, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(returned), "=c"(left)
        : "b"(fn), "S"(result)
        : "edx", "edi", "memory", "cc");
    return {left, returned};
}

// The same with one argument pushed before the result pointer.
RecordCall callReturningRecord(void* fn, void* result, void* argument) {
    uint32_t left = 0;
    const void* returned = nullptr;
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "pushl %%edx\n\t"
        "pushl %%esi\n\t"
        "call *%%ebx\n\t"
        "movl %%edi, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(returned), "=c"(left), "+d"(argument)
        : "b"(fn), "S"(result)
        : "edi", "memory", "cc");
    return {left, returned};
}

TEST(Exports, RecordsComeBackThroughACallerPoppedHiddenPointer) {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded());
    struct Returning {
        const char* name;
        size_t size;
    };
    for (const Returning& each : {Returning{"GetAppSettings", sizeof(APP_SETTINGS)},
                                  Returning{"GetUserInfo", sizeof(USER_INFO)},
                                  Returning{"GetToastSettings", sizeof(TOAST_SETTINGS)}}) {
        std::vector<unsigned char> record(each.size + 64, 0xCD);
        const RecordCall call = callReturningRecord(library.symbol(each.name), record.data());
        EXPECT_EQ(call.leftOnStack, 4u) << each.name << ": the callee popped the result pointer";
        EXPECT_EQ(call.returned, record.data()) << each.name;
        EXPECT_TRUE(std::all_of(record.begin() + static_cast<long>(each.size), record.end(),
                                [](unsigned char b) { return b == 0xCD; }))
            << each.name << ": written past the record";
    }
    // With its argument: both pushed words stay for the caller to pop.
    SORNERROR error{};
    std::vector<unsigned char> prefs(sizeof(GET_DISPLAY_PREFS) + 64, 0xCD);
    const RecordCall call =
        callReturningRecord(library.symbol("GetDisplayPreferences"), prefs.data(), &error);
    EXPECT_EQ(call.leftOnStack, 8u);
    EXPECT_EQ(call.returned, prefs.data());
    EXPECT_TRUE(std::all_of(prefs.begin() + static_cast<long>(sizeof(GET_DISPLAY_PREFS)),
                            prefs.end(), [](unsigned char b) { return b == 0xCD; }));
}

}  // namespace
}  // namespace sorn::test
