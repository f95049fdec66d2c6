#include "output.h"

#include <cstdio>

#include "command.h"
#include "core/app.h"

namespace sornctl {

void fail(Context& context, const std::string& message) {
    std::fprintf(stderr, "sornctl: %s\n", message.c_str());
    context.exitCode = 1;
}

void notStored(Context& context, const std::string& what, const char* hint) {
    fail(context, what + " was not stored (" + hint + ") store: " + sorn::theApp().m_iniPath);
}

std::string jsonQuoted(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

Report& Report::text(const std::string& name, const std::string& value) {
    fields_.push_back({name, value, jsonQuoted(value)});
    return *this;
}

Report& Report::number(const std::string& name, long long value) {
    fields_.push_back({name, std::to_string(value), std::to_string(value)});
    return *this;
}

Report& Report::flag(const std::string& name, bool value) {
    fields_.push_back({name, value ? "yes" : "no", value ? "true" : "false"});
    return *this;
}

void Report::print(bool json) const {
    if (json) {
        std::string out = "{";
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (i) out += ", ";
            out += jsonQuoted(fields_[i].name) + ": " + fields_[i].json;
        }
        std::printf("%s}\n", out.c_str());
        return;
    }
    for (const Field& field : fields_)
        std::printf("%s: %s\n", field.name.c_str(), field.human.c_str());
}

}  // namespace sornctl
