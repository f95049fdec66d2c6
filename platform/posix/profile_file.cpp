// The profile functions on POSIX: our INI engine on the store file. Reads take the file
// as it is; a write reads, changes and replaces the file under the lock of its name.
#include "platform/profile_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/ini/ini_document.h"
#include "platform/posix/ini/ini_edit.h"
#include "platform/posix/ini/ini_text.h"
#include "platform/posix/lock_file.h"
#include "platform/thread_slot.h"

namespace sorn::platform {
namespace {

using namespace posix::ini;
using posix::FileBytes;
using posix::ReadOutcome;
using posix::readWholeFile;

// A store write waits this long for another writer's lock; then it goes ahead without it,
// serialised with the other writers past the wait on the store folder's lock, and renames
// only over the version it read.
constexpr int kLockWaitMs = 10000;
// The times a write is made again on a store that another writer replaced meanwhile.
constexpr int kWriteAttempts = 64;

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

// The default as the Windows function gives it: without its trailing spaces, then without
// one pair of matching quotes, as a stored value.
std::string_view effectiveDefault(const char* defaultValue) {
    std::string_view text = defaultValue ? defaultValue : "";
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return readValue(text);
}

// The name the store's writers lock: the file's base name.
std::string lockName(const char* path) {
    std::string_view text(path);
    size_t slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// Takes the store's lock `name`. A holder that kept it past a whole wait is remembered, so
// that the later writes of this process try once and do not wait again.
bool takeStoreLock(const std::string& name, const char* path,
                   std::optional<posix::LockFile>& lock) {
    return posix::LockFile::acquire(posix::LockFile::Request{name, path}, kLockWaitMs, lock) ==
           posix::LockFile::Outcome::Acquired;
}

// What sits at `path` when it is not a regular file.
NotAFile notAFileAt(const char* path) {
    struct stat info {};
    if (posix::fileSystem().stat(path, info) != 0 || S_ISREG(info.st_mode)) return NotAFile::None;
    if (S_ISDIR(info.st_mode)) return NotAFile::Folder;
    if (S_ISFIFO(info.st_mode)) return NotAFile::Fifo;
    if (S_ISSOCK(info.st_mode)) return NotAFile::Socket;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return NotAFile::Device;
    return NotAFile::Other;
}

// The largest list buffer a thread keeps between reads.
constexpr size_t kKeptListBytes = size_t{4} << 20;

// The list buffer this thread keeps between reads, so that reading a large section again
// does not fault in fresh pages each time.
std::string& keptList() {
    static ThreadValue<std::string> list;
    return list.get();
}

// The store as a read sees it: the file's bytes (none when it is missing), decoded, parsed;
// the last look-ups are kept, so that a size query and the read after it scan once.
class LoadedStore {
public:
    explicit LoadedStore(const char* path) : bytes_(bytesOf(path)), lines_(std::move(keptList())) {}
    ~LoadedStore() {
        if (lines_.capacity() <= kKeptListBytes) keptList() = std::move(lines_);
    }
    LoadedStore(const LoadedStore&) = delete;
    LoadedStore& operator=(const LoadedStore&) = delete;

    const IniDocument& doc() const { return doc_; }

    std::optional<std::string_view> value(const char* section, const char* key) {
        if (!valueKnown_ || valueSection_ != section || valueKey_ != key) {
            value_ = findValue(doc_, section, key);
            valueSection_ = section, valueKey_ = key, valueKnown_ = true;
        }
        return value_;
    }
    const std::string& lines(const char* section) {
        if (!linesKnown_ || linesSection_ != section) {
            sectionLinesInto(doc_, section, lines_);
            linesSection_ = section, linesKnown_ = true;
        }
        return lines_;
    }

private:
    static FileBytes bytesOf(const char* path) {
        FileBytes bytes;
        int error = 0;
        if (path) readWholeFile(path, bytes, error);
        return bytes;
    }

    FileBytes bytes_;  // first: the members below are made from it
    DecodedText text_{bytes_.view()};
    IniDocument doc_{text_.body()};
    std::string valueSection_, valueKey_;
    std::optional<std::string_view> value_;
    bool valueKnown_ = false;
    std::string linesSection_;
    std::string lines_;
    bool linesKnown_ = false;
};

// A view held by this thread; views nest, the innermost first.
class HeldView final : public ProfileFile::View {
public:
    explicit HeldView(const char* path) : path_(path), outer_(innermost()) { innermost() = this; }
    ~HeldView() override { innermost() = outer_; }
    HeldView(const HeldView&) = delete;
    HeldView& operator=(const HeldView&) = delete;

    // The loaded store of a read of `path`: a held one, else `local`, loaded now.
    static LoadedStore& storeFor(const char* path, std::optional<LoadedStore>& local) {
        if (path) {
            for (HeldView* view = innermost(); view; view = view->outer_) {
                if (view->path_ != path) continue;
                if (!view->store_) view->store_.emplace(path);
                return *view->store_;
            }
        }
        return local.emplace(path);
    }
    static bool holds(const char* path) {
        for (HeldView* view = innermost(); view; view = view->outer_) {
            if (view->path_ == path) return true;
        }
        return false;
    }
    // A write of `path` by this thread: the next read loads the file again.
    static void forget(const char* path) {
        for (HeldView* view = innermost(); view; view = view->outer_) {
            if (view->path_ == path) view->store_.reset();
        }
    }

private:
    static HeldView*& innermost() {
        thread_local HeldView* view = nullptr;
        return view;
    }

    std::string path_;
    HeldView* outer_;
    std::optional<LoadedStore> store_;
};

EditOutcome editFor(std::string_view body, const ProfileChange& change, Edit& edit) {
    if (!change.section) return EditOutcome::Refused;
    if (!change.key) return removeSection(body, change.section, edit);
    if (!change.value) return removeKey(body, change.section, change.key, edit);
    return setValue(body, change.section, change.key, change.value, edit);
}

// Writes the new file: `body` with `edit` applied (when given), in the file's encoding.
// Small pieces are gathered into writes of a bounded size; large ones go as they are.
// The new file replaces only the version `read` names (posix::kTargetChanged otherwise).
int writeFile(const char* path, Encoding encoding, std::string_view body, const Edit* edit,
              bool makeFolder, const posix::FileIdentity& read,
              const posix::FolderLock* folderLock) {
    constexpr size_t kGather = 256 << 10;
    std::optional<posix::Replacement> file;
    const posix::ReplaceOptions options{.newFileMode = 0600,
                                        .makeFolders = makeFolder,
                                        .privateFolder = true,
                                        .expected = read,
                                        .heldFolderLock = folderLock};
    if (const int error = posix::Replacement::begin(path, options, file)) return error;
    int error = 0;
    std::string gathered;
    auto flush = [&] {
        if (error == 0 && !gathered.empty()) error = file->write(gathered);
        gathered.clear();
    };
    auto write = [&](std::string_view piece) {
        if (gathered.size() + piece.size() > kGather) flush();
        if (piece.size() >= kGather) {
            if (error == 0) error = file->write(piece);
        } else {
            if (gathered.capacity() < kGather) gathered.reserve(kGather);
            gathered.append(piece);
        }
    };
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be) {
        // Checked by the caller: the text is one a UTF-16 file holds.
        write(*encodeFile(encoding, edit ? applied(body, *edit) : std::string(body)));
    } else {
        write(*encodeFile(encoding, {}));  // the byte-order mark, if any
        if (edit) {
            forEachPiece(body, *edit, write);
        } else {
            write(body);
        }
    }
    flush();
    return error ? error : file->commit();
}

// Reads, changes and replaces the file once; a change that its encoding cannot hold is left
// out, the others are made. 0, or the errno of
// the write (posix::kTargetChanged: the file was replaced since it was read).
int changeOnce(const char* path, std::span<const ProfileChange> changes, bool makeFolder,
               const posix::FolderLock* folderLock, ProfileWrite& result) {
    FileBytes bytes;
    int error = 0;
    if (readWholeFile(path, bytes, error) == ReadOutcome::Failed) {
        result.found = notAFileAt(path);
        return error;
    }
    const posix::FileIdentity read = bytes.identity;  // kept after the bytes go
    const DecodedText text(bytes.view());             // its encoding is kept after the bytes go
    const bool utf16 = text.encoding() == Encoding::Utf16Le || text.encoding() == Encoding::Utf16Be;

    // Every change but the last made is applied in memory, the first into a copy (the
    // file's bytes are let go then), the others in place; the last is written out in pieces.
    std::string_view body = text.body();
    std::string owned;
    bool ownsBody = false;
    Edit edit;
    bool pending = false;
    bool changed = false;
    bool all = true;
    for (const ProfileChange& change : changes) {
        if (pending) {
            if (!ownsBody) {
                owned = applied(body, edit);
                ownsBody = true;
                if (!utf16) bytes = FileBytes{};  // `body` was a view of them
            } else {
                for (auto cut = edit.cuts.rbegin(); cut != edit.cuts.rend(); ++cut)
                    owned.replace(cut->begin, cut->end - cut->begin, cut->insert);
            }
            body = owned;
            pending = false;
        }
        const EditOutcome outcome = editFor(body, change, edit);
        if (outcome == EditOutcome::Refused) all = false;
        if (outcome != EditOutcome::Changed) continue;
        if (utf16 && !encodeFile(text.encoding(), applied(body, edit))) {
            all = false;  // text a UTF-16 file cannot hold
            continue;
        }
        pending = changed = true;
    }
    if (changed) {
        error = writeFile(path, text.encoding(), body, pending ? &edit : nullptr, makeFolder, read,
                          folderLock);
        if (error) return error;
    }
    result.written = all;
    return 0;
}

// Why the whole write is refused before the file is locked or read, if it is: a change that
// would alter the file's structure, or a store without a write bit (read-only by its mode,
// as the platform's rule has it; root too keeps off it).
ProfileRefusal refusalOf(const char* path, std::span<const ProfileChange> changes) {
    for (const ProfileChange& change : changes) {
        if (changesStructure(change.section ? change.section : "", change.key ? change.key : "",
                             change.value ? change.value : "")) {
            return ProfileRefusal::Structure;
        }
    }
    struct stat info {};
    if (posix::fileSystem().stat(path, info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 0222) == 0) {
        return ProfileRefusal::ReadOnly;
    }
    return ProfileRefusal::None;
}

// Changes the file under its lock. Writers that went past the wait serialise on the lock of
// the file's folder instead; each rename is checked against the version read, so a writer
// that finds a newer file (of a writer past the wait, or of a holder that resumed) makes
// its changes again on that one.
ProfileWrite changeFile(const char* path, std::span<const ProfileChange> changes, bool makeFolder) {
    ProfileWrite result;
    result.refused = refusalOf(path, changes);
    if (result.refused != ProfileRefusal::None) return result;
    const std::string name = lockName(path);
    if (name.empty()) return result;
    HeldView::forget(path);
    std::optional<posix::LockFile> lock;
    std::optional<posix::FolderLock> folderLock;
    if (!takeStoreLock(name, path, lock)) {
        result.withoutLock = true;  // never lose the write for want of the lock
        const std::string folder = posix::folderOf(path);
        if (posix::FolderLock::acquire(folder, posix::kFolderLockWaitMs, folderLock) == ENOENT &&
            makeFolder && posix::makeFolders(folder) == 0) {
            posix::FolderLock::acquire(folder, posix::kFolderLockWaitMs, folderLock);
        }
    }
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (changeOnce(path, changes, makeFolder, folderLock ? &*folderLock : nullptr, result) !=
            posix::kTargetChanged) {
            break;
        }
    }
    return result;
}

class PosixProfileFile final : public ProfileFile {
public:
    uint32_t getString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size, const char* path) override {
        if (!buffer || size == 0) return 0;
        std::optional<LoadedStore> local;
        LoadedStore& store = HeldView::storeFor(path, local);
        if (!section) return copyList(sectionNames(store.doc()), buffer, size);
        if (!key) return copyList(keyNames(store.doc(), section), buffer, size);
        std::optional<std::string_view> value = store.value(section, key);
        return copyValue(value ? *value : effectiveDefault(defaultValue), buffer, size);
    }

