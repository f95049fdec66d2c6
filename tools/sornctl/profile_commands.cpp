// profile, locations and toast: the user profile, the saved-locations count and the notice
// settings from the command line. The credential digest is shown only as present or absent.
// The exports report no failure, so every set reads the record back and fails when it differs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "core/app.h"
#include "core/text.h"
#include "output.h"
#include "profile/credential_digest.h"
#include "sorn/sorn.h"

namespace sornctl {
namespace {

// One text field of a record as the command line names it.
template <class Record>
struct RecordField {
    const char* name;
    uint32_t bit;
    char* (*field)(Record&);
    size_t width;
};

#define SORNCTL_FIELD(Record, member, bit)                                                 \
    RecordField<Record> {                                                                  \
#member, bit, [](Record & r) -> char* { return r.member; }, sizeof(Record::member) \
    }

const RecordField<USER_INFO> kUserFields[] = {
    SORNCTL_FIELD(USER_INFO, email, USER_INFO_EMAIL),
    SORNCTL_FIELD(USER_INFO, credentialDigest, USER_INFO_CREDENTIAL_DIGEST),
    SORNCTL_FIELD(USER_INFO, installId, USER_INFO_INSTALL_ID),
    SORNCTL_FIELD(USER_INFO, gender, USER_INFO_GENDER),
    SORNCTL_FIELD(USER_INFO, yearOfBirth, USER_INFO_YEAR_OF_BIRTH),
    SORNCTL_FIELD(USER_INFO, locationType, USER_INFO_LOCATION),
    SORNCTL_FIELD(USER_INFO, locationId, USER_INFO_LOCATION),
    SORNCTL_FIELD(USER_INFO, displayName, USER_INFO_LOCATION),
    SORNCTL_FIELD(USER_INFO, state, USER_INFO_LOCATION),
    SORNCTL_FIELD(USER_INFO, country, USER_INFO_LOCATION),
    SORNCTL_FIELD(USER_INFO, zip, USER_INFO_LOCATION),
    SORNCTL_FIELD(USER_INFO, dma, USER_INFO_LOCATION),
    SORNCTL_FIELD(USER_INFO, userName, USER_INFO_USER_NAME),
    SORNCTL_FIELD(USER_INFO, subId, USER_INFO_SUB_ID),
};

const RecordField<TOAST_SETTINGS> kToastFields[] = {
    SORNCTL_FIELD(TOAST_SETTINGS, inetConnChkBox, TOAST_SETTINGS_INET_CONN),
    SORNCTL_FIELD(TOAST_SETTINGS, dataCollChkBox, TOAST_SETTINGS_DATA_COLL),
};

#undef SORNCTL_FIELD

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

template <class Record, size_t N>
const RecordField<Record>* fieldNamed(const RecordField<Record> (&fields)[N],
                                      const std::string& name) {
    for (const RecordField<Record>& field : fields) {
        if (lowered(field.name) == lowered(name)) return &field;
    }
    return nullptr;
}

template <class Record>
std::string valueOf(Record& record, const RecordField<Record>& field) {
    const char* text = field.field(record);
    return std::string(sorn::fieldText(text, field.width));
}

// Whether a set may name the field: the user name is never stored.
bool settable(const RecordField<USER_INFO>& field) {
    return field.bit != USER_INFO_USER_NAME;
}
bool settable(const RecordField<TOAST_SETTINGS>&) {
    return true;
}

template <class Record, size_t N>
std::string namesOf(const RecordField<Record> (&fields)[N]) {
    std::string names;
    for (const RecordField<Record>& field : fields) {
        if (!settable(field)) continue;
        names += names.empty() ? "" : ", ";
        names += field.name;
    }
    return names;
}

std::string maskText(uint32_t mask) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", mask);
    return text;
}

// Fills `record` from FIELD=VALUE assignments and sets their mask bits; false (and a
// message) for an unknown field, a field that is not stored, or a value too long for it.
template <class Record, size_t N>
bool assign(Context& context, const RecordField<Record> (&fields)[N],
            const std::vector<std::string>& assignments, Record& record) {
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        const RecordField<Record>* field = equals == std::string::npos
                                               ? nullptr
                                               : fieldNamed(fields, assignment.substr(0, equals));
        if (!field || !settable(*field)) {
            fail(context,
                 "expected FIELD=VALUE with FIELD one of " + namesOf(fields) + ": " + assignment);
            return false;
        }
        const std::string value = assignment.substr(equals + 1);
        if (value.size() + 1 > field->width) {
            fail(context, std::string(field->name) + " holds at most " +
                              std::to_string(field->width - 1) + " bytes");
            return false;
        }
        char* text = field->field(record);
        std::memset(text, 0, field->width);
        std::memcpy(text, value.data(), value.size());
        record.mask |= field->bit;
    }
    return true;
}

