#include "engine/crc16.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#include <wmmintrin.h>
#define CRC16_HAS_CLMUL 1
#endif

namespace {

// Table k gives the CRC register after a byte followed by k zero bytes, so
// that eight bytes fold with eight independent look-ups.
struct CrcTables {
    uint16_t slice[8][256];
};

constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        t.slice[0][i] = (uint16_t)c;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint16_t c = t.slice[k - 1][i];
            t.slice[k][i] = (uint16_t)(t.slice[0][c & 0xFF] ^ (c >> 8));
        }
    }
    return t;
}

constexpr CrcTables kTables = MakeTables();

// Byte by byte each step waits for the previous one; eight bytes at a time
// only the first two depend on the running CRC.
uint16_t UpdateTables(uint16_t crc, const uint8_t* bytes, size_t count) {
    const CrcTables& t = kTables;
    uint32_t c = crc;
    for (; count >= 8; count -= 8, bytes += 8) {
        const uint32_t low = c ^ (bytes[0] | (uint32_t)bytes[1] << 8);
        c = t.slice[7][low & 0xFF] ^ t.slice[6][low >> 8] ^ t.slice[5][bytes[2]] ^
            t.slice[4][bytes[3]] ^ t.slice[3][bytes[4]] ^ t.slice[2][bytes[5]] ^
            t.slice[1][bytes[6]] ^ t.slice[0][bytes[7]];
    }
    for (; count > 0; --count, ++bytes) c = t.slice[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
    return (uint16_t)c;
}

#ifdef CRC16_HAS_CLMUL

// x^n mod P(x), P = x^16 + x^15 + x^2 + 1, in the reflected order of a
// 64-bit lane: the coefficient of x^j at bit 63 - j.
constexpr uint64_t ReflectedPowerMod(int n) {
    uint32_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    uint64_t lane = 0;
    for (int j = 0; j < 16; ++j)
        if (r & (1u << j)) lane |= (uint64_t)1 << (63 - j);
    return lane;
}

// Folding a 16-byte block forward by n bits: in the reflected order its
// first 8 bytes stand at x^64 and its last 8 at x^0 within it, and moving
// it on multiplies them by x^(n+64) and x^n. A carry-less product of two
// reflected lanes comes out one power of x too high, hence one less.
constexpr uint64_t kFold128Low = ReflectedPowerMod(128 + 63);
constexpr uint64_t kFold128High = ReflectedPowerMod(128 - 1);
constexpr uint64_t kFold256Low = ReflectedPowerMod(256 + 63);
constexpr uint64_t kFold256High = ReflectedPowerMod(256 - 1);
constexpr uint64_t kFold384Low = ReflectedPowerMod(384 + 63);
constexpr uint64_t kFold384High = ReflectedPowerMod(384 - 1);
constexpr uint64_t kFold512Low = ReflectedPowerMod(512 + 63);
constexpr uint64_t kFold512High = ReflectedPowerMod(512 - 1);

__attribute__((target("sse2,pclmul"))) inline __m128i Fold(__m128i block, __m128i by) {
    return _mm_xor_si128(_mm_clmulepi64_si128(block, by, 0x00),
                         _mm_clmulepi64_si128(block, by, 0x11));
}

__attribute__((target("sse2"))) inline __m128i Load(const uint8_t* at) {
    return _mm_loadu_si128((const __m128i*)at);
}

// At least 64 bytes. The running CRC enters by its XOR into the first two
// bytes (with an initial value of 0 the two are the same). Four blocks are
// folded 64 bytes on at a time, each product's wait overlapping the
// others', then into the last of them, which goes on 16 bytes at a time;
// the folded 16 bytes have the same CRC as everything they stand for, and
// the table finishes them and the bytes left over.
__attribute__((target("sse2,pclmul"))) uint16_t UpdateFolded(uint16_t crc,
                                                              const uint8_t* bytes,
                                                              size_t count) {
    __m128i a = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(crc));
    __m128i b = Load(bytes + 16), c = Load(bytes + 32), d = Load(bytes + 48);
    bytes += 64;
    count -= 64;
    const __m128i by512 = _mm_set_epi64x((long long)kFold512High, (long long)kFold512Low);
    for (; count >= 64; count -= 64, bytes += 64) {
        a = _mm_xor_si128(Fold(a, by512), Load(bytes));
        b = _mm_xor_si128(Fold(b, by512), Load(bytes + 16));
        c = _mm_xor_si128(Fold(c, by512), Load(bytes + 32));
        d = _mm_xor_si128(Fold(d, by512), Load(bytes + 48));
    }
    const __m128i by384 = _mm_set_epi64x((long long)kFold384High, (long long)kFold384Low);
    const __m128i by256 = _mm_set_epi64x((long long)kFold256High, (long long)kFold256Low);
    const __m128i by128 = _mm_set_epi64x((long long)kFold128High, (long long)kFold128Low);
    __m128i block = _mm_xor_si128(_mm_xor_si128(Fold(a, by384), Fold(b, by256)),
                                  _mm_xor_si128(Fold(c, by128), d));
    for (; count >= 16; count -= 16, bytes += 16)
        block = _mm_xor_si128(Fold(block, by128), Load(bytes));
    uint8_t folded[16];
    _mm_storeu_si128((__m128i*)folded, block);
    return UpdateTables(UpdateTables(0, folded, 16), bytes, count);
}

#endif

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* bytes, size_t count) {
#ifdef CRC16_HAS_CLMUL
    if (count >= 64 && __builtin_cpu_supports("pclmul")) return UpdateFolded(crc, bytes, count);
#endif
    return UpdateTables(crc, bytes, count);
}

const uint16_t* Crc16Table() { return kTables.slice[0]; }
