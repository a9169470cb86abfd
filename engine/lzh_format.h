// Where things stand in an LZH member header: byte offsets from the
// header's first byte, little-endian values; and the figures of the -lh5-
// stream. Shared by the header parser, the driver, the decoder and the
// archive writer.
//
//    0  level 0/1: H, the bytes after offset 1     level 2: size of the whole header (2)
//    1  level 0/1: 8-bit sum of those H bytes
//    2  method id (5)      7  packed size (4)     11  original size (4)
//   15  time (4): DOS time (2) and date (2), or level 2 seconds since 1970 UTC
//   19  attribute, unused  20  level
//   level 0/1: 21 name length N, 22 name (N), 22 + N data CRC (2)
//   level 2:   21 data CRC (2), 23 OS id, 24 size of the first record (2)
//   level 3:   0 the size fields' width (2, always 4), 24 size of the whole
//              header (4), 28 size of the first record (4)
// Records (levels 1, 2, 3): a type byte, data, then the size of the next.
#ifndef ENGINE_LZH_FORMAT_H
#define ENGINE_LZH_FORMAT_H

#include <cstdint>

namespace lzh {

const int32_t kHeaderSumAt = 1;
const int32_t kMethodAt = 2;
const int32_t kMethodSize = 5;
const int32_t kPackedSizeAt = 7;
const int32_t kOriginalSizeAt = 11;
const int32_t kTimeAt = 15;
const int32_t kDosDateAt = 17;
const int32_t kLevelAt = 20;
const int32_t kNameLengthAt = 21;
const int32_t kNameAt = 22;
const int32_t kLevel2DataCrcAt = 21;
const int32_t kLevel2FirstRecordAt = 24;
const int32_t kLevel3HeaderSizeAt = 24;
const int32_t kLevel3FirstRecordAt = 28;

// The base header through the name length: fewer bytes end the archive.
const int32_t kBaseHeaderSize = 22;
// Bytes beyond the name that carry a data CRC (levels 0 and 1), and that
// carry the CRC, the OS id and the first record size (level 1).
const int32_t kWithDataCrc = 24;
const int32_t kWithRecords = 26;
// Level 2: the base header and the first record-size field.
const int32_t kLevel2MinimumSize = 26;
const int32_t kLevel3MinimumSize = 32;
// A record holds at least its type byte and the next record's size (2
// bytes, 4 at level 3); a header-CRC record's type byte and data are its
// type and 2 CRC bytes at least.
const int32_t kMinRecord = 3;
const int32_t kMinLevel3Record = 5;
const int32_t kCrcRecordLength = 3;

// A folder record (type 2) holds the name's folders, each ended by 0xFF
// (some writers use '\' or '/').
enum : uint8_t { RECORD_HEADER_CRC = 0, RECORD_FILE_NAME = 1, RECORD_FOLDER = 2 };

// The cheap first test of a scan position: the dashes of a method id.
inline bool LooksLikeHeader(const uint8_t* at) {
    return at[kMethodAt] == '-' && at[kMethodAt + kMethodSize - 1] == '-';
}

// The -lh5- stream, for the decoder and the archive writer's encoder:
// LZ77 over an 8 KB dictionary, coded in blocks of at most 65535 codes
// (the block header's 16-bit count), each block with its own canonical
// Huffman codes of at most 16 bits. The code alphabet is the 256 literals,
// then one symbol per match length; a distance is coded as its bit count
// (0..13), then those bits below the top one.
const int32_t kDictionarySize = 8192;
const int32_t kMinMatch = 3;
const int32_t kMaxMatch = 256;
const int32_t kCodeSymbols = 256 + kMaxMatch - kMinMatch + 1;  // 510
const int32_t kDistanceSymbols = 14;
const int32_t kCodeLengthSymbols = 19;  // 3 run forms, then lengths 1..16
const int32_t kMaxCodeLength = 16;
const int32_t kMaxBlockCodes = 65535;

static_assert(kCodeSymbols == 510, "the block header counts codes in 9 bits");
static_assert(1 << (kDistanceSymbols - 1) == kDictionarySize, "distances 1..8192 in 14 classes");
static_assert(kBaseHeaderSize == kNameAt, "the name follows the base header");
static_assert(kLevel2MinimumSize == kLevel2FirstRecordAt + 2, "through the first record size");

}  // namespace lzh

#endif
