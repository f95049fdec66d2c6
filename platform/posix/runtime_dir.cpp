#include "platform/posix/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/private_entry.h"
#include "platform/posix/process_user.h"
#include "platform/posix/xdg_folder.h"

namespace sorn::platform::posix {
namespace {

std::mutex& choiceLock() {
    static std::mutex lock;
    return lock;
}

// The notice of the last choice; `decided` until the first one is made.
RuntimeNotice& lastNotice() {
    static RuntimeNotice notice;
    return notice;
}
bool& decided() {
    static bool made = false;
    return made;
}
// The folders found so far, by sub-folder name.
std::map<std::string, std::string>& knownFolders() {
    static std::map<std::string, std::string> known;
    return known;
}

// Removes the entry `name` of the open folder `parent`, a folder with everything in it.
// Each level is opened relative to the one above and never through a link, so an entry
// swapped for a link while this runs cannot lead anywhere else.
int removeEntry(int parent, const std::string& name, int depth = 0) {
    FileSystem& fs = fileSystem();
    int error = fs.unlinkAt(parent, name, 0);
    if (error == 0 || error == ENOENT) return 0;
    if (error != EISDIR) return error;
    if (depth > 64) return ELOOP;
    for (int pass = 0; pass < 3; ++pass) {
        int fd = -1;
        error = fs.openAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, fd);
        if (error) return error == ENOENT ? 0 : error;
        const Descriptor folder(fd);
        std::vector<std::string> names;
        if ((error = fs.listAt(fd, names)) != 0) return error;
        for (const std::string& entry : names) {
            if ((error = removeEntry(fd, entry, depth + 1)) != 0) return error;
        }
        error = fs.unlinkAt(parent, name, AT_REMOVEDIR);
        if (error == 0 || error == ENOENT) return 0;
        if (error != ENOTEMPTY) return error;  // refilled meanwhile: another pass
    }
    return ENOTEMPTY;
}

// After a loose folder of the user's (open as `fd`) is set back to 0700: entries of other
// users go, and loose sub-folders of the user's are repaired the same way.
int removeForeignEntries(int fd, const std::string& folder) {
    FileSystem& fs = fileSystem();
    std::vector<std::string> names;
    if (const int error = fs.listAt(fd, names)) return error;
    for (const std::string& name : names) {
        struct stat info {};
        if (fs.fstatAt(fd, name, info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
        int error = 0;
        if (info.st_uid != processUser()) {
            error = removeEntry(fd, name);
        } else if (S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0) {
            error = makePrivateFolder(folder + "/" + name);
        }
        if (error) return EPERM;  // a foreign entry that stays makes the folder unusable
    }
    return 0;
}

RuntimeFallback fallbackFor(int error) {
    return error == ENOTDIR ? RuntimeFallback::NotAFolder : RuntimeFallback::NotPrivate;
}

// The base folder and why it is not the first choice.
std::string chooseBase(RuntimeNotice& notice, uint32_t* error) {
    notice = RuntimeNotice{};
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (!xdg || xdg[0] != '/') {
        notice.why = RuntimeFallback::Unset;
    } else {
        const std::string root(xdg);
        struct stat info {};
        const int found = fileSystem().lstat(root, info);
        notice.refused = root;
        if (found == ENOENT) {
            notice.why = RuntimeFallback::Missing;
        } else if (found != 0 || !S_ISDIR(info.st_mode)) {
            notice.why = S_ISLNK(info.st_mode) || found != 0 ? RuntimeFallback::NotPrivate
                                                             : RuntimeFallback::NotAFolder;
        } else if (!isPrivateEntry(info, EntryKind::Folder)) {
            notice.why = RuntimeFallback::NotPrivate;
        } else {
            const std::string base = root + "/sorn";
            const int made = makePrivateFolder(base);
            if (made == 0) return base;
            notice.why = fallbackFor(made);
            notice.refused = base;
        }
    }
    const std::string state = xdgFolder("XDG_STATE_HOME", "/.local/state");
    std::string step = state.empty() ? std::string("XDG_STATE_HOME") : state;
    int made = state.empty() ? ENOENT : makeFolders(state, 0700);
    if (made == 0) made = makePrivateFolder(step = state + "/sorn");
    if (made == 0) made = makePrivateFolder(step = state + "/sorn/run");
    if (made != 0) {
        notice.unusable = step;
        notice.unusableError = static_cast<SysError>(made);
        if (error) *error = static_cast<uint32_t>(made);
        return {};
    }
    notice.used = state + "/sorn/run";
    return notice.used;
}

}  // namespace

int makePrivateFolder(const std::string& path) {
    FileSystem& fs = fileSystem();
    const int made = fs.mkdir(path, 0700);
    if (made != 0 && made != EEXIST) return made;
    int fd = -1;
    // O_NOFOLLOW refuses a link; O_DIRECTORY anything that is not a folder.
    if (const int error = fs.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK, 0, fd)) {
        struct stat entry {};
        const bool link = fs.lstat(path, entry) == 0 && S_ISLNK(entry.st_mode);
        return link || error == ELOOP ? EPERM : error;
    }
    Descriptor held(fd);
    struct stat info {};
    if (const int error = fs.fstat(fd, info)) return error;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    if (isPrivateEntry(info, EntryKind::SealedFolder)) return 0;
    if (const int error = keepPrivate(fd, info, EntryKind::SealedFolder)) return error;
    return removeForeignEntries(fd, path);
}

std::string runtimeDir(const std::string& sub, uint32_t* error) {
    // Checked once per process and sub-folder: every lock and debug message needs it.
    {
        std::lock_guard<std::mutex> hold(choiceLock());
        const auto found = knownFolders().find(sub);
        if (found != knownFolders().end()) return found->second;
    }
    return makeRuntimeDir(sub, error);
}

std::string makeRuntimeDir(const std::string& sub, uint32_t* error) {
    RuntimeNotice notice;
    const std::string base = chooseBase(notice, error);
    {
        std::lock_guard<std::mutex> hold(choiceLock());
        lastNotice() = notice;
        decided() = true;
    }
    if (base.empty()) return base;
    if (sub.empty()) {
        std::lock_guard<std::mutex> hold(choiceLock());
        knownFolders()[sub] = base;
        return base;
    }
    const std::string inner = base + "/" + sub;
    int made = makePrivateFolder(inner);
    if (made == EPERM || made == ENOTDIR) {
        // Something of another user's, or not a folder, in the user's private folder: replaced.
        int fd = -1;
        made = fileSystem().open(base, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, fd);
        if (made == 0) {
            Descriptor held(fd);
            made = removeEntry(fd, sub);
        }
        if (made == 0) made = makePrivateFolder(inner);
    }
    if (made != 0) {
        if (error) *error = static_cast<uint32_t>(made);
        return {};
    }
    std::lock_guard<std::mutex> hold(choiceLock());
    knownFolders()[sub] = inner;
    return inner;
}

RuntimeNotice runtimeNotice() {
    {
        std::lock_guard<std::mutex> hold(choiceLock());
        if (decided()) return lastNotice();
    }
    runtimeDir();
    std::lock_guard<std::mutex> hold(choiceLock());
    return lastNotice();
}

}  // namespace sorn::platform::posix
