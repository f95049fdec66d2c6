#pragma once
// The text fields of the exported records as the command line names them: the one way
// sornctl shows a record, fills one from FIELD=VALUE words, and checks that a set landed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "core/text.h"
#include "output.h"

namespace sornctl {

template <class Record>
struct RecordField {
    const char* name;
    uint32_t bit;
    char* (*field)(Record&);
    size_t width;
    bool settable = true;  // false for a field a write never stores
};

// A field entry for `member` of `Record`, named like the member.
// clang-format off
#define SORNCTL_FIELD(Record, member, bit, ...)                                             \
    ::sornctl::RecordField<Record> {                                                        \
        #member, bit, [](Record& r) -> char* { return r.member; }, sizeof(Record::member)   \
        __VA_OPT__(, ) __VA_ARGS__                                                          \
    }
// clang-format on

// Names compare without regard to ASCII case.
bool sameName(const std::string& a, const std::string& b);

// The record's mask as "0x" and upper-case hexadecimal.
std::string maskText(uint32_t mask);

template <class Record>
std::string valueOf(Record& record, const RecordField<Record>& field) {
    return std::string(sorn::fieldText(field.field(record), field.width));
}

template <class Record, size_t N>
const RecordField<Record>* fieldNamed(const RecordField<Record> (&fields)[N],
                                      const std::string& name) {
    for (const RecordField<Record>& field : fields) {
        if (sameName(field.name, name)) return &field;
    }
    return nullptr;
}

template <class Record, size_t N>
std::string settableNames(const RecordField<Record> (&fields)[N]) {
    std::string names;
    for (const RecordField<Record>& field : fields) {
        if (!field.settable) continue;
        names += names.empty() ? "" : ", ";
        names += field.name;
    }
    return names;
}

// Fills `record` from FIELD=VALUE words and sets their mask bits; false (and the
// usage message) for an unknown or unsettable field, or a value too long for it.
template <class Record, size_t N>
bool assign(Context& context, const RecordField<Record> (&fields)[N],
            const std::vector<std::string>& assignments, Record& record) {
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        const RecordField<Record>* field = equals == std::string::npos
                                               ? nullptr
                                               : fieldNamed(fields, assignment.substr(0, equals));
        if (!field || !field->settable) {
            usage(context, "expected FIELD=VALUE with FIELD one of " + settableNames(fields) +
                               ": " + assignment);
            return false;
        }
        const std::string value = assignment.substr(equals + 1);
        if (value.size() + 1 > field->width) {
            usage(context, std::string(field->name) + " holds at most " +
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

// The record's mask and every field, as "name: value" lines or one JSON object.
template <class Record, size_t N>
void printRecord(const Context& context, Record& record, const RecordField<Record> (&fields)[N]) {
    Report report;
    report.text("mask", maskText(record.mask));
    for (const RecordField<Record>& field : fields) report.text(field.name, valueOf(record, field));
    report.print(context.json);
}

// The first field `written` meant (by its mask) that `stored` does not hold; null if none.
template <class Record, size_t N>
const RecordField<Record>* firstNotStored(const RecordField<Record> (&fields)[N], Record& written,
                                          Record& stored) {
    for (const RecordField<Record>& field : fields) {
        if ((written.mask & field.bit) && valueOf(stored, field) != valueOf(written, field)) {
            return &field;
        }
    }
    return nullptr;
}

}  // namespace sornctl
