#include "engine/crc32.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#include <wmmintrin.h>
#define CRC32_HAS_CLMUL 1
#endif

namespace {

const uint32_t kReflectedPolynomial = 0xEDB88320;

// Table k gives the CRC register after a byte followed by k zero bytes, so
// that eight bytes fold with eight independent look-ups.
struct CrcTables {
    uint32_t slice[8][256];
};

constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kReflectedPolynomial : c >> 1;
        t.slice[0][i] = c;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t c = t.slice[k - 1][i];
            t.slice[k][i] = t.slice[0][c & 0xFF] ^ (c >> 8);
        }
    }
    return t;
}

constexpr CrcTables kTables = MakeTables();

// The register itself (the complement of the CRC), byte by byte or eight
// bytes at a time, where only the first four depend on the register.
uint32_t UpdateTables(uint32_t c, const uint8_t* bytes, size_t count) {
    const CrcTables& t = kTables;
    for (; count >= 8; count -= 8, bytes += 8) {
        const uint32_t low = c ^ (bytes[0] | (uint32_t)bytes[1] << 8 |
                                  (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24);
        c = t.slice[7][low & 0xFF] ^ t.slice[6][(low >> 8) & 0xFF] ^
            t.slice[5][(low >> 16) & 0xFF] ^ t.slice[4][low >> 24] ^ t.slice[3][bytes[4]] ^
            t.slice[2][bytes[5]] ^ t.slice[1][bytes[6]] ^ t.slice[0][bytes[7]];
    }
    for (; count > 0; --count, ++bytes) c = t.slice[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef CRC32_HAS_CLMUL

// x^n mod P(x), P = x^32 + x^26 + ... + 1 (0x104C11DB7), in the reflected
// order of a 64-bit lane: the coefficient of x^j at bit 63 - j.
constexpr uint64_t ReflectedPowerMod(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
    }
    uint64_t lane = 0;
    for (int j = 0; j < 32; ++j)
        if (r & ((uint64_t)1 << j)) lane |= (uint64_t)1 << (63 - j);
    return lane;
}

// Folding a 16-byte block D bits forward: in the reflected order its first
// 8 bytes stand at x^64 and its last 8 at x^0 within it, so they are
// multiplied by x^(D+64) and x^D. A carry-less product of two reflected
// lanes comes out one power of x too high, hence one power less in each
// constant. Four blocks side by side fold 512 bits forward (four chains
// of products in flight, as the multiplier allows); one block folds 128.
constexpr uint64_t kFold512Low = ReflectedPowerMod(575);
constexpr uint64_t kFold512High = ReflectedPowerMod(511);
constexpr uint64_t kFold128Low = ReflectedPowerMod(191);
constexpr uint64_t kFold128High = ReflectedPowerMod(127);

__attribute__((target("sse2,pclmul"))) inline __m128i Fold(__m128i block, __m128i constants,
                                                           __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(block, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(block, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// At least 64 bytes. The register enters by its XOR into the first four
// bytes; the folded 16 bytes have the same CRC register, from 0, as
// everything they stand for, and the tables finish them and the bytes
// left over.
__attribute__((target("sse2,pclmul"))) uint32_t UpdateFolded(uint32_t c, const uint8_t* bytes,
                                                              size_t count) {
    const __m128i* in = (const __m128i*)bytes;
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128((int)c));
    __m128i x1 = _mm_loadu_si128(in + 1);
    __m128i x2 = _mm_loadu_si128(in + 2);
    __m128i x3 = _mm_loadu_si128(in + 3);
    bytes += 64;
    count -= 64;
    const __m128i by512 = _mm_set_epi64x((long long)kFold512High, (long long)kFold512Low);
    for (; count >= 64; count -= 64, bytes += 64) {
        in = (const __m128i*)bytes;
        x0 = Fold(x0, by512, _mm_loadu_si128(in));
        x1 = Fold(x1, by512, _mm_loadu_si128(in + 1));
        x2 = Fold(x2, by512, _mm_loadu_si128(in + 2));
        x3 = Fold(x3, by512, _mm_loadu_si128(in + 3));
    }
    const __m128i by128 = _mm_set_epi64x((long long)kFold128High, (long long)kFold128Low);
    __m128i x = Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3);
    for (; count >= 16; count -= 16, bytes += 16)
        x = Fold(x, by128, _mm_loadu_si128((const __m128i*)bytes));
    uint8_t folded[16];
    _mm_storeu_si128((__m128i*)folded, x);
    return UpdateTables(UpdateTables(0, folded, 16), bytes, count);
}

#endif

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count) {
#ifdef CRC32_HAS_CLMUL
    if (count >= 64 && __builtin_cpu_supports("pclmul"))
        return ~UpdateFolded(~crc, bytes, count);
#endif
    return ~UpdateTables(~crc, bytes, count);
}
