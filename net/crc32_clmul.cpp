#include "net/crc32_clmul.h"

#include "net/crc32_table.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define SORN_CRC32_X86 1
#endif

namespace sorn::net::clmul {

#ifdef SORN_CRC32_X86
namespace {

#define SORN_TARGET_128 __attribute__((target("sse2,pclmul")))
#define SORN_TARGET_256 __attribute__((target("sse2,pclmul,avx2,vpclmulqdq")))
#define SORN_TARGET_512 __attribute__((target("sse2,pclmul,avx512f,vpclmulqdq")))

// Moving a 128-bit unit forward by `bits`: its low half is multiplied by kLow, its high half
// by kHigh, and the sum lands on the unit that far ahead.
// Evaluated by the compiler (each takes thousands of steps), never per call.
consteval long long kLow(unsigned bits) {
    return static_cast<long long>(crc32FoldConstant(bits + 32));
}
consteval long long kHigh(unsigned bits) {
    return static_cast<long long>(crc32FoldConstant(bits - 32));
}

// CPUID bits: leaf 1 EDX SSE2, ECX PCLMULQDQ and OSXSAVE; leaf 7 EBX AVX2 and AVX512F,
// ECX VPCLMULQDQ.
constexpr unsigned kSse2 = 1u << 26;
constexpr unsigned kPclmul = 1u << 1;
constexpr unsigned kOsXsave = 1u << 27;
constexpr unsigned kAvx2 = 1u << 5;
constexpr unsigned kAvx512f = 1u << 16;
constexpr unsigned kVpclmul = 1u << 10;
// XCR0: the SSE and AVX register states, and the three AVX-512 ones, saved by the system.
constexpr unsigned kAvxStates = 0x06;
constexpr unsigned kAvx512States = 0xE6;

bool detect128() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & kSse2) && (c & kPclmul);
}

// The wide kernels: VPCLMULQDQ with AVX2 (`avx512` false) or AVX-512F, and the system
// saving the registers they use.
bool detectWide(bool avx512) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(d & kSse2) || !(c & kPclmul) || !(c & kOsXsave))
        return false;
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    const unsigned states = avx512 ? kAvx512States : kAvxStates;
    if ((low & states) != states) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (avx512 ? kAvx512f : kAvx2)) &&
           (c & kVpclmul);
}

SORN_TARGET_128 inline __m128i load128(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

SORN_TARGET_128 inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folds the 16-byte units left, then reduces the 128-bit remainder to the 32-bit register:
// down to 64 bits, to 32 bits, and the Barrett reduction.
SORN_TARGET_128 uint32_t finish(__m128i x, const unsigned char* data, size_t length) {
    const __m128i k128 = _mm_set_epi64x(kHigh(128), kLow(128));
    for (; length >= 16; data += 16, length -= 16) x = fold(x, k128, load128(data));
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k128, 0x10));
    constexpr long long kTo32 = static_cast<long long>(crc32FoldConstant(64));
    const __m128i k64 = _mm_set_epi64x(0, kTo32);
    x = _mm_xor_si128(_mm_srli_si128(x, 4),
                      _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k64, 0x00));
    constexpr long long kQuotient = static_cast<long long>(crc32BarrettConstant());
    constexpr long long kPolynomial = static_cast<long long>(kCrc32PolynomialReflected33);
    const __m128i barrett = _mm_set_epi64x(kQuotient, kPolynomial);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x, t), 4)));
}

SORN_TARGET_256 inline __m256i load256(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

SORN_TARGET_256 inline __m256i fold(__m256i x, __m256i k, __m256i next) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                                             _mm256_clmulepi64_epi128(x, k, 0x11)),
                            next);
}

SORN_TARGET_512 inline __m512i load512(const unsigned char* p) {
    return _mm512_loadu_si512(p);
}

SORN_TARGET_512 inline __m512i fold(__m512i x, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                     _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96);
}

SORN_TARGET_512 inline __m512i broadcast(long long high, long long low) {
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// Unit `lane` of four (the masked form: the plain one trips GCC 12's uninitialised warning).
template <int lane>
SORN_TARGET_512 inline __m128i unit(__m512i x) {
    return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, x, lane);
}

}  // namespace

bool has128() noexcept {
    static const bool present = detect128();
    return present;
}

bool has256() noexcept {
    static const bool present = detectWide(false);
    return present;
}

bool has512() noexcept {
    static const bool present = detectWide(true);
    return present;
}

