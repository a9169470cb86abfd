// Member headers: the one reader of levels 0 to 3 (lzh_header.h), the
// driver's ParseHeader over it, and the format's helpers (header sum,
// stored names and paths). The CRC-16 itself is crc16.h's.
#include "engine/lzh_header.h"

#include <cstring>

#include "engine/crc16.h"
#include "engine/lzh_extractor.h"
#include "engine/lzh_format.h"

using namespace lzh;

const char g_methodIds[9][5] = {
    {'-', 'l', 'h', '0', '-'}, {'-', 'l', 'h', '1', '-'},
    {'-', 'l', 'h', '2', '-'}, {'-', 'l', 'h', '3', '-'},
    {'-', 'l', 'h', '4', '-'}, {'-', 'l', 'h', '5', '-'},
    {'-', 'l', 'z', 's', '-'}, {'-', 'l', 'z', '5', '-'},
    {'-', 'l', 'z', '4', '-'},
};

const char g_folderMethodId[5] = {'-', 'l', 'h', 'd', '-'};

namespace {

const int32_t kTextSize = CLzhHeader::kTextSize;

uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

uint32_t GetU32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Bytes of a text up to its first NUL or its end.
int32_t TextLength(const uint8_t* bytes, int32_t count) {
    int32_t length = 0;
    while (length < count && bytes[length] != 0) ++length;
    return length;
}

// StripPath's separators: single-byte '\', '/', ':' and 0xFF.
bool IsSeparatorAt(const char* text, int i) {
    const unsigned char c = (unsigned char)text[i];
    return (c == '\\' || c == '/' || c == ':' || c == 0xFF) && CharLength(text, i) == 1;
}

// The records of a header that the reader keeps: where the header CRC's
// field is, and the last name and folder texts, as stored.
struct CRecords {
    int32_t crcFieldAt = -1;
    const uint8_t* name = nullptr;
    int32_t nameLength = 0;
    const uint8_t* folder = nullptr;
    int32_t folderLength = 0;
};

// A record's type byte at `at` and its data, `length` bytes with the type.
// False for a header-CRC record too short to hold the CRC.
bool TakeRecord(const uint8_t* header, int32_t at, int32_t length, CRecords* seen) {
    const uint8_t type = header[at];
    if (type == RECORD_HEADER_CRC) {
        if (length < kCrcRecordLength) return false;
        seen->crcFieldAt = at + 1;
    } else if (type == RECORD_FILE_NAME) {
        seen->name = header + at + 1;
        seen->nameLength = length - 1;
    } else if (type == RECORD_FOLDER) {
        seen->folder = header + at + 1;
        seen->folderLength = length - 1;
    }
    return true;
}

// The name ends at its first NUL; only the part after the last separator
// is kept. One that does not fit keeps its first bytes and its length.
void TakeName(const CRecords& seen, CLzhHeader* h) {
    const int32_t length = TextLength(seen.name, seen.nameLength);
    if (length > kTextSize - 1) {
        memcpy(h->name, seen.name, kTextSize - 1);
        h->name[kTextSize - 1] = 0;
        h->nameLength = length;
        return;
    }
    if (length > 0) memcpy(h->name, seen.name, (size_t)length);
    h->name[length] = 0;
    const char* tail = CLzhExtractor::StripPath(h->name);
    memmove(h->name, tail, strlen(tail) + 1);
    h->nameLength = (int32_t)strlen(h->name);
}

// The stored path: the folder record's text, then the name, with a
// backslash between them where the folder does not end in a separator. A
// path that does not fit leaves it empty; its length says so.
void TakePath(const CRecords& seen, CLzhHeader* h) {
    const int32_t folder = TextLength(seen.folder, seen.folderLength);
    const int32_t name = TextLength(seen.name, seen.nameLength);
    h->path[0] = 0;
    h->pathLength = folder + name;
    if (folder >= kTextSize) return;
    if (folder > 0) memcpy(h->path, seen.folder, (size_t)folder);
    h->path[folder] = 0;
    const int32_t separator = *CLzhExtractor::StripPath(h->path) != 0 ? 1 : 0;
    h->pathLength += separator;
    if (h->pathLength >= kTextSize) {
        h->path[0] = 0;
        return;
    }
    if (separator) h->path[folder] = '\\';
    if (name > 0) memcpy(h->path + folder + separator, seen.name, (size_t)name);
    h->path[h->pathLength] = 0;
}

// The CRC of the header's first `size` bytes, its CRC field counted as
// zero: the bytes themselves are only read.
bool HeaderCrcMatches(const uint8_t* header, int32_t size, int32_t fieldAt) {
    static const uint8_t kZero[2] = {0, 0};
    uint16_t crc = Crc16Update(0, header, (size_t)fieldAt);
    crc = Crc16Update(crc, kZero, 2);
    crc = Crc16Update(crc, header + fieldAt + 2, (size_t)(size - fieldAt - 2));
    return crc == Get16(header + fieldAt);
}

// The method id: one of the nine, a folder entry's (counted as stored: it
// carries no data), or another of the form "-l??-"; anything else is no
// header.
bool TakeMethod(const uint8_t* id, CLzhHeader* h) {
    memcpy(h->methodId, id, kMethodSize);
    h->methodId[kMethodSize] = 0;
    for (int32_t i = 0; i < 9; ++i)
        if (memcmp(id, g_methodIds[i], kMethodSize) == 0) {
            h->method = i;
            return true;
        }
    if (memcmp(id, g_folderMethodId, kMethodSize) == 0) {
        h->isFolder = true;
        h->method = METHOD_LH0;
        return true;
    }
    if (id[0] != '-' || id[1] != 'l' || id[4] != '-') return false;
    for (int32_t i = 2; i <= 3; ++i)
        if (id[i] <= ' ' || id[i] >= 0x7F) return false;
    h->method = -1;
    return true;
}

// The records of a level-2 or level-3 header, from the size field at
// `cursor`: each is a type byte, data, and the `width`-byte size of the
// next record (0 ends the chain), and each must end inside the header.
bool ReadRecords(const uint8_t* b, int32_t headerSize, int32_t cursor, int32_t width,
                 CRecords* seen) {
    const uint32_t smallest = width == 2 ? kMinRecord : kMinLevel3Record;
    // Invariant: cursor + width <= headerSize, so the size field is inside.
    for (;;) {
        const uint32_t size = width == 2 ? Get16(b + cursor) : GetU32(b + cursor);
        if (size == 0) return true;
        if (size < smallest || size > (uint32_t)(headerSize - cursor - width)) return false;
        if (!TakeRecord(b, cursor + width, (int32_t)size - width, seen)) return false;
        cursor += (int32_t)size;
    }
}

// What a level's reader found of the header's own checks.
enum Checks { CHECKS_PASSED, CHECKS_FAILED, CHECKS_MISSING };

Checks CrcChecks(const uint8_t* b, int32_t size, const CRecords& seen) {
    if (seen.crcFieldAt < 0) return CHECKS_PASSED;
    return HeaderCrcMatches(b, size, seen.crcFieldAt) ? CHECKS_PASSED : CHECKS_FAILED;
}

// What levels 2 and 3 share past their sizes: the time in seconds since
// 1970 UTC, the data CRC, and the records from the size field at
// `firstRecordAt` (`width` bytes each). Level 2 must carry a header CRC;
// level 3 may.
HeaderRead ReadLevel23(const uint8_t* b, CLzhHeader* h, int32_t firstRecordAt, int32_t width,
                       Checks* checks) {
    h->time = (int32_t)GetU32(b + kTimeAt);
    h->crc = Get16(b + kLevel2DataCrcAt);
    h->hasCrc = true;
    CRecords seen;
    if (!ReadRecords(b, h->headerSize, firstRecordAt, width, &seen)) return HEADER_NONE;
    TakeName(seen, h);
    TakePath(seen, h);
    h->crcFieldAt = seen.crcFieldAt;
    const bool missing = seen.crcFieldAt < 0 && h->level == 2;
    *checks = missing ? CHECKS_MISSING : CrcChecks(b, h->headerSize, seen);
    return HEADER_READ;
}

// Level 2. Records follow the first size field at offset 24: each is a
// type byte, data, and the 16-bit size of the next record (0 ends the
// chain). Every record must end inside the header, and a header-CRC record
// must be there.
HeaderRead ReadLevel2(const uint8_t* b, int32_t available, CLzhHeader* h, Checks* checks) {
    h->headerSize = Get16(b);
    if (h->headerSize < kLevel2MinimumSize || available < h->headerSize) return HEADER_NONE;
    return ReadLevel23(b, h, kLevel2FirstRecordAt, 2, checks);
}

// Levels 0 and 1: a base header of byte 0 + 2 bytes under an 8-bit sum,
// the name inside it. Level 1 records start at the end of the base
// header; their sizes count in the packed size, so each is moved from
// there to the header size.
HeaderRead ReadLevel01(const uint8_t* b, int32_t available, CLzhHeader* h, Checks* checks) {
    h->headerSize = b[0] + 2;
    if (available < h->headerSize) return HEADER_NONE;
    const bool summed = CLzhExtractor::HeaderSum(b + 2, b[0]) == b[kHeaderSumAt];
    const uint16_t dosTime = Get16(b + kTimeAt);
    const uint16_t dosDate = Get16(b + kDosDateAt);
    h->time = TimeFromLocalFields(1980 + (dosDate >> 9), (dosDate >> 5) & 15, dosDate & 31,
                                  dosTime >> 11, (dosTime >> 5) & 63, 2 * (dosTime & 31));
    const int32_t nameLength = b[kNameLengthAt];
    if (kNameAt + nameLength > h->headerSize) return HEADER_NONE;
    CRecords seen;
    seen.name = b + kNameAt;
    seen.nameLength = nameLength;
    const int32_t beyondName = h->headerSize - nameLength;
    if (beyondName >= kWithDataCrc) {
        h->hasCrc = true;
        h->crc = Get16(b + kNameAt + nameLength);
    }
    if (b[kLevelAt] == 1 && beyondName >= kWithDataCrc) {
        if (beyondName < kWithRecords) return HEADER_NONE;
        for (;;) {
            const int32_t size = Get16(b + h->headerSize - 2);
            if (size == 0) break;
            if (size < kMinRecord || available - h->headerSize < size) return HEADER_NONE;
            if (!TakeRecord(b, h->headerSize, size - (kMinRecord - 1), &seen)) return HEADER_NONE;
            h->headerSize += size;
            h->packedSize -= size;
        }
        // Records that claim more than the member holds.
        if (h->packedSize < 0) return HEADER_NONE;
    }
    TakeName(seen, h);
    TakePath(seen, h);
    h->crcFieldAt = seen.crcFieldAt;
    *checks = summed ? CrcChecks(b, h->headerSize, seen) : CHECKS_FAILED;
    return HEADER_READ;
}

// Level 3 is level 2 with 4-byte sizes: offset 0 holds 4 (their width),
// 24 the size of the whole header, 28 the size of the first record; each
// record is a type byte, data and the 4-byte size of the next one.
HeaderRead ReadLevel3(const uint8_t* b, int32_t available, CLzhHeader* h, Checks* checks) {
    if (Get16(b) != 4) return HEADER_NONE;
    const uint32_t headerSize = GetU32(b + kLevel3HeaderSizeAt);
    if (headerSize < (uint32_t)kLevel3MinimumSize || headerSize > (uint32_t)available)
        return HEADER_NONE;
    h->headerSize = (int32_t)headerSize;
    return ReadLevel23(b, h, kLevel3FirstRecordAt, 4, checks);
}

// The first fault that keeps the engine from the member, in HeaderFault's
// order. Sizes are judged as stored.
int32_t FaultOf(const CLzhHeader& h, Checks checks, int64_t storedPacked) {
    if (checks == CHECKS_FAILED) return HEADER_DAMAGED;
    if (h.level == 3) return HEADER_LEVEL_3;
    if (h.method < 0) return HEADER_METHOD;
    if (storedPacked > INT32_MAX || h.originalSize > INT32_MAX) return HEADER_LARGE;
    if (h.nameLength > kTextSize - 1) return HEADER_LONG_NAME;
    if (checks == CHECKS_MISSING) return HEADER_NO_CRC;
    return HEADER_SOUND;
}

void Clear(CLzhHeader* h) {
    memset(h, 0, sizeof *h);
    h->crcFieldAt = -1;
}

}  // namespace

