#include "platform/posix/kept_temporaries.h"

#include <pthread.h>
#include <sys/stat.h>

#include <list>
#include <mutex>

#include "platform/posix/file_system.h"

namespace sorn::platform::posix {
namespace {

// Idle temporaries kept: more than the queries a host runs at once. The oldest goes first,
// so that files of a folder no longer used do not stay for good.
constexpr size_t kKept = 4;

class Kept {
public:
    Kept() {
        // Made before this, the file layer outlives it: the files kept at exit close through it.
        FileSystem::real();
        // A child made by fork shares its parent's open files: it must not write into the
        // parent's temporaries, so it drops its copies of them.
        ::pthread_atfork([] { kept().lock_.lock(); }, [] { kept().lock_.unlock(); },
                         [] {
                             kept().lock_.unlock();
                             kept().files_.clear();
                         });
    }

    std::optional<CallTemporary> take(const std::string& folder) {
        const std::lock_guard<std::mutex> hold(lock_);
        for (auto at = files_.rbegin(); at != files_.rend(); ++at) {
            if (at->folder() != folder) continue;
            std::optional<CallTemporary> file(std::move(*at));
            files_.erase(std::next(at).base());
            return file;
        }
        return std::nullopt;
    }

    void keep(CallTemporary&& file) {
        if (!file.unnamed()) return;
        struct stat info {};
        if (fileSystem().fstat(file.fd(), info) != 0) return;
        if (info.st_size > kKeptTemporaryBytes && fileSystem().ftruncate(file.fd(), 0) != 0) return;
        if (fileSystem().seek(file.fd(), 0) != 0) return;
        std::optional<CallTemporary> dropped;  // deleted outside the lock
        const std::lock_guard<std::mutex> hold(lock_);
        if (files_.size() == kKept) {
            dropped.emplace(std::move(files_.front()));
            files_.pop_front();
        }
        files_.push_back(std::move(file));
    }

    void dropAll() {
        std::list<CallTemporary> dropped;  // deleted outside the lock
        const std::lock_guard<std::mutex> hold(lock_);
        dropped.swap(files_);
    }

    static Kept& kept();

private:
    std::mutex lock_;
    std::list<CallTemporary> files_;
};

Kept& Kept::kept() {
    static Kept instance;
    return instance;
}

}  // namespace

std::optional<CallTemporary> takeKeptTemporary(const std::string& folder) {
    return Kept::kept().take(folder);
}

void keepTemporary(CallTemporary&& file) {
    Kept::kept().keep(std::move(file));
}

void dropKeptTemporaries() {
    Kept::kept().dropAll();
}

}  // namespace sorn::platform::posix