// Four units in flight hide the multiplier's latency and fit the eight registers of i386.
SORN_TARGET_128 uint32_t fold128(uint32_t reg, const unsigned char* data, size_t length) noexcept {
    __m128i x0 = _mm_xor_si128(load128(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load128(data + 16);
    __m128i x2 = load128(data + 32);
    __m128i x3 = load128(data + 48);
    data += 64;
    length -= 64;
    const __m128i k512 = _mm_set_epi64x(kHigh(512), kLow(512));
    for (; length >= 64; data += 64, length -= 64) {
        x0 = fold(x0, k512, load128(data));
        x1 = fold(x1, k512, load128(data + 16));
        x2 = fold(x2, k512, load128(data + 32));
        x3 = fold(x3, k512, load128(data + 48));
    }
    const __m128i k128 = _mm_set_epi64x(kHigh(128), kLow(128));
    x0 = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    return finish(x0, data, length);
}

// Four 32-byte registers in flight: 128 bytes a round.
SORN_TARGET_256 uint32_t fold256(uint32_t reg, const unsigned char* data, size_t length) noexcept {
    __m256i x0 = _mm256_xor_si256(load256(data),
                                  _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(reg)));
    __m256i x1 = load256(data + 32);
    __m256i x2 = load256(data + 64);
    __m256i x3 = load256(data + 96);
    data += 128;
    length -= 128;
    const __m256i k1024 = _mm256_set_epi64x(kHigh(1024), kLow(1024), kHigh(1024), kLow(1024));
    for (; length >= 128; data += 128, length -= 128) {
        x0 = fold(x0, k1024, load256(data));
        x1 = fold(x1, k1024, load256(data + 32));
        x2 = fold(x2, k1024, load256(data + 64));
        x3 = fold(x3, k1024, load256(data + 96));
    }
    const __m256i k256 = _mm256_set_epi64x(kHigh(256), kLow(256), kHigh(256), kLow(256));
    x0 = fold(fold(fold(x0, k256, x1), k256, x2), k256, x3);
    for (; length >= 32; data += 32, length -= 32) x0 = fold(x0, k256, load256(data));
    // The first unit moves 128 bits onto the second.
    const __m128i k128 = _mm_set_epi64x(kHigh(128), kLow(128));
    const __m128i x = fold(_mm256_castsi256_si128(x0), k128, _mm256_extracti128_si256(x0, 1));
    return finish(x, data, length);
}

// Four 64-byte registers in flight: 256 bytes a round.
SORN_TARGET_512 uint32_t fold512(uint32_t reg, const unsigned char* data, size_t length) noexcept {
    __m512i x0 = _mm512_xor_si512(
        load512(data),
        _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(reg)));
    __m512i x1 = load512(data + 64);
    __m512i x2 = load512(data + 128);
    __m512i x3 = load512(data + 192);
    data += 256;
    length -= 256;
    const __m512i k2048 = broadcast(kHigh(2048), kLow(2048));
    for (; length >= 256; data += 256, length -= 256) {
        x0 = fold(x0, k2048, load512(data));
        x1 = fold(x1, k2048, load512(data + 64));
        x2 = fold(x2, k2048, load512(data + 128));
        x3 = fold(x3, k2048, load512(data + 192));
    }
    const __m512i k512 = broadcast(kHigh(512), kLow(512));
    x0 = fold(fold(fold(x0, k512, x1), k512, x2), k512, x3);
    for (; length >= 64; data += 64, length -= 64) x0 = fold(x0, k512, load512(data));
    // Each of the first three units moves onto the last: by 384, 256 and 128 bits.
    const __m512i kLanes =
        _mm512_set_epi64(0, 0, kHigh(128), kLow(128), kHigh(256), kLow(256), kHigh(384), kLow(384));
    const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(x0, kLanes, 0x00),
                                           _mm512_clmulepi64_epi128(x0, kLanes, 0x11));
    __m128i x = _mm_xor_si128(unit<3>(x0), unit<0>(moved));
    x = _mm_xor_si128(x, _mm_xor_si128(unit<1>(moved), unit<2>(moved)));
    return finish(x, data, length);
}

#else  // no carry-less multiply on this processor family

bool has128() noexcept {
    return false;
}
bool has256() noexcept {
    return false;
}
bool has512() noexcept {
    return false;
}
uint32_t fold128(uint32_t reg, const unsigned char*, size_t) noexcept {
    return reg;
}
uint32_t fold256(uint32_t reg, const unsigned char*, size_t) noexcept {
    return reg;
}
uint32_t fold512(uint32_t reg, const unsigned char*, size_t) noexcept {
    return reg;
}

#endif

}  // namespace sorn::net::clmul