// The layout is in lzh_format.h.
HeaderRead ReadLzhHeader(const uint8_t* b, int32_t available, CLzhHeader* h) {
    Clear(h);
    if (available < kBaseHeaderSize || b[0] == 0) return HEADER_END;
    if (!TakeMethod(b + kMethodAt, h)) return HEADER_NONE;
    h->packedSize = GetU32(b + kPackedSizeAt);
    h->originalSize = GetU32(b + kOriginalSizeAt);
    const int64_t storedPacked = h->packedSize;
    h->level = b[kLevelAt];
    Checks checks = CHECKS_PASSED;
    HeaderRead read = HEADER_NONE;
    if (h->level <= 1)
        read = ReadLevel01(b, available, h, &checks);
    else if (h->level == 2)
        read = ReadLevel2(b, available, h, &checks);
    else if (h->level == 3)
        read = ReadLevel3(b, available, h, &checks);
    if (read != HEADER_READ) return read;
    // A folder entry with data is no folder entry.
    if (h->isFolder && (h->packedSize != 0 || h->originalSize != 0)) return HEADER_NONE;
    h->fault = FaultOf(*h, checks, storedPacked);
    return HEADER_READ;
}

// ---- The driver's operations on headers ----

// Folds the bytes, in order, into m_crc (crc16.h).
void CLzhExtractor::UpdateCrc(const uint8_t* bytes, int32_t count) {
    if (count > 0) m_crc = Crc16Update(m_crc, bytes, (size_t)count);
}