void printProfile(Context& context, USER_INFO& ui) {
    Report report;
    report.text("mask", maskText(ui.mask));
    for (const RecordField<USER_INFO>& field : kUserFields) {
        if (field.bit == USER_INFO_CREDENTIAL_DIGEST) {
            report.text(field.name, ui.credentialDigest[0] ? "present" : "absent");
        } else {
            report.text(field.name, valueOf(ui, field));
        }
    }
    report.print(context.json);
}

std::vector<std::string>& assignments() {
    static std::vector<std::string> all;
    return all;
}

void profileShow(Context& context) {
    USER_INFO ui = GetUserInfo();
    printProfile(context, ui);
}

// The digest the library gives back for a written one.
std::string expectedDigest(const char* written) {
    const std::string_view text = sorn::digest::digestText(written);
    if (text.empty()) return {};
    return sorn::digest::externalForm(text).substr(0, sizeof(USER_INFO::credentialDigest) - 1);
}

void profileSet(Context& context) {
    // The location fields are stored as one group: the ones not named keep their values.
    USER_INFO current = GetUserInfo();
    USER_INFO ui{};
    for (const RecordField<USER_INFO>& field : kUserFields) {
        if (field.bit == USER_INFO_LOCATION) {
            std::memcpy(field.field(ui), field.field(current), field.width);
        }
    }
    if (!assign(context, kUserFields, assignments(), ui)) return;
    SetUserInfo(&ui);
    USER_INFO stored = GetUserInfo();
    for (const RecordField<USER_INFO>& field : kUserFields) {
        if (!(ui.mask & field.bit)) continue;
        if (field.bit == USER_INFO_CREDENTIAL_DIGEST) {
            if (valueOf(stored, field) != expectedDigest(ui.credentialDigest)) {
                return notStored(context, field.name, "could no protection key be had?");
            }
        } else if (valueOf(stored, field) != valueOf(ui, field)) {
            return notStored(context, field.name);
        }
    }
    printProfile(context, stored);
}

void locationsCount(Context& context) {
    Report().number("locations", GetUserLocationCount()).print(context.json);
}

void printToasts(Context& context, TOAST_SETTINGS& toast) {
    Report report;
    report.text("mask", maskText(toast.mask));
    for (const RecordField<TOAST_SETTINGS>& field : kToastFields) {
        report.text(field.name, valueOf(toast, field));
    }
    report.print(context.json);
}

void toastShow(Context& context) {
    TOAST_SETTINGS toast = GetToastSettings();
    printToasts(context, toast);
}

void toastSet(Context& context) {
    TOAST_SETTINGS toast{};
    if (!assign(context, kToastFields, assignments(), toast)) return;
    SetToastSettings(&toast);
    TOAST_SETTINGS stored = GetToastSettings();
    for (const RecordField<TOAST_SETTINGS>& field : kToastFields) {
        if ((toast.mask & field.bit) && valueOf(stored, field) != valueOf(toast, field)) {
            return notStored(context, field.name);
        }
    }
    printToasts(context, stored);
}

template <class Action>
void on(CLI::App* command, Context& context, Action action) {
    command->callback([&context, action] { action(context); });
}

const Registration registration([](CLI::App& app, Context& context) {
    auto* profile = app.add_subcommand("profile", "The user profile record");
    profile->require_subcommand(1);
    on(profile->add_subcommand("show", "Print the record (the digest only as present or absent)"),
       context, profileShow);
    auto* profileSetCommand = profile->add_subcommand(
        "set", "Store the named fields (location fields not named keep their values)");
    profileSetCommand
        ->add_option("FIELD=VALUE", assignments(), "Fields to store: " + namesOf(kUserFields))
        ->required();
    on(profileSetCommand, context, profileSet);

    auto* locations = app.add_subcommand("locations", "The saved locations");
    locations->require_subcommand(1);
    on(locations->add_subcommand("count", "Print how many of slots 1 to 5 hold a location"),
       context, locationsCount);

    auto* toast = app.add_subcommand("toast", "The notice check boxes");
    toast->require_subcommand(1);
    on(toast->add_subcommand("show", "Print both check-box values"), context, toastShow);
    auto* toastSetCommand = toast->add_subcommand("set", "Store the named check-box values");
    toastSetCommand
        ->add_option("FIELD=VALUE", assignments(), "Fields to store: " + namesOf(kToastFields))
        ->required();
    on(toastSetCommand, context, toastSet);
});

}  // namespace
}  // namespace sornctl
