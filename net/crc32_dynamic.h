#pragma once
// CRC-32 of a file's bytes with a lookup table built at run time and released after use.
// One object serves one computation on one thread.
#include <cstddef>
#include <cstdint>

namespace sorn::net {

class CCrc32Dynamic {
public:
    // Result of CrcOfFile when the table is not built or the work was interrupted.
    static constexpr uint32_t kFailed = 23;
    // Bytes read from the file per read call.
    static constexpr size_t kBlockSize = 4096;
    // Blocks gathered before the checksum runs over them.
    static constexpr size_t kBlocksPerRun = 128;

    CCrc32Dynamic() = default;
    virtual ~CCrc32Dynamic();
    CCrc32Dynamic(const CCrc32Dynamic&) = delete;
    CCrc32Dynamic& operator=(const CCrc32Dynamic&) = delete;

    // Releases any table held, then allocates and fills a new one (left null if that fails).
    void BuildTable() noexcept;
    void FreeTable() noexcept;
    const uint32_t* table() const noexcept { return m_table; }

    // `crc` receives the CRC-32 of the file at `path`. Returns 0 (also when a read fails
    // mid-file: `crc` then covers the bytes read so far), the system's code when the file
    // cannot be opened (`crc` 0), or kFailed (`crc` 0 without a table).
    uint32_t CrcOfFile(const char* path, uint32_t& crc) const noexcept;

private:
    uint32_t* m_table = nullptr;
};

}  // namespace sorn::net
