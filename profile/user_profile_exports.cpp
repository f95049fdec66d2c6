// The user profile exports: one record over three store sections, with the credential
// digest kept protected and a fresh decoy beside it at every write.
#include <cstddef>
#include <string>

#include "core/copy_rules.h"
#include "core/export_frame.h"
#include "core/export_guard.h"
#include "core/sections.h"
#include "core/text.h"
#include "platform/system.h"
#include "platform/user_name.h"
#include "profile/credential_digest.h"
#include "profile/decoys.h"
#include "sorn/profile.h"
#include "store/store_ini.h"
#include "store/whole_record.h"

namespace sorn {
namespace {

constexpr std::string_view kGetSignature = "::GetUserInfo() - ";
constexpr std::string_view kSetSignature = "::SetUserInfo( LPUSER_INFO ui) - ";

// A text field of the record, by position, so one table serves reads and writes.
struct Field {
    const char* key;
    size_t offset;
    size_t width;
};

// The first saved location, in the order it is read and written.
constexpr Field kLocation[] = {
    {"dispname_1", offsetof(USER_INFO, displayName), sizeof(USER_INFO::displayName)},
    {"locid_1", offsetof(USER_INFO, locationId), sizeof(USER_INFO::locationId)},
    {"loctype_1", offsetof(USER_INFO, locationType), sizeof(USER_INFO::locationType)},
    {"st_1", offsetof(USER_INFO, state), sizeof(USER_INFO::state)},
    {"ctry_1", offsetof(USER_INFO, country), sizeof(USER_INFO::country)},
    {"zip_1", offsetof(USER_INFO, zip), sizeof(USER_INFO::zip)},
    {"dma_1", offsetof(USER_INFO, dma), sizeof(USER_INFO::dma)},
};

// The environment's "UserName", else the system's logon name of the calling user.
std::string lookUpUserName() {
    std::string name = platform::system().environment("UserName");
    if (name.empty()) name = platform::userName().logonName();
    return name;
}

USER_INFO readProfile(const ExportFrame& frame) {
    const StoreIni ini;
    const auto view = ini.HoldView();  // the record from one reading of the store
    const std::string profile = sections::withSuffix(sections::kUserProfile);
    const std::string locations = sections::withSuffix(sections::kLocations);
    const std::string setup = sections::withSuffix(sections::kSetup);
    auto read = [&ini](const std::string& section, const char* key) {
        return ini.ReadString(section.c_str(), key, "");
    };

    USER_INFO ui{};
    copyToField(ui.email, read(profile, "email"));
    ui.mask |= USER_INFO_EMAIL;
    copyToField(ui.subId, read(profile, "sub_id"));
    ui.mask |= USER_INFO_SUB_ID;
    const digest::Reading digest = digest::read(read(profile, "update_cycle"));
    if (!digest.note.empty()) frame.line(digest.note);
    copyToField(ui.credentialDigest, digest.external);
    ui.mask |= USER_INFO_CREDENTIAL_DIGEST;
    copyToField(ui.yearOfBirth, read(profile, "yob"));
    ui.mask |= USER_INFO_YEAR_OF_BIRTH;
    copyToField(ui.gender, read(profile, "gender"));
    ui.mask |= USER_INFO_GENDER;

    char* record = reinterpret_cast<char*>(&ui);
    for (const Field& field : kLocation) {
        copyToField(record + field.offset, field.width, read(locations, field.key));
    }
    ui.mask |= USER_INFO_LOCATION;

    copyToField(ui.userName, lookUpUserName());
    ui.mask |= USER_INFO_USER_NAME;
    copyToField(ui.installId, read(setup, "installid"));
    ui.mask |= USER_INFO_INSTALL_ID;
    return ui;
}

void writeProfile(const USER_INFO& ui, const ExportFrame& frame) {
    const StoreIni ini;
    const std::string profile = sections::withSuffix(sections::kUserProfile);
    WholeRecord fields;  // every field checked, then one store write
    auto write = [&fields](const std::string& section, const char* key, const std::string& value) {
        fields.add(section, key, value);
    };

    if (ui.mask & USER_INFO_SUB_ID) write(profile, "sub_id", std::string(fieldText(ui.subId)));
    if (ui.mask & USER_INFO_EMAIL) write(profile, "email", std::string(fieldText(ui.email)));
    // A new digest goes under the strongest key that can be had now; without one, the stored
    // digest moves under a stronger key once there is one (the keyring is back).
    const digest::Storing digest =
        ui.mask & USER_INFO_CREDENTIAL_DIGEST
            ? digest::store(fieldText(ui.credentialDigest))
            : digest::strengthened(ini.ReadString(profile.c_str(), "update_cycle", ""));
    if (!digest.note.empty()) frame.line(digest.note);
    if (digest.value) write(profile, "update_cycle", *digest.value);
    if (ui.mask & USER_INFO_YEAR_OF_BIRTH)
        write(profile, "yob", std::string(fieldText(ui.yearOfBirth)));
    if (ui.mask & USER_INFO_GENDER) write(profile, "gender", std::string(fieldText(ui.gender)));
    if (ui.mask & USER_INFO_LOCATION) {
        const std::string locations = sections::withSuffix(sections::kLocations);
        const char* record = reinterpret_cast<const char*>(&ui);
        for (const Field& field : kLocation) {
            write(locations, field.key, std::string(fieldText(record + field.offset, field.width)));
        }
    }
    write(profile, "last_cycle", std::string(decoys::choose()));
    if (ui.mask & USER_INFO_INSTALL_ID) {
        write(sections::withSuffix(sections::kSetup), "installid",
              std::string(fieldText(ui.installId)));
    }
    if (fields.accepted(frame)) fields.store();
}

}  // namespace
}  // namespace sorn

SORN_API(USER_INFO) GetUserInfo(void) {
    return sorn::guarded(USER_INFO{}, [] {
        const sorn::ExportFrame frame(sorn::trace_class::kIniDllInterface, sorn::kGetSignature);
        frame.enter();
        const USER_INFO ui = sorn::readProfile(frame);
        frame.exit();
        return ui;
    });
}

SORN_API(void) SetUserInfo(LPUSER_INFO ui) {
    sorn::guarded([&] {
        const sorn::ExportFrame frame(sorn::trace_class::kIniDllInterface, sorn::kSetSignature);
        frame.enter();
        if (ui != nullptr) sorn::writeProfile(*ui, frame);
        frame.exit();
    });
}
