#pragma once
// The export frame: every traced operation announces itself on entry and exit with
// its signature text (trace class name + signature literal). Detail texts are built
// only while tracing is on; with tracing off the frame costs a flag test per line.
#include <concepts>
#include <string>
#include <string_view>

#include "core/app.h"

namespace sorn {

namespace trace_class {
inline constexpr std::string_view kIniDllInterface = "IniDllInterface";
inline constexpr std::string_view kDisplayPrefs = "DisplayPrefs";
inline constexpr std::string_view kInternetServices = "InternetServices";
inline constexpr std::string_view kFileServices = "FileServices";
}  // namespace trace_class

class ExportFrame {
public:
    // Where the fixed words stand: after the signature text (the rule) or before it.
    enum class Words { AfterSignature, BeforeSignature };

    ExportFrame(std::string_view className, std::string_view literal,
                Words words = Words::AfterSignature)
        : className_(className), literal_(literal), words_(words) {}

    // The signature text: class name followed directly by the literal.
    std::string signature() const {
        std::string text;
        text.reserve(className_.size() + literal_.size());
        text.append(className_).append(literal_);
        return text;
    }

    // "Entering Function: " line with the details, when tracing is on.
    template <class... Parts>
    void enter(const Parts&... details) const {
        frameLine("Entering Function: ", details...);
    }
    // "Exiting Function: " line with the details, when tracing is on.
    template <class... Parts>
    void exit(const Parts&... details) const {
        frameLine("Exiting Function: ", details...);
    }
    // A plain trace line that begins with the signature text, when tracing is on.
    template <class... Parts>
    void line(const Parts&... parts) const {
        if (!logger().enabled()) return;
        std::string text = signature();
        (append(text, parts), ...);
        logger().write(std::move(text));
    }

    static void append(std::string& text, std::string_view part) { text.append(part); }
    static void append(std::string& text, const char* part) {
        if (part) text.append(part);
    }
    static void append(std::string& text, const std::string& part) { text.append(part); }
    template <std::integral Number>
    static void append(std::string& text, Number number) {
        text.append(std::to_string(number));
    }

private:
    template <class... Parts>
    void frameLine(std::string_view words, const Parts&... details) const {
        if (!logger().enabled()) return;
        std::string text;
        if (words_ == Words::AfterSignature) {
            text = signature();
            text.append(words);
        } else {
            text.append(words);
            text.append(signature());
        }
        (append(text, details), ...);
        logger().write(std::move(text));
    }

    std::string_view className_;
    std::string_view literal_;
    Words words_;
};

}  // namespace sorn
