// data, startup, settings and setup-flag: the store exports from the command line. The
// exports report no failure, so every set reads its value back and fails when it differs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "core/app.h"
#include "core/sections.h"
#include "core/text.h"
#include "output.h"
#include "record_fields.h"
#include "sorn/sorn.h"

namespace sornctl {
namespace {

constexpr int32_t kFirstSize = 256;
constexpr int32_t kLargestSize = int32_t{1} << 26;

// A value read with a fixed-length copy, in a buffer grown until it holds the value whole
// (a cut multibyte character can leave up to three zero bytes at the end).
std::string readFixed(const std::function<void(char*, int32_t)>& read) {
    for (int32_t size = kFirstSize;; size *= 4) {
        std::vector<char> buf(static_cast<size_t>(size));
        read(buf.data(), size);
        const size_t length = ::strnlen(buf.data(), buf.size());
        if (length + 4 <= buf.size() || size >= kLargestSize)
            return std::string(buf.data(), length);
    }
}

// A value read with a copy that gives the empty text when it does not fit.
std::string readTerminated(const std::function<void(char*, int32_t)>& read) {
    for (int32_t size = kFirstSize;; size *= 16) {
        std::vector<char> buf(static_cast<size_t>(size), '\0');
        read(buf.data(), size);
        if (buf[0] != '\0' || size >= kLargestSize) return std::string(buf.data());
    }
}

std::string appDataString(const std::string& key, const std::string& entry, const char* fallback) {
    return readFixed([&](char* buf, int32_t len) {
        GetAppDataString(key.c_str(), entry.c_str(), buf, len, fallback);
    });
}

std::string sectionName(const std::string& key) {
    return sorn::sections::appData(key.c_str());
}

// One text field of APP_SETTINGS as the command line names it.
const RecordField<APP_SETTINGS> kSettingsFields[] = {
    SORNCTL_FIELD(APP_SETTINGS, setupFlag, APP_SETTINGS_SETUP_FLAG),
    SORNCTL_FIELD(APP_SETTINGS, instBy, APP_SETTINGS_INST_BY),
    SORNCTL_FIELD(APP_SETTINGS, coBrand, APP_SETTINGS_CO_BRAND),
    SORNCTL_FIELD(APP_SETTINGS, setupProductCode, APP_SETTINGS_SETUP_PRODUCT_CODE),
    SORNCTL_FIELD(APP_SETTINGS, ea, APP_SETTINGS_EA),
    SORNCTL_FIELD(APP_SETTINGS, productCode, APP_SETTINGS_PRODUCT_CODE),
    SORNCTL_FIELD(APP_SETTINGS, appVersion, APP_SETTINGS_APP_VERSION),
    SORNCTL_FIELD(APP_SETTINGS, un, APP_SETTINGS_UN),
};

#undef SORNCTL_FIELD

struct Arguments {
    std::string key;
    std::string entry;
    std::string value;
    std::string fallback;
    bool hasFallback = false;
    int32_t number = 0;
    int32_t numberFallback = 0;
    std::vector<std::string> assignments;
};

Arguments& arguments() {
    static Arguments all;
    return all;
}

const char* fallbackText() {
    return arguments().hasFallback ? arguments().fallback.c_str() : nullptr;
}

// The value alone, as it is stored (with a line feed); section and entry too with --json.
void dataGet(Context& context) {
    const Arguments& a = arguments();
    const std::string value = appDataString(a.key, a.entry, fallbackText());
    if (!context.json) {
        std::fwrite(value.data(), 1, value.size(), stdout);
        std::fputc('\n', stdout);
        return;
    }
    Report()
        .text("section", sectionName(a.key))
        .text("entry", a.entry)
        .text("value", value)
        .print(true);
}

void dataSet(Context& context) {
    const Arguments& a = arguments();
    SetAppDataString(a.key.c_str(), a.entry.c_str(), a.value.c_str());
    // Read back with a default the value cannot be: one byte longer than it.
    const std::string probe = a.value + "?";
    if (appDataString(a.key, a.entry, probe.c_str()) != a.value)
        return notStored(context, "the value");
    Report()
        .text("section", sectionName(a.key))
        .text("entry", a.entry)
        .text("value", a.value)
        .print(context.json);
}

void dataGetInt(Context& context) {
    const Arguments& a = arguments();
    int32_t value = 0;
    GetAppDataInt(a.key.c_str(), a.entry.c_str(), &value, a.numberFallback);
    Report()
        .text("section", sectionName(a.key))
        .text("entry", a.entry)
        .number("value", value)
        .print(context.json);
}

void dataSetInt(Context& context) {
    const Arguments& a = arguments();
    SetAppDataInt(a.key.c_str(), a.entry.c_str(), a.number);
    if (appDataString(a.key, a.entry, "") != std::to_string(a.number))
        return notStored(context, "the value");
    Report()
        .text("section", sectionName(a.key))
        .text("entry", a.entry)
        .number("value", a.number)
        .print(context.json);
}

void dataKeys(Context& context) {
    const Arguments& a = arguments();
    std::vector<char> names;
    int32_t count = 0;
    // The size query, then a buffer one byte larger; again if the section grew meanwhile.
    for (int32_t needed = 0;;) {
        needed = GetAppDataKeyNames(a.key.c_str(), nullptr, 0);
        names.assign(static_cast<size_t>(needed) + 1, '\0');
        count =
            GetAppDataKeyNames(a.key.c_str(), names.data(), static_cast<uint32_t>(names.size()));
        if (count <= needed) break;
    }
    std::vector<std::string> keys;
    for (size_t at = 0; at < static_cast<size_t>(count);) {
        const std::string name(names.data() + at);
        keys.push_back(name);
        at += name.size() + 1;
    }
    if (context.json) {
        Json list = Json::array();
        for (const std::string& name : keys) list.push_back(jsonText(name));
        return printJson(Json{{"section", jsonText(sectionName(a.key))}, {"keys", list}});
    }
    for (const std::string& name : keys) std::printf("%s\n", name.c_str());
}

void dataDelete(Context& context) {
    const Arguments& a = arguments();
    DeleteIniAppDataSection(a.key.c_str());
    Report().text("deleted", sorn::sections::appDataForDelete(a.key.c_str())).print(context.json);
}

std::string startMode(const char* fallback) {
    return readTerminated(
        [&](char* buf, int32_t len) { GetAppStartupSetting(buf, len, fallback); });
}

void startupGet(Context& context) {
    Report().text("startmode", startMode(fallbackText())).print(context.json);
}

void startupSet(Context& context) {
    const Arguments& a = arguments();
    SetAppStartupSetting(a.value.c_str());
    const std::string probe = a.value + "?";
    if (startMode(probe.c_str()) != a.value) return notStored(context, "the start-up mode");
    Report().text("startmode", a.value).print(context.json);
}

std::string setupFlag(const char* fallback) {
    return readFixed([&](char* buf, int32_t len) { GetAppSetupFlag(buf, len, fallback); });
}

void setupFlagGet(Context& context) {
    Report().text("setup flag", setupFlag(fallbackText())).print(context.json);
}

void setupFlagSet(Context& context) {
    const Arguments& a = arguments();
    SetAppSetupFlag(a.value.c_str());
    const std::string probe = a.value + "?";
    if (setupFlag(probe.c_str()) != a.value) return notStored(context, "the setup flag");
    Report().text("setup flag", a.value).print(context.json);
}

void settingsShow(Context& context) {
    APP_SETTINGS record = GetAppSettings();
    printRecord(context, record, kSettingsFields);
}

void settingsSet(Context& context) {
    APP_SETTINGS record{};
    if (!assign(context, kSettingsFields, arguments().assignments, record)) return;
    SetAppSettings(&record);
    APP_SETTINGS stored = GetAppSettings();
    if (const auto* missing = firstNotStored(kSettingsFields, record, stored)) {
        return notStored(context, missing->name);
    }
    printRecord(context, stored, kSettingsFields);
}

template <class Action>
void on(CLI::App* command, Context& context, Action action) {
    command->callback([&context, action] { action(context); });
}

void addFallback(CLI::App* command) {
    command->add_option("--default", arguments().fallback, "Text given when the value is missing")
        ->each([](const std::string&) { arguments().hasFallback = true; });
}

const Registration registration([](CLI::App& app, Context& context) {
    Arguments& a = arguments();
    static const std::string keyHelp =
        "Sub-key below " + std::string(sorn::sections::kBase) + " (\"\" for the base section)";

    auto* data =
        app.add_subcommand("data", "Application data: values in sections named by a sub-key");
    data->require_subcommand(1);
    auto* get = data->add_subcommand(
        "get", "Print the text of ENTRY alone (section and entry too with --json)");
    get->add_option("SUBKEY", a.key, keyHelp)->required();
    get->add_option("ENTRY", a.entry, "Value name")->required();
    addFallback(get);
    on(get, context, dataGet);
    auto* set = data->add_subcommand("set", "Store VALUE as the text of ENTRY");
    set->add_option("SUBKEY", a.key, keyHelp)->required();
    set->add_option("ENTRY", a.entry, "Value name")->required();
    set->add_option("VALUE", a.value, "Text to store")->required();
    on(set, context, dataSet);
    auto* getInt = data->add_subcommand("get-int", "Print ENTRY as a number");
    getInt->add_option("SUBKEY", a.key, keyHelp)->required();
    getInt->add_option("ENTRY", a.entry, "Value name")->required();
    getInt->add_option("--default", a.numberFallback, "Number given when the value is missing");
    on(getInt, context, dataGetInt);
    auto* setInt = data->add_subcommand("set-int", "Store the number VALUE as ENTRY");
    setInt->add_option("SUBKEY", a.key, keyHelp)->required();
    setInt->add_option("ENTRY", a.entry, "Value name")->required();
    setInt->add_option("VALUE", a.number, "Signed 32-bit number")->required();
    on(setInt, context, dataSetInt);
    auto* keys = data->add_subcommand("keys", "List the value names of SUBKEY's section");
    keys->add_option("SUBKEY", a.key, keyHelp)->required();
    on(keys, context, dataKeys);
    auto* remove = data->add_subcommand("delete", "Remove SUBKEY's section with all its values");
    remove->add_option("SUBKEY", a.key, keyHelp)->required();
    on(remove, context, dataDelete);

    auto* startup = app.add_subcommand("startup", "The start-up mode and the autostart entry");
    startup->require_subcommand(1);
    auto* startupGetCommand = startup->add_subcommand("get", "Print the stored start-up mode");
    addFallback(startupGetCommand);
    on(startupGetCommand, context, startupGet);
    auto* startupSetCommand =
        startup->add_subcommand("set", "Store MODE and set the autostart entry (DR: hidden)");
    startupSetCommand->add_option("MODE", a.value, "Start-up mode")->required();
    on(startupSetCommand, context, startupSet);

    auto* settings = app.add_subcommand("settings", "The application settings record");
    settings->require_subcommand(1);
    on(settings->add_subcommand("show", "Print every field of the record"), context, settingsShow);
    auto* settingsSetCommand = settings->add_subcommand("set", "Store the named fields only");
    settingsSetCommand
        ->add_option("FIELD=VALUE", a.assignments,
                     "Fields to store: " + settableNames(kSettingsFields))
        ->required();
    on(settingsSetCommand, context, settingsSet);

    auto* flag = app.add_subcommand("setup-flag", "The setup flag");
    flag->require_subcommand(1);
    auto* flagGet = flag->add_subcommand("get", "Print the setup flag");
    addFallback(flagGet);
    on(flagGet, context, setupFlagGet);
    auto* flagSet = flag->add_subcommand("set", "Store VALUE as the setup flag");
    flagSet->add_option("VALUE", a.value, "Text to store")->required();
    on(flagSet, context, setupFlagSet);
});

}  // namespace
}  // namespace sornctl
