#include "net/crc32_dynamic.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "net/crc32_kernel.h"
#include "net/crc32_table.h"
#include "platform/files.h"

namespace sorn::net {
namespace {

// Blocks gathered before the checksum runs over them: the checksum's first look at a block
// the system has just copied in costs more than its arithmetic, and a run of blocks in a row
// is read at the speed the processor streams memory. Small enough for a level-2 cache.
constexpr size_t kBlocksPerRun = 32;
// The system copies a block from the file cache more slowly (by about a tenth of the read)
// into a destination that does not start on a cache line, so every block of a run starts on
// one.
constexpr size_t kLine = 64;

// Advances `reg` over the file's bytes, read in blocks of kBlockSize until a read fails or
// delivers nothing, gathered into runs; the bytes of a failed read's run still count.
uint32_t checksumOfBlocks(platform::Files& files, platform::FileHandle handle,
                          uint32_t reg) noexcept {
    constexpr size_t kBlock = CCrc32Dynamic::kBlockSize;
    std::unique_ptr<unsigned char[]> gathered(
        new (std::nothrow) unsigned char[kBlock * kBlocksPerRun + kLine]);
    alignas(kLine) unsigned char single[kBlock];  // without memory for a run: one block a run
    unsigned char* run = single;
    if (gathered) {
        const auto at = reinterpret_cast<uintptr_t>(gathered.get());
        run = gathered.get() + ((kLine - at % kLine) % kLine);
    }
    const size_t room = gathered ? kBlock * kBlocksPerRun : kBlock;
    for (bool more = true; more;) {
        size_t have = 0;
        while (have < room) {
            size_t got = 0;
            const size_t want = room - have < kBlock ? room - have : kBlock;
            if (files.read(handle, run + have, want, got) != platform::kOk || got == 0) {
                more = false;
                break;
            }
            have += got;
        }
        if (have > 0) reg = crc32Advance(reg, run, have);
    }
    return reg;
}

}  // namespace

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
                crc = checksumOfBlocks(files, handle, crc);
            }
        } catch (...) {
            result = kFailed;
        }
    }
    crc ^= 0xFFFFFFFFu;
    return result;
}

}  // namespace sorn::net
