#pragma once
// A record is stored whole or not at all: every field is checked before the one write, and
// a record with a field the store refuses stores nothing (the trace names the field's key).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/export_frame.h"
#include "platform/profile_rules.h"
#include "store/store_ini.h"

namespace sorn {

inline constexpr std::string_view kRecordRefused =
    " - record not stored: the store refuses the value of ";

class WholeRecord {
public:
    // A field this record stores.
    void add(std::string section, std::string key, std::string text) {
        check(section, key, text);
        fields_.push_back({std::move(section), std::move(key), std::move(text)});
    }
    // A field stored by another export inside this record's write, checked with the others.
    void check(std::string_view section, std::string_view key, std::string_view text) {
        if (!refusedKey_ && platform::profileRefuses(section, key, text)) refusedKey_.emplace(key);
    }

    // True when the store takes every field; otherwise false, with a trace line of `frame`.
    bool accepted(const ExportFrame& frame) const {
        if (!refusedKey_) return true;
        frame.line(kRecordRefused, *refusedKey_);
        return false;
    }

    // Stores the added fields in order as one store write (with the writes of an outer
    // CIni::RecordWrite of this thread, when one is open).
    void store() const {
        const CIni::RecordWrite oneWrite;
        const StoreIni ini;
        for (const Field& field : fields_)
            ini.WriteString(field.section.c_str(), field.key.c_str(), field.text.c_str());
    }

private:
    struct Field {
        std::string section;
        std::string key;
        std::string text;
    };
    std::vector<Field> fields_;
    std::optional<std::string> refusedKey_;  // the first field refused
};

}  // namespace sorn