uint8_t CLzhExtractor::HeaderSum(const uint8_t* bytes, int32_t count) {
    uint8_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum = (uint8_t)(sum + bytes[i]);
    return sum;
}

// Separators are single-byte '\', '/', ':' and 0xFF; a 0x5C that is the
// trail byte of a double-byte character is part of that character.
const char* CLzhExtractor::StripPath(const char* name) {
    const char* tail = name;
    for (int i = 0; name[i] != 0;) {
        const bool separator = IsSeparatorAt(name, i);
        i += CharLength(name, i);
        if (separator) tail = name + i;
    }
    return tail;
}
// Levels are what lies between separators, each walked as whole
// characters, so a trail byte 0x5C never splits one.
bool CLzhExtractor::SafePath(const char* stored, char* out, int32_t size, uint32_t* dropped) {
    *dropped = 0;
    if (size < 1) return false;
    int i = 0;
    const char letter = (char)(stored[0] | 0x20);
    if (letter >= 'a' && letter <= 'z' && stored[1] == ':') {
        *dropped |= PATH_DROPPED_DRIVE;
        i = 2;
    }
    if (IsSeparatorAt(stored, i)) *dropped |= PATH_DROPPED_ROOT;
    int32_t length = 0;
    while (stored[i] != 0) {
        if (IsSeparatorAt(stored, i)) {
            ++i;
            continue;
        }
        const int begin = i;
        while (stored[i] != 0 && !IsSeparatorAt(stored, i)) i += CharLength(stored, i);
        const int32_t level = i - begin;
        if (level == 1 && stored[begin] == '.') continue;
        if (level == 2 && stored[begin] == '.' && stored[begin + 1] == '.') {
            *dropped |= PATH_DROPPED_UP;
            continue;
        }
        const int32_t separator = length > 0 ? 1 : 0;
        if (length + separator + level >= size) return false;
        if (separator) out[length++] = '\\';
        memcpy(out + length, stored + begin, (size_t)level);
        length += level;
    }
    out[length] = 0;
    return true;
}

