/*
 * Turns the results of commands into text or JSON on standard output, and their errors into
 * messages on standard error with an exit code. A Report builds both renderings side by side as
 * fields are added, and print() picks one at the end. Its texts reach the JSON through jsonText(),
 * which replaces bytes that are not UTF-8 with base64. The functions that set context.exitCode do
 * not end the command: the caller has to return, and main hands the code to the system.
 */
#include "output.h"

#include <cstdio>

#include "command.h"
#include "signals.h"

namespace sornctl {

std::string exitCodeRule() {
    return std::string(
               "Exit codes: 0 success; 1 failure (the operation was tried and did not succeed); "
               "2 usage (an unknown command, option or field, a missing or malformed argument, a "
               "value the field or unit does not take: nothing was tried); 128+N when ended by "
               "signal N (") +
           stopSignalCodes() + ").";
}

void fail(Context& context, const std::string& message) {
    std::fprintf(stderr, "sornctl: %s\n", message.c_str());
    context.exitCode = kExitFailure;
}

void usage(Context& context, const std::string& message) {
    std::fprintf(stderr, "sornctl: %s\n", message.c_str());
    context.exitCode = kExitUsage;
}

void notStored(Context& context, const std::string& what, const std::string& reason) {
    fail(context, what + " was not stored: " + reason);
}

void printValue(const Context& context, const std::string& value, const Report& labelled) {
    // With both flags given, JSON wins, since context.json alone picks the rendering.
    if (context.json || context.verbose) return labelled.print(context.json);
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputc('\n', stdout);
}

void printStored(const Context& context, const Report& stored) {
    if (context.verbose) stored.print(context.json);
}

void missing(Context& context, const std::string& what) {
    if (context.verbose) std::fprintf(stderr, "sornctl: %s is not set\n", what.c_str());
    context.exitCode = kExitFailure;
}

bool isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) continue;
        int trail = 0;
        unsigned min = 0;
        unsigned code = 0;
        // 0xC0 and 0xC1 could only begin overlong forms, bytes above 0xF4 only code points past
        // U+10FFFF, and 0x80 to 0xBF never begin a character. `min` is the smallest code point
        // that needs this many bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1, min = 0x80, code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2, min = 0x800, code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3, min = 0x10000, code = lead & 0x07u;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (end - p < trail) return false;
        for (int i = 0; i < trail; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            // Each trailing byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = (code << 6) | (*p & 0x3Fu);
        }
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
        if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    }
    return true;
}

namespace {

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for each group of three bytes, a last partial one included: 4 bytes take 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes fill n + 1 digits and '=' fills the rest: the single byte 0x4D makes the group
        // 0x4D0000 and the text "TQ==".
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

}  // namespace

Json jsonText(std::string_view bytes) {
    if (isUtf8(bytes)) return std::string(bytes);
    return Json{{"base64", base64(bytes)}};
}

// Each ASCII capital starts a new word, so "setURL" becomes "set_u_r_l". A capital at the start or
// after an underscore adds none: "Export Size" becomes "export_size".
std::string snakeCase(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') {
            if (!out.empty() && out.back() != '_') out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else if (c == ' ' || c == '-') {
            out += '_';
        } else {
            out += c;
        }
    }
    return out;
}

void printJson(const Json& value) {
    // dump() without an indent stays on one line and escapes control characters. It throws on a
    // string that is not UTF-8, so raw bytes must go through jsonText() first.
    std::printf("%s\n", value.dump().c_str());
}

Report& Report::text(const std::string& name, const std::string& value) {
    human_ += name + ": " + value + "\n";
    // Two names with the same snake_case key, such as "store exists" and "storeExists", keep both
    // lines for a person, but in JSON the later value replaces the earlier one.
    json_[snakeCase(name)] = jsonText(value);
    return *this;
}

Report& Report::text(const std::string& name, const std::string& human, const std::string& json) {
    human_ += name + ": " + human + "\n";
    json_[snakeCase(name)] = jsonText(json);
    return *this;
}

Report& Report::number(const std::string& name, long long value) {
    human_ += name + ": " + std::to_string(value) + "\n";
    json_[snakeCase(name)] = value;
    return *this;
}

Report& Report::flag(const std::string& name, bool value) {
    human_ += name + ": " + (value ? "yes" : "no") + "\n";
    json_[snakeCase(name)] = value;
    return *this;
}

void Report::print(bool json) const {
    if (json) return printJson(json_);
    std::fwrite(human_.data(), 1, human_.size(), stdout);
}

}  // namespace sornctl
