// profile, locations and toast: the user profile, the saved-locations count and the notice
// settings from the command line. The credential digest is never shown: only whether it is
// there, or the state of one that does not open now.
// The exports report no failure, so every set reads the record back and fails when it differs.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "core/app.h"
#include "core/text.h"
#include "output.h"
#include "profile/credential_digest.h"
#include "protection_state.h"
#include "record_fields.h"
#include "refusal.h"
#include "sorn/sorn.h"

namespace sornctl {
namespace {

// These tables drive printing, assigning and checking, and their order is the order of the output.
// Seven entries share USER_INFO_LOCATION, so naming any one of them marks the whole group as
// meant, which is why profileSet loads the group's present values first.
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
    SORNCTL_FIELD(USER_INFO, userName, USER_INFO_USER_NAME, false),  // never stored
    SORNCTL_FIELD(USER_INFO, subId, USER_INFO_SUB_ID),
};

const RecordField<TOAST_SETTINGS> kToastFields[] = {
    SORNCTL_FIELD(TOAST_SETTINGS, inetConnChkBox, TOAST_SETTINGS_INET_CONN),
    SORNCTL_FIELD(TOAST_SETTINGS, dataCollChkBox, TOAST_SETTINGS_DATA_COLL),
};

#undef SORNCTL_FIELD

}  // namespace

namespace {

void printProfile(Context& context, USER_INFO& ui) {
    Report report;
    report.text("mask", maskText(ui.mask));
    for (const RecordField<USER_INFO>& field : kUserFields) {
        // Digest text in the record means one came back readable. With an empty field,
        // digestState() tells a digest that is absent from one that is stored but does not open
        // now.
        if (field.bit == USER_INFO_CREDENTIAL_DIGEST) {
            report.text(field.name, ui.credentialDigest[0] ? "present" : digestState());
        } else {
            report.text(field.name, valueOf(ui, field));
        }
    }
    report.text("protection", protectionInWords(), protectionKind());
    report.print(context.json);
}

// Both set commands bind their words to this one list. As a function static it is built on first
// use, and it must outlive the parser's options, which hold a reference to it.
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
    // A written digest may come back in another form, so the read-back is compared with the
    // external form of its normalized text. The cut to the field width less one leaves room for
    // the terminating zero; text that yields no digest is expected to read back empty.
    const std::string_view text = sorn::digest::digestText(written);
    if (text.empty()) return {};
    return sorn::digest::externalForm(text).substr(0, sizeof(USER_INFO::credentialDigest) - 1);
}

// Reads the record, lays the named fields over its location group, writes, then reads again to
// find out whether the write landed.
void profileSet(Context& context) {
    // The location fields are stored as one group: the ones not named keep their values.
    USER_INFO current = GetUserInfo();
    // The mask starts at zero and the copy below sets no bit, so only the fields that assign()
    // fills count as meant.
    USER_INFO ui{};
    for (const RecordField<USER_INFO>& field : kUserFields) {
        if (field.bit == USER_INFO_LOCATION) {
            std::memcpy(field.field(ui), field.field(current), field.width);
        }
    }
    // This has to follow the copy, or the old values would overwrite the new ones: with zip=90210
    // the zip is replaced and the other six location fields stay. One bad word ends the command
    // here, before anything is written.
    if (!assign(context, kUserFields, assignments(), ui)) return;
    SetUserInfo(&ui);
    USER_INFO stored = GetUserInfo();
    for (const RecordField<USER_INFO>& field : kUserFields) {
        // For a location change this lets all seven fields through, so a copied field that was
        // lost in the write is reported too.
        if (!(ui.mask & field.bit)) continue;
        if (field.bit == USER_INFO_CREDENTIAL_DIGEST) {
            if (valueOf(stored, field) != expectedDigest(ui.credentialDigest)) {
                return notStored(context, field.name, whyDigestNotStored());
            }
        } else if (valueOf(stored, field) != valueOf(ui, field)) {
            return notStored(context, field.name, whyNotStored(valueOf(ui, field)));
        }
    }
    // Prints the record as read back, not the one handed to the write.
    if (context.verbose) printProfile(context, stored);
}

void locationsCount(Context& context) {
    const int32_t count = GetUserLocationCount();
    printValue(context, std::to_string(count), Report().number("locations", count));
}

void toastShow(Context& context) {
    TOAST_SETTINGS toast = GetToastSettings();
    printRecord(context, toast, kToastFields);
}

void toastSet(Context& context) {
    TOAST_SETTINGS toast{};
    // No earlier read is needed here, unlike in profileSet: each check box has a mask bit of its
    // own, and the check below compares only the boxes that were named.
    if (!assign(context, kToastFields, assignments(), toast)) return;
    SetToastSettings(&toast);
    TOAST_SETTINGS stored = GetToastSettings();
    if (const auto* missing = firstNotStored(kToastFields, toast, stored)) {
        return notStored(context, missing->name, whyNotStored(valueOf(toast, *missing)));
    }
    if (context.verbose) printRecord(context, stored, kToastFields);
}

template <class Action>
void on(CLI::App* command, Context& context, Action action) {
    // The action is copied because the parameter is gone when the parser runs the callback. The
    // context is held by reference and has to live until then.
    command->callback([&context, action] { action(context); });
}

const Registration registration([](CLI::App& app, Context& context) {
    // Each of the three groups demands exactly one subcommand, so a bare "profile" is a usage
    // error.
    auto* profile = app.add_subcommand("profile", "The user profile record");
    profile->require_subcommand(1);
    on(profile->add_subcommand("show",
                               "Print the record (the digest only as present, absent or the state "
                               "of one that does not open now) and the protection key in force"),
       context, profileShow);
    auto* profileSetCommand = profile->add_subcommand(
        "set", "Store the named fields (location fields not named keep their values)");
    // A name without dashes makes this a positional argument, and the vector behind it takes
    // several words; required() asks for at least one. The help text is built from the table and
    // leaves out userName, which is not settable.
    profileSetCommand
        ->add_option("FIELD=VALUE", assignments(), "Fields to store: " + settableNames(kUserFields))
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
        ->add_option("FIELD=VALUE", assignments(),
                     "Fields to store: " + settableNames(kToastFields))
        ->required();
    on(toastSetCommand, context, toastSet);
});

}  // namespace
}  // namespace sornctl
