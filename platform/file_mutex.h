#pragma once
// The named file mutex: one per file name for the user logon, made and closed for
// each operation. POSIX: a lock file; Windows: a named mutex.
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/seam.h"

namespace sorn::platform {

enum class WaitOutcome { Signalled, Abandoned, TimedOut, Failed };

class FileMutex {
public:
    virtual ~FileMutex() = default;  // closes the handle
    virtual WaitOutcome wait(int timeoutMs) = 0;
    virtual void release() = 0;
};

class FileMutexes {
public:
    virtual ~FileMutexes() = default;
    // Creates or opens the mutex `name`; null with `error` set when none could be made.
    virtual std::unique_ptr<FileMutex> open(const std::string& name, SysError& error) = 0;
    // As open, for the mutex of a temporary file (a name used once): nothing of it stays once
    // it is released and closed. Windows: a named mutex goes with its last handle anyway.
    virtual std::unique_ptr<FileMutex> openForTemporaryFile(const std::string& name,
                                                            SysError& error) {
        return open(name, error);
    }
    // As open (or openForTemporaryFile), for the mutex of the file at `file`: POSIX, without
    // a runtime folder for its lock files, locks that file itself instead (platform/posix/
    // lock_file.h), so the mutex never fails for want of a folder. Windows: the named mutex.
    virtual std::unique_ptr<FileMutex> openFor(const std::string& name, const std::string& file,
                                               bool temporary, SysError& error) {
        (void)file;
        return temporary ? openForTemporaryFile(name, error) : open(name, error);
    }

    // As openFor (not temporary), for a mutex this process takes again and again (a log
    // file's, at every line): POSIX keeps its lock file open between takes.
    virtual std::unique_ptr<FileMutex> openForRepeatedUse(const std::string& name,
                                                          const std::string& file,
                                                          SysError& error) {
        return openFor(name, file, false, error);
    }

    static FileMutexes& real();
};

inline FileMutexes& fileMutexes() {
    return Seam<FileMutexes>::get();
}

}  // namespace sorn::platform
