#include "store/ini.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "platform/multibyte.h"
#include "platform/profile_file.h"
#include "platform/system.h"
#include "platform/thread_slot.h"

namespace sorn {
namespace {

constexpr uint32_t kReadStep = 512;
// The largest work buffer: the last 512-byte step below 4 GiB.
constexpr uint64_t kLastStep = UINT32_MAX / kReadStep * kReadStep;
constexpr size_t kIntTextLimit = 64;

// A work buffer with room for `size` bytes and one spare byte, left unfilled: the calls
// that fill it say how much they wrote.
std::unique_ptr<char[]> workBuffer(uint32_t size) {
    return std::make_unique_for_overwrite<char[]>(size_t{size} + 1);
}

// The largest work buffer a thread keeps between calls.
constexpr uint32_t kKeptWorkBytes = uint32_t{4} << 20;

// A work buffer of `size` bytes and one spare byte, left unfilled; this thread keeps one
// of moderate size between calls, so that a large list read again faults in no fresh pages.
class KeptWork {
public:
    explicit KeptWork(uint32_t size) {
        Kept& kept = keptWork();
        if (kept.size >= size) {
            data_ = std::move(kept.data);
            size_ = kept.size;
            kept.size = 0;
        } else {
            data_ = workBuffer(size);
            size_ = size;
        }
    }
    ~KeptWork() {
        Kept& kept = keptWork();  // made by the constructor: no allocation here
        if (size_ <= kKeptWorkBytes && size_ > kept.size)
            kept.data = std::move(data_), kept.size = size_;
    }
    KeptWork(const KeptWork&) = delete;
    KeptWork& operator=(const KeptWork&) = delete;
    char* get() const { return data_.get(); }

private:
    struct Kept {
        std::unique_ptr<char[]> data;
        uint32_t size = 0;
    };
    static Kept& keptWork() {
        static platform::ThreadValue<Kept> kept;
        return kept.get();
    }

    std::unique_ptr<char[]> data_;
    uint32_t size_ = 0;
};

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// strtoul in base 10 with a 32-bit unsigned long: white space, a sign, digits; "-"
// negates modulo 2^32; a magnitude beyond 32 bits gives 4294967295.
uint32_t toUnsigned32(const char* text) {
    while (isCSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint64_t value = 0;
    bool overflow = false;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (value > UINT32_MAX) overflow = true, value = UINT32_MAX;
    }
    if (overflow) return UINT32_MAX;
    uint32_t magnitude = static_cast<uint32_t>(value);
    return negative ? 0u - magnitude : magnitude;
}

// The zero byte that ends the list item at `at`, or `end`: eight bytes at a time where
// that many are left.
const char* itemEnd(const char* at, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101u;
        for (; end - at >= 8; at += 8) {
            uint64_t word;
            std::memcpy(&word, at, sizeof word);
            // The lowest set bit marks the first zero byte.
            const uint64_t zeros = (word - kOnes) & ~word & (kOnes << 7);
            if (zeros) return at + std::countr_zero(zeros) / 8;
        }
    }
    while (at < end && *at != '\0') ++at;
    return at;
}

bool isNameBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The name of a section line: the part before its first '=' (never a trail byte),
// trimmed; nothing for a line without '=' or one that starts with it.
bool keyNameOf(platform::Multibyte& multibyte, std::string_view line, std::string_view& name) {
    size_t equals = multibyte.find(line, '=');
    if (equals == std::string_view::npos || equals == 0) return false;
    name = line.substr(0, equals);
    while (!name.empty() && isNameBlank(name.front())) name.remove_prefix(1);
    while (!name.empty() && isNameBlank(name.back())) name.remove_suffix(1);
    return true;
}

// The buffer size the 512-byte growth rule ends at for a text of `length` bytes that needs
// `spare` bytes beside it: the first step with length + spare below it, or the last step.
uint32_t finalStep(uint32_t length, uint32_t spare) {
    const uint64_t step = (uint64_t{length} + spare) / kReadStep * kReadStep + kReadStep;
    return static_cast<uint32_t>(step < kLastStep ? step : kLastStep);
}

uint32_t lengthOf(std::string_view text) {
    return text.size() < UINT32_MAX ? static_cast<uint32_t>(text.size()) : UINT32_MAX;
}

// The next work buffer size after `size` when a text did not fit: twice as large, so that a
// long text costs a few calls, up to the last 512-byte step below 4 GiB.
uint32_t nextStep(uint32_t size) {
    const uint64_t doubled = uint64_t{size} * 2;
    return static_cast<uint32_t>(doubled < kLastStep ? doubled : kLastStep);
}

// True when `size` is the largest step, so that a text that fills it is taken as it is.
bool isLastStep(uint32_t size) {
    return size >= kLastStep;
}

// A change kept for a record, with its own copies of the texts.
struct KeptChange {
    std::string path;
    std::string section;
    std::optional<std::string> key;
    std::optional<std::string> value;
};

// The writes kept by this thread's record writes.
struct KeptWrites {
    int depth = 0;
    std::vector<KeptChange> changes;
};

KeptWrites& keptWrites() {
    static platform::ThreadValue<KeptWrites> kept;
    return kept.get();
}

bool setsAValue(std::span<const platform::ProfileChange> changes) {
    for (const platform::ProfileChange& change : changes) {
        if (change.key && change.value) return true;
    }
    return false;
}

// One store write; the first write of a new store makes its folder (reads never do).
bool writeNow(std::span<const platform::ProfileChange> changes, const char* path) {
    const platform::ProfileWrite result =
        platform::profileFile().writeStrings(changes, setsAValue(changes), path);
    if (logger().enabled()) {
        if (result.withoutLock) logger().write(std::string(kWrittenWithoutLock));
        switch (result.refused) {
            case platform::ProfileRefusal::None:
                break;
            case platform::ProfileRefusal::Structure:
                logger().write(std::string(kRefusedStructure));
                break;
            case platform::ProfileRefusal::TooLong:
                logger().write(std::string(kRefusedTooLong));
                break;
            case platform::ProfileRefusal::ReadOnly:
                logger().write(std::string(kRefusedReadOnly));
                break;
        }
    }
    if (result.found != platform::NotAFile::None) {
        // A diagnostic of its own: with no store to read, tracing may never be switched on.
        std::string line(kStoreNotAFile);
        line.append(notAFileText(result.found)).append(" at ").append(path ? path : "");
        platform::system().debugOutput(line);
    }
    return result.written;
}

}  // namespace

