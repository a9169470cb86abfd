// CLzhFile: the engine's buffered file stream. One 16 KB buffer, used either
// to read a region of a file (as a most-significant-bit-first bit stream or
// in blocks) or to collect output that goes to the file 16 KB at a time.
//
// How it reports: an open by its result (false also when the buffer cannot
// be had: nothing here throws std::bad_alloc); a failing system call by
// CFileException; a file that ends before its region by CExceptionLZH.
#ifndef ENGINE_LZH_FILE_H
#define ENGINE_LZH_FILE_H

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

// Corrupt or truncated archive data.
class CExceptionLZH {};

// A failing system file call.
class CFileException {};

class CLzhFile {
public:
    static const int32_t kBufferSize = 0x4000;

    CLzhFile();
    ~CLzhFile();
    CLzhFile(const CLzhFile&) = delete;
    CLzhFile& operator=(const CLzhFile&) = delete;

    bool OpenRead(const char* path);
    // Creates or truncates: for the tests and the benchmark, as the driver
    // writes every member through OpenNew.
    bool OpenWrite(const char* path);
    // As OpenWrite, but fails when anything already exists at the path.
    bool OpenNew(const char* path);
    void Close();
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

    void SetRegion(int32_t offset, int32_t length);

    // The bit reader. The next stream bit is bit 63 of m_bitBuffer;
    // m_bitCount bits from there are loaded, and the bits below them are
    // either the stream's following bits or zeros, never anything else.
    // SkipBits and ReadBits keep at least 16 bits loaded after they return,
    // so PeekWord is the next 16 bits; past the region's end come zero bits.
    void SkipBits(int32_t n) {
        while (n > 40) {
            SkipBits(40);
            n -= 40;
        }
        if (m_bitCount < n + 16) FillBits();
        ConsumeBits(n);
    }
    uint16_t PeekWord() const { return (uint16_t)(m_bitBuffer >> 48); }
    // The next n bits (1..16), consumed; a larger n gives the look-ahead.
    uint16_t ReadBits(int32_t n) {
        if (n <= 0) return 0;
        if (m_bitCount < 32) FillBits();
        const uint16_t w = PeekWord();
        SkipBits(n);
        return n >= 16 ? w : (uint16_t)(w >> (16 - n));
    }
    // Loads at least 56 bits (a whole -lh5- code takes at most 44): one
    // 8-byte load while 8 bytes of the buffer are unread. Byte positions
    // stay whole: m_pos advances by the bytes that became fully loaded,
    // and the look-ahead beyond m_bitCount is loaded again, to the same
    // values, next time.
    void FillBits() {
        if (m_bitCount >= 56) return;
        if (m_fill - m_pos < 8) {
            FillBitsSlowly();
            return;
        }
        m_pos += (int32_t)LoadBits(&m_bitBuffer, &m_bitCount, m_buffer + m_pos);
    }
    // FillBits' load on a copy of the bit state, for a decoder that keeps
    // it in registers: the 8 bytes at `at` must be readable. Returns how
    // far the byte position moves: (63 - count) / 8, at most 7.
    static uint32_t LoadBits(uint64_t* bitBuffer, int32_t* bitCount, const uint8_t* at) {
        uint64_t next;
        memcpy(&next, at, 8);
        *bitBuffer |= BigEndian64(next) >> *bitCount;
        const uint32_t advance = ((uint32_t)*bitCount ^ 63) >> 3;
        *bitCount |= 56;
        return advance;
    }
    // Consumes n bits (0..56) that FillBits has loaded, without loading
    // more: for a decoder that filled once for a whole code.
    void ConsumeBits(int32_t n) {
        m_bitBuffer <<= n;
        m_bitCount -= n;
    }
    void Refill();
    int32_t ReadBlock(void* destination, int32_t n);
    void WriteBlock(const void* source, int32_t n);
    // What is buffered, then n bytes straight from the caller's memory: for
    // a producer that keeps a large buffer of its own.
    void WriteDirect(const void* source, int32_t n);
    void Flush();

    // Public: the driver reads headers through m_handle, and the decoder
    // takes its look-ahead straight from m_bitBuffer and m_bitCount.
    HANDLE m_handle;
    uint8_t* m_buffer;
    int32_t m_fill;         // reading: valid bytes in the buffer
    int32_t m_bufferStart;  // reading: file offset of buffer byte 0
    int32_t m_pos;          // reading: next unread byte; writing: bytes waiting
    int32_t m_regionEnd;    // reading: file offset one past the region
    uint64_t m_bitBuffer;   // the next stream bits, earliest at bit 63
    int32_t m_bitCount;     // how many of them are loaded (0..63)

private:
    static uint64_t BigEndian64(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return v;
#else
        return __builtin_bswap64(v);
#endif
    }
    void FillBitsSlowly();
    void WriteAll(const void* source, int32_t n);
    bool Open(const char* path, DWORD access, DWORD disposition);
};

#endif
