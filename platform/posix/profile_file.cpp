// The profile functions on POSIX: our INI engine on the store file. Reads take the file
// as it is; each write reads, changes and replaces the file under the lock of its name.
#include "platform/profile_file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/ini/ini_document.h"
#include "platform/posix/ini/ini_edit.h"
#include "platform/posix/ini/ini_file.h"
#include "platform/posix/ini/ini_text.h"
#include "platform/posix/lock_file.h"

namespace sorn::platform {
namespace {

using namespace posix::ini;

// A store write waits this long for another writer's lock: long enough never to lose a
// change to a busy store, bounded so that a stuck holder cannot hang the host.
constexpr int kLockWaitMs = 10000;

// A value into a caller's buffer: cut to size - 1 bytes, zero-terminated; the bytes copied.
uint32_t copyValue(std::string_view value, char* buffer, uint32_t size) {
    size_t length = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

// A packed list (items with their zero bytes) into a caller's buffer, with the list's final
// zero. A list that does not fit is cut to size - 2 bytes, ends in two zeros and gives size - 2.
uint32_t copyList(std::string_view list, char* buffer, uint32_t size) {
    if (list.size() < size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        if (list.empty() && size >= 2) buffer[1] = '\0';
        return static_cast<uint32_t>(list.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// The default as the Windows function gives it: without its trailing spaces.
std::string_view trimmedDefault(const char* defaultValue) {
    std::string_view text = defaultValue ? defaultValue : "";
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The name the store's writers lock: the file's base name.
std::string lockName(const char* path) {
    std::string_view text(path);
    size_t slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

enum class Change { Set, RemoveSection };

// Read, change and replace the file under its lock.
bool changeFile(const char* path, Change change, const char* section, const char* key,
                const char* value) {
    std::string name = lockName(path);
    if (name.empty()) return false;
    std::optional<posix::LockFile> lock;
    if (posix::LockFile::acquire(name, kLockWaitMs, lock) != posix::LockFile::Outcome::Acquired) {
        return false;
    }
    FileBytes bytes;
    int error = 0;
    if (readWholeFile(path, bytes, error) == ReadOutcome::Failed) return false;
    DecodedText text(bytes.view());

    std::string body;
    EditOutcome outcome = change == Change::Set
                              ? setValue(text.body(), section, key, value ? value : "", body)
                              : removeSection(text.body(), section, body);
    if (outcome == EditOutcome::Refused) return false;
    if (outcome == EditOutcome::Unchanged) return true;
    std::optional<std::string> file = encodeFile(text.encoding(), body);
    if (!file) return false;  // text a UTF-16 file cannot hold
    return replaceFile(path, *file, bytes.mode, error);
}

// The store as a read sees it: the file's bytes (none when it is missing), decoded, parsed.
struct LoadedStore {
    explicit LoadedStore(const char* path) : bytes(bytesOf(path)) {}
    static FileBytes bytesOf(const char* path) {
        FileBytes bytes;
        int error = 0;
        if (path) readWholeFile(path, bytes, error);
        return bytes;
    }
    FileBytes bytes;  // first: the members below are made from it
    DecodedText text{bytes.view()};
    IniDocument doc{text.body()};
};

class PosixProfileFile final : public ProfileFile {
public:
    uint32_t getString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size, const char* path) override {
        if (!buffer || size == 0) return 0;
        const LoadedStore store(path);
        const IniDocument& doc = store.doc;
        if (!section) return copyList(sectionNames(doc), buffer, size);
        if (!key) return copyList(keyNames(doc, section), buffer, size);
        std::optional<std::string_view> value = findValue(doc, section, key);
        return copyValue(value ? *value : trimmedDefault(defaultValue), buffer, size);
    }

    bool writeString(const char* section, const char* key, const char* value,
                     const char* path) override {
        if (!section || !path) return false;
        return key ? changeFile(path, Change::Set, section, key, value)
                   : changeFile(path, Change::RemoveSection, section, nullptr, nullptr);
    }

    uint32_t getSection(const char* section, char* buffer, uint32_t size,
                        const char* path) override {
        if (!buffer || size == 0) return 0;
        const LoadedStore store(path);
        const IniDocument& doc = store.doc;
        return copyList(section ? sectionLines(doc, section) : std::string(), buffer, size);
    }
};

}  // namespace

ProfileFile& ProfileFile::real() {
    static PosixProfileFile instance;
    return instance;
}

}  // namespace sorn::platform