std::string_view notAFileText(platform::NotAFile found) {
    switch (found) {
        case platform::NotAFile::Folder:
            return "a folder";
        case platform::NotAFile::Fifo:
            return "a FIFO";
        case platform::NotAFile::Socket:
            return "a socket";
        case platform::NotAFile::Device:
            return "a device";
        case platform::NotAFile::Other:
        case platform::NotAFile::None:
            break;
    }
    return "something other than a file";
}

CIni::RecordWrite::RecordWrite() : m_unwinding(std::uncaught_exceptions()) {
    ++keptWrites().depth;
}

CIni::RecordWrite::~RecordWrite() {
    KeptWrites& kept = keptWrites();
    if (--kept.depth > 0) return;
    std::vector<KeptChange> changes = std::move(kept.changes);
    kept.changes.clear();
    // A record left by an exception is not written at all: never half of one.
    if (std::uncaught_exceptions() > m_unwinding) return;
    try {
        // One write per run of changes to one file (a record has one).
        std::vector<platform::ProfileChange> run;
        for (size_t begin = 0; begin < changes.size();) {
            size_t end = begin;
            run.clear();
            for (; end < changes.size() && changes[end].path == changes[begin].path; ++end) {
                const KeptChange& change = changes[end];
                run.push_back({change.section.c_str(), change.key ? change.key->c_str() : nullptr,
                               change.value ? change.value->c_str() : nullptr});
            }
            writeNow(run, changes[begin].path.c_str());
            begin = end;
        }
    } catch (...) {
        // Like every store write, a record that could not be made is not reported.
    }
}

bool CIni::write(std::span<const platform::ProfileChange> changes) const {
    KeptWrites& kept = keptWrites();
    if (kept.depth == 0) return writeNow(changes, m_filePath->c_str());
    for (const platform::ProfileChange& change : changes) {
        KeptChange copy{*m_filePath, change.section, std::nullopt, std::nullopt};
        if (change.key) copy.key.emplace(change.key);
        if (change.value) copy.value.emplace(change.value);
        kept.changes.push_back(std::move(copy));
    }
    return true;
}

std::unique_ptr<platform::ProfileFile::View> CIni::HoldView() const {
    if (!m_filePath) return nullptr;
    return platform::profileFile().holdView(m_filePath->c_str());
}

void CIni::SetFilePath(const char* path) {
    if (path) {
        m_filePath.emplace(path);
    } else {
        m_filePath.reset();
    }
}

