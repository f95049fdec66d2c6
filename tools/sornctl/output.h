#pragma once
// Output for a person or, with --json, for scripts: one JSON object of snake_case fields.
// A text whose bytes are valid UTF-8 is a JSON string; any other text is the object
// {"base64": "..."} holding its bytes, so every byte comes back as it was.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sornctl {

struct Context;
using Json = nlohmann::ordered_json;

// The exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the library was asked and did not succeed
inline constexpr int kExitUsage = 2;    // the command line asks for nothing sornctl can do
// The rule above in words, with the stop requests of this system (signals.h).
std::string exitCodeRule();

// "sornctl: MESSAGE" on standard error, and the failure exit code.
void fail(Context& context, const std::string& message);
// "sornctl: MESSAGE" on standard error, and the usage exit code.
void usage(Context& context, const std::string& message);

// A set whose value did not land: "sornctl: WHAT was not stored: REASON" and exit 1.
void notStored(Context& context, const std::string& what, const std::string& reason);

bool isUtf8(std::string_view bytes);
// `bytes` as JSON by the rule above.
Json jsonText(std::string_view bytes);
// "store exists" and "setupFlag" as the JSON keys "store_exists" and "setup_flag".
std::string snakeCase(std::string_view name);
inline constexpr const char* kJsonRule =
    "With --json (anywhere on the line) a command prints one JSON object with snake_case keys. "
    "A text whose bytes are valid UTF-8 is a JSON string; any other text is given as "
    "{\"base64\": \"...\"}, the standard base64 of its bytes, so no byte is lost.";

// One line of JSON on standard output.
void printJson(const Json& value);

class Report;

// A getter's result: the value alone and a line feed, as scripts read it; with --verbose
// the labelled lines of `labelled`, with --json its object.
void printValue(const Context& context, const std::string& value, const Report& labelled);
// A set that landed prints nothing; with --verbose (or --verbose --json) what is stored now.
void printStored(const Context& context, const Report& stored);
// A getter whose value is missing: nothing on standard output and exit 1 (with --verbose
// a line on standard error saying what is missing).
void missing(Context& context, const std::string& what);

class Report {
public:
    Report& text(const std::string& name, const std::string& value);
    // A text that reads one way for a person and another in JSON.
    Report& text(const std::string& name, const std::string& human, const std::string& json);
    Report& number(const std::string& name, long long value);
    Report& flag(const std::string& name, bool value);
    // Prints "name: value" lines, or one JSON object.
    void print(bool json) const;
    const Json& json() const { return json_; }

private:
    std::string human_;
    Json json_ = Json::object();
};

}  // namespace sornctl
