/*
 * Advances a CRC-32 register over a block of bytes, by carry-less-multiply folding where the
 * processor offers it and by table lookups otherwise. crc32Advance takes the path picked on first
 * use and passes it to crc32AdvanceWith, which folds the whole 16-byte units and leaves the rest
 * to the sliced tables, whose own rest goes byte by byte. Each stage returns a plain register for
 * the next to start from, so a long input may be split over successive calls.
 */
#include "net/crc32_kernel.h"

#include <array>

#include "net/crc32_clmul.h"
#include "net/crc32_table.h"

namespace sorn::net {
namespace {

using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

// tables[k][i]: the register after k more zero bytes follow the byte i.
constexpr SliceTables makeSliceTables() {
    SliceTables tables{};
    for (uint32_t i = 0; i < 256; ++i) tables[0][i] = crc32TableEntry(i);
    // Each row is derived from the one before it and from row 0, so row 0 must be complete first.
    for (size_t k = 1; k < 16; ++k)
        for (size_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFFu];
    return tables;
}

// Worked out at compile time (16 tables of 256 entries, 16 KiB), so no thread ever has to fill or
// guard them.
constexpr SliceTables kSlice = makeSliceTables();

// Little-endian load, whatever the host's byte order.
inline uint32_t load32(const unsigned char* p) noexcept {
    // Each byte is widened before its shift, because p[3] << 24 could overflow a signed int. The
    // bytes 01 02 03 04 load as 0x04030201.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t crc32AdvanceBytewise(const uint32_t* table, uint32_t reg, const unsigned char* data,
                              size_t length) noexcept {
    for (size_t i = 0; i < length; ++i) reg = (reg >> 8) ^ table[(reg ^ data[i]) & 0xFFu];
    return reg;
}

uint32_t crc32AdvanceSliced(uint32_t reg, const unsigned char* data, size_t length) noexcept {
    const auto& t = kSlice;
    while (length >= 16) {
        // The register's four bytes overlap only the first four data bytes; the other twelve enter
        // the lookups unchanged.
        const uint32_t a = load32(data) ^ reg;
        const uint32_t b = load32(data + 4);
        const uint32_t c = load32(data + 8);
        const uint32_t d = load32(data + 12);
        // Byte 0 is followed by 15 more bytes of the unit and so uses t[15]; byte 15 is followed
        // by none and uses t[0].
        reg = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        data += 16;
        length -= 16;
    }
    // At most 15 bytes remain: of 40, two rounds take 32 and this call takes 8.
    return crc32AdvanceBytewise(t[0].data(), reg, data, length);
}

bool crc32PathAvailable(Crc32Path path) noexcept {
    switch (path) {
        case Crc32Path::Clmul512:
            return clmul::has512();
        case Crc32Path::Clmul256:
            return clmul::has256();
        case Crc32Path::Clmul128:
            return clmul::has128();
        case Crc32Path::Sliced:
            return true;
    }
    return false;
}

Crc32Path crc32ChosenPath() noexcept {
    static const Crc32Path chosen = [] {
        // Widest first, since the first available path wins.
        for (Crc32Path path : {Crc32Path::Clmul512, Crc32Path::Clmul256, Crc32Path::Clmul128})
            if (crc32PathAvailable(path)) return path;
        return Crc32Path::Sliced;
    }();
    return chosen;
}

const char* crc32PathName(Crc32Path path) noexcept {
    switch (path) {
        case Crc32Path::Clmul512:
            return "clmul512";
        case Crc32Path::Clmul256:
            return "clmul256";
        case Crc32Path::Clmul128:
            return "clmul128";
        case Crc32Path::Sliced:
            return "sliced";
    }
    return "";
}

uint32_t crc32AdvanceWith(Crc32Path path, uint32_t reg, const unsigned char* data,
                          size_t length) noexcept {
    // The folding kernels take the whole 16-byte units of a long enough run; a run too short
    // for a wide kernel goes to a narrower one.
    const size_t whole = length & ~size_t{15};
    // For 100 bytes `whole` is 96, and the last 4 go through the tables at the end.
    if (path == Crc32Path::Clmul512 && length >= clmul::kMin512) {
        reg = clmul::fold512(reg, data, whole);
    } else if ((path == Crc32Path::Clmul512 || path == Crc32Path::Clmul256) &&
               length >= clmul::kMin256 && clmul::has256()) {
        // The 512-bit path also lands here with a run too short for it, hence the separate
        // has256() test.
        reg = clmul::fold256(reg, data, whole);
    } else if (path != Crc32Path::Sliced && length >= clmul::kMin128) {
        reg = clmul::fold128(reg, data, whole);
    } else {
        return crc32AdvanceSliced(reg, data, length);
    }
    // A run of whole units (every block of a file but its last) has no tail to finish.
    return whole == length ? reg : crc32AdvanceSliced(reg, data + whole, length - whole);
}

uint32_t crc32Advance(uint32_t reg, const unsigned char* data, size_t length) noexcept {
    return crc32AdvanceWith(crc32ChosenPath(), reg, data, length);
}

}  // namespace sorn::net
