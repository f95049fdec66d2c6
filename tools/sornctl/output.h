#pragma once
// Output for a person or, with --json, for scripts: one object of named fields.
#include <string>
#include <utility>
#include <vector>

namespace sornctl {

struct Context;

// "sornctl: MESSAGE" on standard error, and the failure exit code.
void fail(Context& context, const std::string& message);

inline constexpr const char* kNotStoredHint =
    "was the text refused, or can the store not be written?";

// The failure of a set whose value did not land in the store, naming the store.
void notStored(Context& context, const std::string& what, const char* hint = kNotStoredHint);

std::string jsonQuoted(const std::string& text);

class Report {
public:
    Report& text(const std::string& name, const std::string& value);
    Report& number(const std::string& name, long long value);
    Report& flag(const std::string& name, bool value);
    // Prints "name: value" lines, or one JSON object.
    void print(bool json) const;

private:
    struct Field {
        std::string name;
        std::string human;
        std::string json;
    };
    std::vector<Field> fields_;
};

}  // namespace sornctl
