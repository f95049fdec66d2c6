// The setup flag and the application settings record: the flag is "su" in the base
// section; the record's other fields are one store key each, in the base or the setup
// section. The record exports reach the flag through the flag exports themselves.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/copy_rules.h"
#include "core/export_frame.h"
#include "core/export_guard.h"
#include "core/sections.h"
#include "core/text.h"
#include "sorn/app_settings.h"
#include "store/store_ini.h"
#include "store/whole_record.h"

namespace {

using sorn::ExportFrame;
using sorn::shown;
namespace trace_class = sorn::trace_class;

// Moves a fixed-width settings record between the caller and separate text keys in two store
// sections, and gives one of those keys, the setup flag, its own read and write exports. A table
// ties each of the other fields to its mask bit, place and key, and both record exports walk it.
// Reading sets the mask bits of the fields it fills; writing uses the mask to choose what to
// store. The flag's exports open their own StoreIni, yet when called for a record they share its
// held view or its pending write, because both belong to the thread.
constexpr std::string_view kGetAppSetupFlag =
    "::GetAppSetupFlag( LPSTR buf, int len, LPCSTR defaultValue) - ";
constexpr std::string_view kSetAppSetupFlag = "::SetAppSetupFlag( LPCSTR value) - ";
constexpr std::string_view kGetAppSettings = "::GetAppSettings( ) - ";
constexpr std::string_view kSetAppSettings = "::setAppSettings( LPAPP_SETTINGS as) - ";

constexpr const char* kSetupFlagKey = "su";
constexpr int32_t kSetupFlagWorkSize = 512;

enum class Section { Base, Setup };

// A text field of the record other than the setup flag: where it lies and where it is kept.
struct Field {
    // Set in the record's mask after a read, and tested there before a write.
    uint32_t bit;
    size_t offset;
    size_t width;
    const char* key;
    Section section;
};

// Offset and width come from the same member, so they cannot disagree. The member must be a char
// array, because fieldOf hands it out as plain characters.
#define SORN_FIELD(bit, member, key, section)                                           \
    Field {                                                                             \
        bit, offsetof(APP_SETTINGS, member), sizeof(APP_SETTINGS::member), key, section \
    }

// In the order the record's exports visit them.
constexpr Field kFields[] = {
    SORN_FIELD(APP_SETTINGS_INST_BY, instBy, "instby", Section::Setup),
    SORN_FIELD(APP_SETTINGS_CO_BRAND, coBrand, "cobrand", Section::Setup),
    SORN_FIELD(APP_SETTINGS_SETUP_PRODUCT_CODE, setupProductCode, "setupprodcode", Section::Base),
    SORN_FIELD(APP_SETTINGS_EA, ea, "ea", Section::Base),
    SORN_FIELD(APP_SETTINGS_PRODUCT_CODE, productCode, "prodcode", Section::Setup),
    SORN_FIELD(APP_SETTINGS_APP_VERSION, appVersion, "appver", Section::Setup),
    SORN_FIELD(APP_SETTINGS_UN, un, "un", Section::Base),
};

#undef SORN_FIELD

// Builds both section names once per record call and owns their text. The pointers from of() are
// valid only while this object lives, so it must outlast the loop that uses them.
class SectionNames {
public:
    SectionNames()
        : base_(sorn::sections::kBase),
          setup_(sorn::sections::withSuffix(sorn::sections::kSetup)) {}
    const char* of(Section section) const {
        return section == Section::Base ? base_.c_str() : setup_.c_str();
    }

private:
    std::string base_;
    std::string setup_;
};

char* fieldOf(APP_SETTINGS& record, const Field& field) {
    // The pointer carries no length, so callers pass field.width along with it.
    return reinterpret_cast<char*>(&record) + field.offset;
}

}  // namespace

