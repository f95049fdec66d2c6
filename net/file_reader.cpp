/*
 * Reads a whole file into a string and reports failures to the debugger output. readFromFile goes
 * by name under the file's mutex, while readFromTemporary uses a descriptor that is already open
 * and falls back to the name without one. Both end in readOpenFile, which needs the handle at the
 * start of the file and sets the result only after a complete read.
 */
#include "net/file_reader.h"

#include <cstring>
#include <new>

#include "core/export_frame.h"
#include "core/file_mutex.h"
#include "core/file_routines.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/temp_files.h"

namespace sorn::net {
namespace {

constexpr std::string_view kReallyReadLiteral =
    "::_reallyReadFromFile( string file, string *result) - ";

// The frame is built only to obtain its signature, the prefix of the messages here.
std::string signature() {
    return ExportFrame(trace_class::kFileServices, kReallyReadLiteral).signature();
}

// "<signature><call> error: code = <code>, message = <system text>" to the debugger output.
void reportFailure(std::string_view call, platform::SysError code) {
    char text[kErrorTextSize];
    formatErrorText(text, code);
    std::string message = signature();
    message.append(call).append(" error: code = ").append(std::to_string(code));
    message.append(", message = ").append(text);
    platform::system().debugOutput(message);
}

// Reads the open file whole from its position: all of the size it has, or a failure.
bool readOpenFile(platform::FileHandle handle, std::string* result) {
    auto& files = platform::files();
    uint64_t size = 0;
    if (const platform::SysError error = files.size(handle, size)) {
        reportFailure("GetFileSize()", error);
        return false;
    }
    std::string text;
    try {
        // A size that size_t cannot hold, possible on a 32-bit build, joins the out-of-memory path
        // before the cast could cut it.
        if (size >= SIZE_MAX) throw std::bad_alloc();
        text.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        reportFailure("GlobalAlloc()", platform::kNotEnoughMemory);
        return false;
    }
    const size_t wanted = text.size();

    // Reads until the whole size has arrived or the file ends early.
    size_t done = 0;
    // One read may deliver less than asked, so each continues at `done`: after 4096 of 10000 bytes
    // the next asks for 5904.
    while (done < wanted) {
        size_t got = 0;
        if (const platform::SysError error =
                files.read(handle, text.data() + done, wanted - done, got)) {
            reportFailure("ReadFile()", error);
            return false;
        }
        // Nothing more to come; without this exit a file that shrank after its size was taken
        // would loop forever.
        if (got == 0) break;
        done += got;
    }
    if (done < wanted) {
        platform::system().debugOutput(
            signature() + "ReadFile() did not read in all the data. " + std::to_string(done) +
            " bytes were read in while attempting to read " + std::to_string(wanted) + " bytes.");
        return false;
    }
    text.resize(std::strlen(text.c_str()));
    // A null `result` is allowed: the file is still read and the outcome returned.
    if (result) *result = std::move(text);
    return true;
}

}  // namespace

bool readFromFile(const std::string& file, std::string* result) {
    // A missing file is a quiet false, with no debugger message.
    if (!fileExists(file)) return false;
    bool read = false;
    const bool ran =
        underTemporaryFileMutex(file, [&] { read = _reallyReadFromFile(file, result); });
    return ran && read;
}

bool _reallyReadFromFile(const std::string& file, std::string* result) {
    auto& files = platform::files();
    platform::FileHandle handle{};
    if (const platform::SysError error = files.open(file, platform::OpenMode::ReadShared, handle)) {
        reportFailure("CreateFile()", error);
        return false;
    }
    // Closes the handle on every way out, including an exception from the read.
    struct Closer {
        platform::Files& files;
        platform::FileHandle handle;
        ~Closer() { files.close(handle); }
    } closer{files, handle};
    return readOpenFile(handle, result);
}

bool readFromTemporary(const platform::TempFile& file, std::string* result) {
    const platform::FileHandle handle = file.handle();
    // A negative handle means no open descriptor, so the file is read by name.
    if (handle < 0) return readFromFile(file.path(), result);
    // The read starts at the current position, which may be anywhere after earlier use. The
    // descriptor is left open for its owner.
    if (const platform::SysError error = platform::files().seek(handle, 0)) {
        reportFailure("SetFilePointer()", error);
        return false;
    }
    return readOpenFile(handle, result);
}

}  // namespace sorn::net