// The reader, then the run's fields from what it read. A header the run
// cannot take (a fault, or a folder entry in the installer's run) is
// refused with the fields cleared. The CRC field reads zero afterwards,
// as a check that zeroes it in place would leave it.
bool CLzhExtractor::ParseHeader(uint8_t* header, int32_t available) {
    CLzhHeader h;
    const HeaderRead read = ReadLzhHeader(header, available, &h);
    if (read == HEADER_READ && h.crcFieldAt >= 0) {
        header[h.crcFieldAt] = 0;
        header[h.crcFieldAt + 1] = 0;
    }
    const bool taken = read == HEADER_END || (read == HEADER_READ && Takes(h));
    if (!taken || read == HEADER_END) Clear(&h);
    TakeHeader(h);
    return taken;
}

// A run takes a sound header, and a folder entry only when it keeps or
// passes over folders.
bool CLzhExtractor::Takes(const CLzhHeader& h) const {
    return h.fault == HEADER_SOUND && (!h.isFolder || m_folderMode != FOLDERS_NONE);
}

// The run's current member from a header it takes (sizes that fit), or
// from a cleared one: the end of the archive.
void CLzhExtractor::TakeHeader(const CLzhHeader& h) {
    m_headerSize = h.headerSize;
    m_method = h.method;
    m_packedSize = (int32_t)h.packedSize;
    m_originalSize = (int32_t)h.originalSize;
    m_time = h.time;
    memcpy(m_name, h.name, sizeof m_name);
    memcpy(m_path, h.path, sizeof m_path);
    m_pathLength = h.pathLength;
    m_isFolder = h.isFolder;
    m_level = h.level;
    m_noCrc = !h.hasCrc;
    m_expectedCrc = h.crc;
}