    bool writeString(const char* section, const char* key, const char* value,
                     const char* path) override {
        if (!section || !path) return false;
        const ProfileChange change{section, key, value};
        return changeFile(path, {&change, 1}, false).written;
    }

    uint32_t getSection(const char* section, char* buffer, uint32_t size,
                        const char* path) override {
        if (!buffer || size == 0) return 0;
        if (!section) return copyList({}, buffer, size);
        std::optional<LoadedStore> local;
        return copyList(HeldView::storeFor(path, local).lines(section), buffer, size);
    }

    ProfileWrite writeStrings(std::span<const ProfileChange> changes, bool makeFolder,
                              const char* path) override {
        if (!path) return {};
        return changeFile(path, changes, makeFolder);
    }

    std::unique_ptr<View> holdView(const char* path) override {
        if (!path || HeldView::holds(path)) return nullptr;  // an outer view serves
        return std::make_unique<HeldView>(path);
    }

    std::optional<std::string_view> loadedString(const char* section, const char* key,
                                                 const char* defaultValue,
                                                 const char* path) override {
        if (!section || !key || !path || !HeldView::holds(path)) return std::nullopt;
        std::optional<LoadedStore> local;
        std::optional<std::string_view> value = HeldView::storeFor(path, local).value(section, key);
        return value ? *value : effectiveDefault(defaultValue);
    }

    std::optional<std::string_view> loadedSection(const char* section, const char* path) override {
        if (!section || !path || !HeldView::holds(path)) return std::nullopt;
        std::optional<LoadedStore> local;
        return std::string_view(HeldView::storeFor(path, local).lines(section));
    }

    bool visitLoadedSection(const char* section, const char* path,
                            const std::function<void(std::string_view)>& visit) override {
        if (!section || !path || !HeldView::holds(path)) return false;
        std::optional<LoadedStore> local;
        const IniDocument& doc = HeldView::storeFor(path, local).doc();
        if (const std::optional<Section> found = doc.findSection(section))
            forEachSectionItem(doc, *found, visit);
        return true;
    }
};

}  // namespace

ProfileFile& ProfileFile::real() {
    static PosixProfileFile instance;
    return instance;
}

}  // namespace sorn::platform
