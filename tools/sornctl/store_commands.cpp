// data, startup, settings and setup-flag: the store exports from the command line. The
// exports report no failure, so every set reads its value back and fails when it differs.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "core/app.h"
#include "core/sections.h"
#include "core/text.h"
#include "output.h"
#include "platform/profile_file.h"
#include "record_fields.h"
#include "refusal.h"
#include "sorn/sorn.h"
#include "store/store_ini.h"

namespace sornctl {
namespace {

// Both readers start at this size. readFixed grows fourfold and lands exactly on kLargestSize
// (2^8, 2^10 up to 2^26). readTerminated grows sixteenfold and steps over it, from 2^24 to 2^28,
// which still fits an int32_t.
constexpr int32_t kFirstSize = 256;
constexpr int32_t kLargestSize = int32_t{1} << 26;

// A value read with a fixed-length copy, in a buffer grown until it holds the value whole
// (a cut multibyte character can leave up to three zero bytes at the end).
std::string readFixed(const std::function<void(char*, int32_t)>& read) {
    for (int32_t size = kFirstSize;; size *= 4) {
        std::vector<char> buf(static_cast<size_t>(size));
        read(buf.data(), size);
        const size_t length = ::strnlen(buf.data(), buf.size());
        // A cut copy can end in up to three zero bytes, so in 256 bytes it has at least 253
        // characters. A length of 252 or less is therefore whole; 253 to 255 is read again at
        // 1024, even if it happened to fit. At kLargestSize the text is returned as it is,
        // possibly cut.
        if (length + 4 <= buf.size() || size >= kLargestSize)
            return std::string(buf.data(), length);
    }
}

// A value read with a copy that gives the empty text when it does not fit.
std::string readTerminated(const std::function<void(char*, int32_t)>& read) {
    for (int32_t size = kFirstSize;; size *= 16) {
        std::vector<char> buf(static_cast<size_t>(size), '\0');
        read(buf.data(), size);
        // An empty result means either an empty value or one that did not fit, and the two look
        // alike here. So a value that really is empty is read at all six sizes, from 256 to 2^28,
        // before the empty text is returned.
        if (buf[0] != '\0' || size >= kLargestSize) return std::string(buf.data());
    }
}

// The fallback comes back in place of a missing value, so a caller that must know whether the
// entry exists passes kAbsent and compares the result with it.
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

// The command-line parser fills these fields and the command's action reads them. Several
// subcommands bind the same field, such as key or value; that works because each group takes
// exactly one subcommand per run.
struct Arguments {
    std::string key;
    std::string entry;
    std::string value;
    std::string fallback;
    // Kept apart from the text so that --default "" counts as a default, one that is empty.
    bool hasFallback = false;
    std::string number;
    // Has no flag of its own: dataGetInt takes the empty text to mean that no default was given.
    std::string numberFallback;
    std::vector<std::string> assignments;
    std::vector<std::string> listKey;  // data list's optional SUBKEY
};

// The options keep references to these fields, so the object has to outlive the parse. Being a
// function-local static, it is also built on first use, whatever the order in which the program's
// globals are initialised.
Arguments& arguments() {
    static Arguments all;
    return all;
}

// Null when --default was not given. Otherwise the pointer is into arguments() and stays good
// while fallback is not changed.
const char* fallbackText() {
    return arguments().hasFallback ? arguments().fallback.c_str() : nullptr;
}

// A default no stored value can be: the store refuses line breaks in values.
constexpr const char* kAbsent = "\n";

// The number a store integer is written as: optional "-" and decimal digits, in range.
// Anything else ("0x10", " 5", "+5") would not read back as written.
std::optional<int32_t> decimalNumber(const std::string& text) {
    int32_t number = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and knows no "0x": "0x10" gives 0 and stops at the "x", so stop
    // differs from end and the text is refused. "2147483648" is refused through error, as it is
    // out of range.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end || text[0] == '+') return std::nullopt;
    return number;
}

std::string entryName(const std::string& key, const std::string& entry) {
    return entry + " in " + sectionName(key);
}

// The value alone (empty included); a missing one exits 1 unless --default gives one.
void dataGet(Context& context) {
    const Arguments& a = arguments();
    // Reading with kAbsent keeps a missing entry apart from one stored as the empty text, which is
    // printed as it is.
    std::string value = appDataString(a.key, a.entry, kAbsent);
    if (value == kAbsent) {
        if (!a.hasFallback) return missing(context, entryName(a.key, a.entry));
        value = a.fallback;
    }
    printValue(
        context, value,
        Report().text("section", sectionName(a.key)).text("entry", a.entry).text("value", value));
}

void dataSet(Context& context) {
    const Arguments& a = arguments();
    SetAppDataString(a.key.c_str(), a.entry.c_str(), a.value.c_str());
    // The default must be kAbsent here. With "" as the default, a failed attempt to store the
    // empty text would read back as "" and pass for a success.
    if (appDataString(a.key, a.entry, kAbsent) != a.value) {
        return notStored(context, "the value", whyNotStored(sectionName(a.key), a.entry, a.value));
    }
    printStored(
        context,
        Report().text("section", sectionName(a.key)).text("entry", a.entry).text("value", a.value));
}

// The number the library reads; a missing value exits 1 unless --default gives one, an
// empty or non-numeric one reads as the library reads it.
void dataGetInt(Context& context) {
    const Arguments& a = arguments();
    const bool hasDefault = !a.numberFallback.empty();
    // Without --default this is 0, a valid number, so the check below refuses only a default that
    // was given and cannot be parsed.
    const std::optional<int32_t> fallback = hasDefault ? decimalNumber(a.numberFallback) : 0;
    // Checked before the store is read, so a malformed default is a usage error even when the
    // entry has a value.
    if (!fallback) {
        return usage(context,
                     "--default takes a signed 32-bit decimal number: " + a.numberFallback);
    }
    // GetAppDataInt has no way to say that the entry is missing, since its default could equal a
    // stored number. The text getter is asked first, and only when there is no default to fall
    // back on.
    if (!hasDefault && appDataString(a.key, a.entry, kAbsent) == kAbsent) {
        return missing(context, entryName(a.key, a.entry));
    }
    int32_t value = 0;
    GetAppDataInt(a.key.c_str(), a.entry.c_str(), &value, *fallback);
    printValue(
        context, std::to_string(value),
        Report().text("section", sectionName(a.key)).text("entry", a.entry).number("value", value));
}

void dataSetInt(Context& context) {
    const Arguments& a = arguments();
    const std::optional<int32_t> number = decimalNumber(a.number);
    if (!number) {
        return usage(
            context,
            "VALUE takes a signed 32-bit decimal number (digits, an optional \"-\"): " + a.number);
    }
    SetAppDataInt(a.key.c_str(), a.entry.c_str(), *number);
    // The comparison uses the number's own spelling, not the typed one: "007" parses to 7, is
    // stored as a number and has to read back as "7".
    const std::string written = std::to_string(*number);
    // Read back as text, because any int32_t used as a default could be the very number that
    // failed to be stored, while kAbsent cannot.
    if (appDataString(a.key, a.entry, kAbsent) != written) {
        return notStored(context, "the value", whyNotStored(sectionName(a.key), a.entry, written));
    }
    printStored(context, Report()
                             .text("section", sectionName(a.key))
                             .text("entry", a.entry)
                             .number("value", *number));
}

std::vector<std::string> keyNames(const std::string& key) {
    std::vector<char> names;
    int32_t count = 0;
    // The size query, then a buffer one byte larger; again if the section grew meanwhile.
    for (int32_t needed = 0;;) {
        needed = GetAppDataKeyNames(key.c_str(), nullptr, 0);
        // The extra byte shows whether the section grew between the two calls. With needed at 10
        // the buffer holds 11 bytes: a count of 10 or less is complete, and 11 means more names
        // arrived, so both calls are made again. It also leaves a zero byte after the last name.
        names.assign(static_cast<size_t>(needed) + 1, '\0');
        count = GetAppDataKeyNames(key.c_str(), names.data(), static_cast<uint32_t>(names.size()));
        if (count <= needed) break;
    }
    std::vector<std::string> keys;
    // The names lie one after another, each ended by a zero byte, and count includes those bytes.
    // "ab" and "c" give a count of 5, and at goes 0, 3, 5. A count of 0 gives an empty list.
    for (size_t at = 0; at < static_cast<size_t>(count);) {
        const std::string name(names.data() + at);
        keys.push_back(name);
        at += name.size() + 1;
    }
    return keys;
}

void dataKeys(Context& context) {
    const Arguments& a = arguments();
    const std::vector<std::string> keys = keyNames(a.key);
    // A section without names gives an empty array in JSON and no output at all as plain text.
    // Unlike dataList with a SUBKEY, this command does not ask whether the section exists.
    if (context.json) {
        Json list = Json::array();
        for (const std::string& name : keys) list.push_back(jsonText(name));
        return printJson(Json{{"section", jsonText(sectionName(a.key))}, {"keys", list}});
    }
    for (const std::string& name : keys) std::printf("%s\n", name.c_str());
}

// Every section name of the store, in file order.
std::vector<std::string> storeSections() {
    const std::string& path = sorn::theApp().m_iniPath;
    // An empty path means there is no store, so there are no sections to list.
    if (path.empty()) return {};
    sorn::platform::ProfileFile& profile = sorn::platform::profileFile();
    // Held until the function returns, so it spans every getString call of the growing loop.
    const auto view = profile.holdView(path.c_str());
    // The list is cut to size - 2 when it does not fit: grow until it does.
    for (uint32_t size = 4096;; size *= 4) {
        std::vector<char> buffer(size, '\0');
        // A null section and a null entry ask for the names of all sections, each ended by a zero
        // byte, instead of for one value.
        const uint32_t got =
            profile.getString(nullptr, nullptr, "", buffer.data(), size, path.c_str());
        // With 4096 bytes a cut list reports 4094, and 4094 + 2 is not below 4096, so the next try
        // has 16384. A list that fits exactly is read once more as well. The size reaches 2^28
        // exactly, and there the result is taken as it is.
        if (got + 2 < size || size >= (uint32_t{1} << 28)) {
            std::vector<std::string> names;
            for (size_t at = 0; at < got && buffer[at] != '\0';) {
                names.emplace_back(buffer.data() + at);
                at += names.back().size() + 1;
            }
            return names;
        }
    }
}

bool sameSection(std::string_view a, std::string_view b) {
    return sameName(std::string(a), std::string(b));
}

// The sub-key a section of the store is named by, or nothing for a section outside the
// application data; "" for the base section itself.
std::optional<std::string> subKeyOf(const std::string& section) {
    const std::string_view base = sorn::sections::kBase;
    if (sameSection(section, base)) return std::string();
    // Something has to follow the backslash. Were the base "Base", then "Base\x" would give "x",
    // while "Basement" and "Base\" give nothing. The last would otherwise yield "", which already
    // stands for the base section.
    if (section.size() > base.size() + 1 && section[base.size()] == '\\' &&
        sameSection(std::string_view(section).substr(0, base.size()), base)) {
        return section.substr(base.size() + 1);
    }
    return std::nullopt;
}

// Without SUBKEY the sub-keys of every application-data section, one a line ("" for the
// base section); with one, its values as ENTRY=VALUE lines. A section that is not there
// exits 1.
void dataList(Context& context) {
    const Arguments& a = arguments();
    const std::vector<std::string> sections = storeSections();
    // listKey is a vector so that a SUBKEY left out (no element) differs from SUBKEY "" (one empty
    // element), which lists the values of the base section.
    if (a.listKey.empty()) {
        Json list = Json::array();
        for (const std::string& section : sections) {
            const std::optional<std::string> subKey = subKeyOf(section);
            if (!subKey) continue;
            if (context.json) {
                list.push_back({{"subkey", jsonText(*subKey)}, {"section", jsonText(section)}});
            } else if (context.verbose) {
                std::printf("%s\n", section.c_str());
            } else {
                // The base section is shown as two quotes, not as a blank line, which is also how
                // its SUBKEY is typed in a shell.
                std::printf("%s\n", subKey->empty() ? "\"\"" : subKey->c_str());
            }
        }
        if (context.json) printJson(Json{{"sections", list}});
        return;
    }
    const std::string& key = a.listKey.front();
    const std::string section = sectionName(key);
    bool present = false;
    // Presence is decided from the store's section names, because keyNames returns a plain list
    // that cannot tell a missing section from one without values.
    for (const std::string& name : sections) present = present || sameSection(name, section);
    if (!present) return missing(context, "the section " + section);
    Json values = Json::array();
    for (const std::string& entry : keyNames(key)) {
        // An entry removed after keyNames listed it is shown with an empty value.
        const std::string value = appDataString(key, entry, "");
        if (context.json) {
            values.push_back({{"entry", jsonText(entry)}, {"value", jsonText(value)}});
        } else {
            std::printf("%s=%s\n", entry.c_str(), value.c_str());
        }
    }
    if (context.json) printJson(Json{{"section", jsonText(section)}, {"values", values}});
}

// Removes one value; a value that is not there exits 1, as a getter does.
void dataUnset(Context& context) {
    const Arguments& a = arguments();
    const std::string section = sectionName(a.key);
    // Asked before the removal, since afterwards a value that was never there could not be told
    // from one just removed.
    if (appDataString(a.key, a.entry, kAbsent) == kAbsent) {
        return missing(context, entryName(a.key, a.entry));
    }
    sorn::StoreIni ini;
    // Success takes both: DeleteKey reports it, and a fresh read no longer finds the entry.
    if (!ini.DeleteKey(section.c_str(), a.entry.c_str()) ||
        appDataString(a.key, a.entry, kAbsent) != kAbsent) {
        return fail(context, "the value was not removed: " + storeNotWritable());
    }
    printStored(context, Report().text("section", section).text("removed", a.entry));
}

void dataDelete(Context& context) {
    const Arguments& a = arguments();
    DeleteIniAppDataSection(a.key.c_str());
    // The name comes from appDataForDelete, not sectionName, because deleting spells it
    // differently for "": the base followed by a backslash, never the base section itself.
    printStored(context, Report().text("deleted", sorn::sections::appDataForDelete(a.key.c_str())));
}

std::string startMode(const char* fallback) {
    // GetAppStartupSetting gives the empty text when the buffer is too small, so it needs the
    // reader that grows on empty. A missing mode read with kAbsent comes back as a line break and
    // ends the loop at the first size.
    return readTerminated(
        [&](char* buf, int32_t len) { GetAppStartupSetting(buf, len, fallback); });
}

// A getter of one stored text: the value alone, the default for a missing one, or exit 1.
void printText(Context& context, const char* label, const std::string& read) {
    // The caller must have read the text with kAbsent as its default; with another one a missing
    // value would be printed as if it were stored.
    if (read == kAbsent && !fallbackText()) return missing(context, label);
    const std::string value = read == kAbsent ? arguments().fallback : read;
    printValue(context, value, Report().text(label, value));
}

void startupGet(Context& context) {
    printText(context, "startmode", startMode(kAbsent));
}

void startupSet(Context& context) {
    const Arguments& a = arguments();
    SetAppStartupSetting(a.value.c_str());
    // A mode that was never stored reads back as kAbsent, so it differs even from an empty MODE.
    if (startMode(kAbsent) != a.value) {
        return notStored(context, "the start-up mode", whyNotStored(a.value));
    }
    printStored(context, Report().text("startmode", a.value));
}

std::string setupFlag(const char* fallback) {
    return readFixed([&](char* buf, int32_t len) { GetAppSetupFlag(buf, len, fallback); });
}

void setupFlagGet(Context& context) {
    printText(context, "setup flag", setupFlag(kAbsent));
}

void setupFlagSet(Context& context) {
    const Arguments& a = arguments();
    SetAppSetupFlag(a.value.c_str());
    if (setupFlag(kAbsent) != a.value) {
        return notStored(context, "the setup flag", whyNotStored(a.value));
    }
    printStored(context, Report().text("setup flag", a.value));
}

void settingsShow(Context& context) {
    APP_SETTINGS record = GetAppSettings();
    printRecord(context, record, kSettingsFields);
}

void settingsSet(Context& context) {
    // Starts zeroed, so only the fields named on the command line, which assign fills in, carry a
    // value.
    APP_SETTINGS record{};
    // Nothing is stored unless assign accepts the whole list of assignments.
    if (!assign(context, kSettingsFields, arguments().assignments, record)) return;
    SetAppSettings(&record);
    APP_SETTINGS stored = GetAppSettings();
    // Compares what was asked for with a fresh read of the settings and gives null when nothing
    // differs. The refusal is explained with the requested value, not the stored one.
    if (const auto* missingField = firstNotStored(kSettingsFields, record, stored)) {
        return notStored(context, missingField->name, whyNotStored(valueOf(record, *missingField)));
    }
    // Prints the record as read back, so it shows the fields that were not named too.
    if (context.verbose) printRecord(context, stored, kSettingsFields);
}

template <class Action>
void on(CLI::App* command, Context& context, Action action) {
    // The action runs once the parser has read the command, when arguments() is filled. context is
    // captured by reference and has to outlive the parse; action is copied.
    command->callback([&context, action] { action(context); });
}

void addFallback(CLI::App* command) {
    // The callback runs for the parsed value even when it is empty, which is what lets hasFallback
    // tell --default "" from no --default.
    command->add_option("--default", arguments().fallback, "Text given when the value is missing")
        ->each([](const std::string&) { arguments().hasFallback = true; });
}

// A global object hands over this function during static initialisation. The commands themselves
// are added only when it is called with an app and a context.
const Registration registration([](CLI::App& app, Context& context) {
    Arguments& a = arguments();
    static const std::string keyHelp =
        "Sub-key below " + std::string(sorn::sections::kBase) + " (\"\" for the base section)";

    auto* data =
        app.add_subcommand("data", "Application data: values in sections named by a sub-key");
    data->require_subcommand(1);
    auto* get =
        data->add_subcommand("get", "Print the text of ENTRY alone; exit 1 when it is not set");
    get->add_option("SUBKEY", a.key, keyHelp)->required();
    get->add_option("ENTRY", a.entry, "Value name")->required();
    addFallback(get);
    on(get, context, dataGet);
    auto* set = data->add_subcommand("set", "Store VALUE as the text of ENTRY");
    set->add_option("SUBKEY", a.key, keyHelp)->required();
    set->add_option("ENTRY", a.entry, "Value name")->required();
    set->add_option("VALUE", a.value, "Text to store")->required();
    on(set, context, dataSet);
    auto* getInt = data->add_subcommand(
        "get-int", "Print ENTRY as the library reads a number; exit 1 when it is not set");
    getInt->add_option("SUBKEY", a.key, keyHelp)->required();
    getInt->add_option("ENTRY", a.entry, "Value name")->required();
    getInt->add_option("--default", a.numberFallback, "Number given when the value is missing");
    on(getInt, context, dataGetInt);
    auto* setInt = data->add_subcommand("set-int", "Store the number VALUE as ENTRY");
    setInt->add_option("SUBKEY", a.key, keyHelp)->required();
    setInt->add_option("ENTRY", a.entry, "Value name")->required();
    // Bound as text, not as an integer, so that decimalNumber alone decides which spellings are
    // accepted and the command words the refusal.
    setInt->add_option("VALUE", a.number, "Signed 32-bit decimal number, e.g. -12")->required();
    on(setInt, context, dataSetInt);
    auto* unset = data->add_subcommand("unset", "Remove ENTRY; exit 1 when it is not set");
    unset->add_option("SUBKEY", a.key, keyHelp)->required();
    unset->add_option("ENTRY", a.entry, "Value name")->required();
    on(unset, context, dataUnset);
    auto* list = data->add_subcommand(
        "list",
        "Without SUBKEY the sub-keys of every section (\"\" for the base section); with one, "
        "its values as ENTRY=VALUE lines");
    // Zero values must be allowed, as dataList takes an empty listKey as the request for all
    // sections.
    list->add_option("SUBKEY", a.listKey, keyHelp)->expected(0, 1);
    on(list, context, dataList);
    auto* keys = data->add_subcommand("keys", "List the value names of SUBKEY's section");
    keys->add_option("SUBKEY", a.key, keyHelp)->required();
    on(keys, context, dataKeys);
    auto* remove = data->add_subcommand("delete", "Remove SUBKEY's section with all its values");
    remove
        ->add_option("SUBKEY", a.key,
                     "Sub-key below " + std::string(sorn::sections::kBase) +
                         " (\"\" names the section \"" + std::string(sorn::sections::kBase) +
                         "\\\", never the base section)")
        ->required();
    on(remove, context, dataDelete);

    auto* startup = app.add_subcommand("startup", "The start-up mode and the autostart entry");
    startup->require_subcommand(1);
    auto* startupGetCommand =
        startup->add_subcommand("get", "Print the stored start-up mode; exit 1 when it is not set");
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
    auto* flagGet = flag->add_subcommand("get", "Print the setup flag; exit 1 when it is not set");
    addFallback(flagGet);
    on(flagGet, context, setupFlagGet);
    auto* flagSet = flag->add_subcommand("set", "Store VALUE as the setup flag");
    flagSet->add_option("VALUE", a.value, "Text to store")->required();
    on(flagSet, context, setupFlagSet);
});

}  // namespace
}  // namespace sornctl
