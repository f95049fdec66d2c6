#pragma once
// The file mutex convention: work on a file is serialised, across threads and
// processes of the user, by a mutex named after the file's name.
#include <functional>
#include <string>

namespace sorn {

inline constexpr int kFileMutexWaitMs = 2000;

// Runs `work` while holding the mutex of `path`'s file name, waiting at most 2000 ms
// (an abandoned mutex is taken over). False, without running it, when the wait times
// out or fails.
bool underFileMutex(const std::string& path, const std::function<void()>& work);

// As underFileMutex, for a file whose mutex this process takes again and again (a log
// file, at every line): what the mutex needs stays ready between takes.
bool underRepeatedFileMutex(const std::string& path, const std::function<void()>& work);

// As underFileMutex, for a temporary file (a name used once): nothing of the mutex stays
// afterwards, so the names of temporary files do not pile up.
bool underTemporaryFileMutex(const std::string& path, const std::function<void()>& work);

}  // namespace sorn
