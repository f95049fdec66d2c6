#include "net/crc32_dynamic.h"

#include <exception>
#include <new>
#include <string>

#include "net/crc32_kernel.h"
#include "net/crc32_table.h"
#include "platform/files.h"

namespace sorn::net {
CCrc32Dynamic::~CCrc32Dynamic() {
    FreeTable();
}

void CCrc32Dynamic::BuildTable() noexcept {
    FreeTable();
    m_table = new (std::nothrow) uint32_t[256];
    if (!m_table) return;
    for (uint32_t i = 0; i < 256; ++i) m_table[i] = crc32TableEntry(i);
}

void CCrc32Dynamic::FreeTable() noexcept {
    delete[] m_table;
    m_table = nullptr;
}

uint32_t CCrc32Dynamic::CrcOfFile(const char* path, uint32_t& crc) const noexcept {
    crc = 0xFFFFFFFFu;
    uint32_t result = 0;
    if (!m_table) {
        result = kFailed;
    } else {
        try {
            auto& files = platform::files();
            platform::FileHandle handle{};
            const platform::SysError opened =
                files.open(path ? path : "", platform::OpenMode::ReadSequential, handle);
            if (opened != platform::kOk) {
                result = opened;
            } else {
                struct Closer {
                    platform::Files& files;
                    platform::FileHandle handle;
                    ~Closer() { files.close(handle); }
                } closer{files, handle};
                // On a cache line: the system's copy into it and the wide loads of the
                // checksum each touch as few lines as the block needs.
                alignas(64) unsigned char block[kBlockSize];
                size_t got = 0;
                while (files.read(handle, block, sizeof block, got) == platform::kOk && got > 0)
                    crc = crc32Advance(crc, block, got);
            }
        } catch (...) {
            result = kFailed;
        }
    }
    crc ^= 0xFFFFFFFFu;
    return result;
}

}  // namespace sorn::net
