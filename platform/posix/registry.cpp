// The registry on POSIX: the one key is the Run key, which stands for the XDG autostart
// folder; each string value is the desktop entry "<name>.desktop" in it, written whole and
// atomically. The empty value is an entry that stays present but is hidden.
#include "platform/registry.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/system.h"

namespace sorn::platform {
namespace {

// Private, as every file the library makes; the session reads it as the same user.
constexpr mode_t kNewEntryMode = 0600;
// The rights that change a key's values (set value, create sub-key), in both access masks.
constexpr uint32_t kChangeRights = 0x0006;

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// $XDG_CONFIG_HOME/autostart (an absolute value only), else $HOME/.config/autostart.
std::string autostartFolder() {
    const std::string config = system().roamingAppDataFolder();
    return config.empty() ? std::string() : config + "/autostart";
}

bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// A value of type string: backslash and the line-breaking characters escaped.
std::string escapedString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The program path as the Exec command line: percent signs doubled (no field codes), the
// whole path in double quotes when it holds a reserved character, with " ` $ \ escaped
// inside; then the escapes of a string value. Nothing for a path the rules cannot carry.
std::optional<std::string> execLine(std::string_view program) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string argument;
    bool quote = false;
    for (char c : program) {
        if (c == '=' || (isControl(c) && c != '\t' && c != '\n')) return std::nullopt;
        if (kReserved.find(c) != std::string_view::npos) quote = true;
    }
    if (quote) argument += '"';
    for (char c : program) {
        if (c == '%') {
            argument += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
        argument += c;
    }
    if (quote) argument += '"';
    return escapedString(argument);
}

// The entry for value `name` with program `data`; the empty program gives the hidden entry.
std::optional<std::string> desktopEntry(std::string_view name, std::string_view data) {
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + escapedString(name) + "\n";
    if (data.empty()) return entry + "Exec=\nHidden=true\nX-GNOME-Autostart-enabled=false\n";
    const std::optional<std::string> exec = execLine(data);
    if (!exec) return std::nullopt;
    return entry + "Exec=" + *exec + "\n";
}

// A value name that is a plain file name.
bool isEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || isControl(c)) return false;
    }
    return true;
}

class PosixRegistry final : public Registry {
public:
    SysError openKey(RegistryRoot root, const std::string& path, uint32_t access,
                     RegistryKey& key) override {
        if (root != RegistryRoot::CurrentUser || !equalsNoCase(path, kRunKeyPath)) {
            return static_cast<SysError>(ENOENT);
        }
        const std::string folder = autostartFolder();
        if (folder.empty()) return static_cast<SysError>(ENOENT);
        if (const int made = posix::makeFolders(folder, 0700)) return static_cast<SysError>(made);
        if ((access & kChangeRights) != 0) {
            if (const int denied = posix::fileSystem().access(folder, W_OK | X_OK)) {
                return static_cast<SysError>(denied);
            }
        }
        std::lock_guard<std::mutex> hold(lock_);
        key = nextKey_++;
        open_.emplace(key, folder);
        return kOk;
    }

    SysError setStringValue(RegistryKey key, const std::string& name, const char* data,
                            uint32_t size) override {
        std::string folder;
        if (!folderOf(key, folder)) return static_cast<SysError>(EBADF);
        if (!isEntryName(name)) return static_cast<SysError>(EINVAL);
        const std::string_view text =
            data ? std::string_view(data, ::strnlen(data, size)) : std::string_view();
        const std::optional<std::string> entry = desktopEntry(name, text);
        if (!entry) return static_cast<SysError>(EINVAL);
        posix::ReplaceOptions options;
        options.newFileMode = kNewEntryMode;
        options.privateFolder = true;
        return static_cast<SysError>(
            posix::replaceFile(folder + "/" + name + ".desktop", *entry, options));
    }

    SysError flushKey(RegistryKey key) override {
        std::string folder;
        if (!folderOf(key, folder)) return static_cast<SysError>(EBADF);
        return static_cast<SysError>(posix::flushFolder(folder));
    }

    SysError closeKey(RegistryKey key) override {
        std::lock_guard<std::mutex> hold(lock_);
        return open_.erase(key) == 1 ? kOk : static_cast<SysError>(EBADF);
    }

private:
    bool folderOf(RegistryKey key, std::string& folder) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = open_.find(key);
        if (found == open_.end()) return false;
        folder = found->second;
        return true;
    }

    std::mutex lock_;
    RegistryKey nextKey_ = 1;
    std::map<RegistryKey, std::string> open_;
};

}  // namespace

Registry& Registry::real() {
    static PosixRegistry instance;
    return instance;
}

}  // namespace sorn::platform
