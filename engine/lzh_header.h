// One member header as a value: what its bytes say, read in one place
// (ReadLzhHeader, one reader per level), and what is wrong with it.
//
// The reader only reads: the header CRC is computed over the bytes with
// the CRC field taken as zero, and nothing is written into them. It
// judges a header by its own bytes; where it lies in an archive, and what
// a run does with a header of each kind, is header_walk.h's and the
// driver's to say.
#ifndef ENGINE_LZH_HEADER_H
#define ENGINE_LZH_HEADER_H

#include <cstdint>

// The nine method ids, in the order that gives a header's method index.
extern const char g_methodIds[9][5];
// A folder entry's method id.
extern const char g_folderMethodId[5];

enum : int32_t {
    METHOD_LH0 = 0,
    METHOD_LH5 = 5,
    METHOD_LZ4 = 8,
};

// What keeps the engine from extracting a member whose header has the
// form of one. The first that applies, in this order, is given.
enum HeaderFault : int32_t {
    HEADER_SOUND = 0,   // the engine reads it
    HEADER_DAMAGED,     // its header sum or header CRC differs: changed bytes
    HEADER_LEVEL_3,     // level 3, whose 4-byte sizes the engine does not read
    HEADER_METHOD,      // a "-l??-" id neither of the nine nor a folder entry's
    HEADER_LARGE,       // a size of 2 GB or more (the engine's sizes are signed 32-bit)
    HEADER_LONG_NAME,   // a name longer than the engine's texts hold
    HEADER_NO_CRC,      // level 2 without the header-CRC record it must carry
};

// How the bytes at a position read.
enum HeaderRead : int32_t {
    HEADER_END = 0,   // the end of the archive: fewer than 22 bytes, or a first byte of 0
    HEADER_NONE,      // no member header: not its form, or records that do not fit
    HEADER_READ,      // a member header; its fault says whether the engine reads it
};

struct CLzhHeader {
    static const int32_t kTextSize = 260;

    int32_t level;
    int32_t method;          // index into g_methodIds; -1 for a folder entry or an unknown id
    char methodId[6];        // the id as stored
    bool isFolder;           // a -lhd- folder entry, of no data
    // The name without its path. A name that does not fit (nameLength of
    // kTextSize or more) holds the stored name's first kTextSize - 1 bytes.
    char name[kTextSize];
    int32_t nameLength;
    // The name with its folders as stored; "" when pathLength is kTextSize
    // or more: it did not fit.
    char path[kTextSize];
    int32_t pathLength;
    int64_t headerPos;       // the file offset; the walk sets it
    int32_t headerSize;      // at level 1 with the extended records
    int64_t packedSize;      // as stored, 0 to 4 GB - 1 (level 1: less its records)
    int64_t originalSize;
    int32_t time;            // seconds since 1970 UTC; -1 when unknown
    bool hasCrc;             // of the member's data
    uint16_t crc;
    int32_t crcFieldAt;      // offset of the header-CRC record's field, -1 for none
    int32_t fault;           // a HeaderFault

    // Where the next header starts.
    int64_t Next() const { return headerPos + headerSize + packedSize; }
};

// Reads the header at `bytes`, of which `available` are there. Every field
// is set, on every result.
HeaderRead ReadLzhHeader(const uint8_t* bytes, int32_t available, CLzhHeader* header);

#endif