std::string CIni::ReadString(const char* section, const char* key, const char* defaultValue) const {
    const char* fallback = defaultValue ? defaultValue : "";
    if (!section || !key || !m_filePath) return fallback;
    platform::ProfileFile& profile = platform::profileFile();
    const char* path = m_filePath->c_str();
    const auto view = profile.holdView(path);
    // A backend that holds the file loaded gives the value itself, copied once here, cut as
    // the largest buffer would cut it.
    if (const std::optional<std::string_view> value =
            profile.loadedString(section, key, fallback, path)) {
        return std::string(value->substr(0, static_cast<size_t>(kLastStep - 1)));
    }
    // A value that fills the buffer exactly cannot be told from a cut one: ask again larger.
    std::string buffer;  // the work buffer becomes the result
    for (uint32_t size = kReadStep;; size = nextStep(size)) {
        buffer.resize(size);
        uint32_t count = profile.getString(section, key, fallback, buffer.data(), size, path);
        if (count + 1 < size || isLastStep(size)) {
            buffer.resize(strnlen(buffer.data(), std::min(count, size)));
            return buffer;
        }
    }
}

int32_t CIni::ReadInt(const char* section, const char* key, int32_t defaultValue) const {
    const std::string value = ReadString(section, key, nullptr);
    char text[kIntTextLimit + 1] = {};
    std::memcpy(text, value.data(), platform::multibyte().fitLength(value, kIntTextLimit));
    if (text[0] == '\0') return defaultValue;
    return static_cast<int32_t>(toUnsigned32(text));
}

bool CIni::WriteString(const char* section, const char* key, const char* value) const {
    if (!section || !key || !m_filePath) return false;
    const platform::ProfileChange change{section, key, value ? value : ""};
    return write({&change, 1});
}

bool CIni::WriteInt(const char* section, const char* key, int32_t value) const {
    char text[kIntTextLimit + 1] = {};
    std::snprintf(text, sizeof text, "%d", value);
    return WriteString(section, key, text);
}

uint32_t CIni::ReadSection(const char* section, char* buffer, uint32_t size) const {
    if (buffer && size > 0) buffer[0] = '\0';
    if (!section || !m_filePath) return 0;
    platform::ProfileFile& profile = platform::profileFile();
    const char* path = m_filePath->c_str();
    if (buffer) return profile.getSection(section, buffer, size, path);
    // Size query: grow until the list is known whole; the result holds it and its two zeros.
    // A list the backend holds loaded ends the growth at once, where it fits the last step.
    const auto view = profile.holdView(path);
    const std::optional<std::string_view> list = profile.loadedSection(section, path);
    const uint32_t length = list ? lengthOf(*list) : 0;
    if (list && length + uint64_t{2} < finalStep(length, 2)) return length + 2;
    for (uint32_t step = list ? finalStep(length, 2) : kReadStep;; step = nextStep(step)) {
        std::unique_ptr<char[]> work = workBuffer(step);
        uint32_t count = profile.getSection(section, work.get(), step, path);
        if (count + 2 < step || isLastStep(step)) return count + 2;
    }
}

uint32_t CIni::ReadKeyNames(const char* section, char* buffer, uint32_t size) const {
    if (buffer && size >= 1) buffer[0] = '\0';
    if (!section) return 0;
    platform::Multibyte& multibyte = platform::multibyte();
    uint32_t count = 0;
    // Each item of the section's list gives its key name, if it has one.
    auto take = [&](std::string_view item) {
        std::string_view name;
        if (!keyNameOf(multibyte, item, name)) return;
        if (!buffer) {
            count += static_cast<uint32_t>(name.size()) + 1;
            return;
        }
        const uint32_t room = size - count;
        if (room == 0) return;  // full: later names are neither written nor counted
        size_t stored = room == 1 ? 0 : std::min<size_t>(name.size(), room - 1);
        if (stored < name.size()) stored = multibyte.fitLength(name, stored);
        std::memcpy(buffer + count, name.data(), stored);
        buffer[count + stored] = '\0';
        count += static_cast<uint32_t>(stored) + 1;
    };
    const auto view = HoldView();  // the size query and the read see one file
    // The items where the backend holds the file loaded, else from a copy of the list read
    // with the size found, where they end where the bytes copied end.
    if (!m_filePath ||
        !platform::profileFile().visitLoadedSection(section, m_filePath->c_str(), take)) {
        const uint32_t needed = ReadSection(section, nullptr, 0);
        const KeptWork work(needed);
        const uint32_t listed = ReadSection(section, work.get(), needed);
        const char* end = work.get() + std::min(listed, needed);
        for (const char* item = work.get(); item < end && *item != '\0';) {
            const std::string_view text(item, static_cast<size_t>(itemEnd(item, end) - item));
            item += text.size() + 1;
            take(text);
        }
    }
    if (buffer && count < size) buffer[count] = '\0';
    return count;
}

void CIni::DeleteSection(const char* section) const {
    if (!section || !m_filePath) return;
    const platform::ProfileChange change{section, nullptr, ""};
    write({&change, 1});
}

bool CIni::DeleteKey(const char* section, const char* key) const {
    if (!section || !key || !m_filePath) return false;
    const platform::ProfileChange change{section, key, nullptr};
    return write({&change, 1});
}

}  // namespace sorn