SORN_API(void) GetAppSetupFlag(char* buf, int32_t len, const char* defaultValue) {
    sorn::guarded([&] {
        const ExportFrame frame(trace_class::kIniDllInterface, kGetAppSetupFlag);
        frame.enter(" defaultValue = ", shown(defaultValue));
        const sorn::StoreIni ini;
        // If the read below throws, the caller's buffer already holds the empty text instead of
        // its old bytes.
        if (buf && len > 0) buf[0] = '\0';
        const std::string base(sorn::sections::kBase);
        sorn::copyFixedWhole(buf, len, ini.ReadString(base.c_str(), kSetupFlagKey, defaultValue));
        frame.exit(" Returning '", sorn::bufferText(buf, len), "'");
    });
}

SORN_API(void) SetAppSetupFlag(const char* value) {
    sorn::guarded([&] {
        const ExportFrame frame(trace_class::kIniDllInterface, kSetAppSetupFlag);
        frame.enter(" value = ", shown(value));
        const sorn::StoreIni ini;
        const std::string base(sorn::sections::kBase);
        // A null value is stored as the empty text. Under SetAppSettings this change is only
        // queued, because that call's RecordWrite is still alive.
        ini.WriteString(base.c_str(), kSetupFlagKey, value);
        frame.exit();
    });
}

SORN_API(APP_SETTINGS) GetAppSettings(void) {
    return sorn::guarded(APP_SETTINGS{}, [&] {
        const ExportFrame frame(trace_class::kIniDllInterface, kGetAppSettings);
        frame.enter();
        const sorn::StoreIni ini;
        const auto view = ini.HoldView();  // the record from one reading of the store
        const SectionNames sections;
        APP_SETTINGS record{};

        char work[kSetupFlagWorkSize] = {};
        GetAppSetupFlag(work, kSetupFlagWorkSize, "");
        sorn::copyToField(record.setupFlag, sizeof record.setupFlag,
                          sorn::fieldText(work, sizeof work));
        // The bit is set even when the key was absent and the text is empty. A record passed
        // straight back to SetAppSettings therefore selects all eight fields, not just those the
        // store held.
        record.mask |= APP_SETTINGS_SETUP_FLAG;

        for (const Field& field : kFields) {
            sorn::copyToField(fieldOf(record, field), field.width,
                              ini.ReadString(sections.of(field.section), field.key, ""));
            record.mask |= field.bit;
        }
        frame.exit();
        return record;
    });
}

SORN_API(void) SetAppSettings(LPAPP_SETTINGS as) {
    sorn::guarded([&] {
        const ExportFrame frame(trace_class::kIniDllInterface, kSetAppSettings);
        frame.enter();
        const SectionNames sections;
        if (as) {
            sorn::WholeRecord record;
            // The field is read within its own size, and the copy supplies the ending zero byte
            // that SetAppSetupFlag relies on.
            const std::string flag(sorn::fieldText(as->setupFlag, sizeof as->setupFlag));
            const bool storesFlag = (as->mask & APP_SETTINGS_SETUP_FLAG) != 0;
            // The flag is checked but not added, since SetAppSetupFlag stores it below. Checking
            // it before accepted() lets one answer cover the flag and the fields before anything
            // is written.
            if (storesFlag) record.check(sections.of(Section::Base), kSetupFlagKey, flag);
            for (const Field& field : kFields) {
                // A clear bit leaves the stored key as it is: a mask of APP_SETTINGS_EA alone
                // touches only "ea" in the base section.
                if ((as->mask & field.bit) == 0) continue;
                record.add(sections.of(field.section), field.key,
                           std::string(sorn::fieldText(fieldOf(*as, field), field.width)));
            }
            if (record.accepted(frame)) {
                // The store is written when this object is destroyed at the closing brace, before
                // the exit line. An exception thrown inside the block drops the queued changes,
                // the flag included.
                const sorn::CIni::RecordWrite oneWrite;  // the flag and the fields as one write
                if (storesFlag) SetAppSetupFlag(flag.c_str());
                record.store();
            }
        }
        frame.exit();
    });
}
