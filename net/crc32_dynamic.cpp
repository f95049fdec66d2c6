#include "net/crc32_dynamic.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "net/crc32_kernel.h"
#include "net/crc32_table.h"
#include "platform/files.h"

namespace sorn::net {
namespace {

// The checksum's first look at a block the system has just copied in costs more than its
// arithmetic, so blocks are gathered into runs (kBlocksPerRun of them), and a long run is
// read at the speed the processor streams memory. The system copies a block from the file
// cache more slowly (by about a tenth of the read) into a destination that does not start on
// a cache line, so every block of a run starts on one.
constexpr size_t kLine = 64;
constexpr size_t kRunBytes = CCrc32Dynamic::kBlockSize * CCrc32Dynamic::kBlocksPerRun;

// The run buffer, kept for the next checksum of the process: the Windows heap gives a block
// this large fresh pages from the system at every allocation, whose faults cost more than the
// run saves. A checksum running while another holds the kept one makes its own.
class RunBuffer {
public:
    RunBuffer() : block_(kept().exchange(nullptr)) {
        if (!block_) block_ = new (std::nothrow) unsigned char[kRunBytes + kLine];
    }
    ~RunBuffer() {
        unsigned char* none = nullptr;
        if (block_ && !kept().compare_exchange_strong(none, block_)) delete[] block_;
    }
    RunBuffer(const RunBuffer&) = delete;
    RunBuffer& operator=(const RunBuffer&) = delete;

    // The run's start, on a cache line; null without memory for a run.
    unsigned char* get() const {
        if (!block_) return nullptr;
        const auto at = reinterpret_cast<uintptr_t>(block_);
        return block_ + ((kLine - at % kLine) % kLine);
    }

private:
    struct Slot {
        std::atomic<unsigned char*> block{nullptr};
        ~Slot() { delete[] block.load(); }
    };
    static std::atomic<unsigned char*>& kept() {
        static Slot slot;
        return slot.block;
    }
    unsigned char* block_;
};

// Advances `reg` over the file's bytes, read in blocks of kBlockSize until a read fails or
// delivers nothing, gathered into runs; the bytes of a failed read's run still count.
uint32_t checksumOfBlocks(platform::Files& files, platform::FileHandle handle,
                          uint32_t reg) noexcept {
    constexpr size_t kBlock = CCrc32Dynamic::kBlockSize;
    const RunBuffer gathered;
    alignas(kLine) unsigned char single[kBlock];  // without memory for a run: one block a run
    unsigned char* const run = gathered.get() ? gathered.get() : single;
    const size_t room = gathered.get() ? kRunBytes : kBlock;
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
