// Member headers of levels 0, 1 and 2, the CRC-16 and the header sum.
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

namespace {

uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

int32_t Get32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 |
                     (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

}  // namespace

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
        int n = CharLength(name, i);
        unsigned char c = (unsigned char)name[i];
        i += n;
        if (n == 1 && (c == '\\' || c == '/' || c == ':' || c == 0xFF)) tail = name + i;
    }
    return tail;
}

// A name ends at its first NUL; only the part after the last separator is
// kept. A name that does not fit m_name makes the header invalid.
bool CLzhExtractor::TakeName(const uint8_t* bytes, int32_t count) {
    int32_t len = 0;
    while (len < count && bytes[len] != 0) ++len;
    if (len > kTextSize - 1) return false;
    memcpy(m_name, bytes, (size_t)len);
    m_name[len] = 0;
    const char* tail = StripPath(m_name);
    memmove(m_name, tail, strlen(tail) + 1);
    return true;
}

// A record's type byte and data (`length` bytes, at least the type): the
// header CRC's field is noted, a file name taken, other records passed over.
bool CLzhExtractor::TakeRecord(uint8_t* record, int32_t length, uint8_t** crcField) {
    if (record[0] == RECORD_HEADER_CRC) {
        if (length < kCrcRecordLength) return false;
        *crcField = record + 1;
        return true;
    }
    if (record[0] == RECORD_FILE_NAME) return TakeName(record + 1, length - 1);
    return true;
}

// The CRC of the whole header, computed with the CRC field set to zero.
bool CLzhExtractor::CheckHeaderCrc(uint8_t* header, uint8_t* crcField) {
    uint16_t stored = Get16(crcField);
    crcField[0] = 0;
    crcField[1] = 0;
    m_crc = 0;
    UpdateCrc(header, m_headerSize);
    return m_crc == stored;
}

// The layout is in lzh_format.h.
bool CLzhExtractor::ParseHeader(uint8_t* header, int32_t available) {
    m_headerSize = 0;
    m_method = 0;
    m_packedSize = 0;
    m_originalSize = 0;
    memset(m_name, 0, sizeof m_name);
    m_noCrc = true;
    m_expectedCrc = 0;
    m_level = 0;

    if (available < kBaseHeaderSize || header[0] == 0) return true;  // end of archive

    int32_t method = -1;
    for (int32_t i = 0; i < 9 && method < 0; ++i)
        if (memcmp(header + kMethodAt, g_methodIds[i], kMethodSize) == 0) method = i;
    if (method < 0) return false;
    m_method = method;

    m_packedSize = Get32(header + kPackedSizeAt);
    m_originalSize = Get32(header + kOriginalSizeAt);
    // A negative packed size would move the member walk backwards without
    // end; neither size can be negative in a 32-bit archive.
    if (m_packedSize < 0 || m_originalSize < 0) return false;

    m_level = header[kLevelAt];
    switch (header[kLevelAt]) {
    case 0:
    case 1:
        return ParseLevel01(header, available);
    case 2:
        return ParseLevel2(header, available);
    default:
        return false;
    }
}

// Records follow the first size field at offset 24: each is a type byte,
// data, and the 16-bit size of the next record (0 ends the chain). Every
// record must end inside the header.
bool CLzhExtractor::ParseLevel2(uint8_t* header, int32_t available) {
    m_headerSize = Get16(header);
    if (m_headerSize < kLevel2MinimumSize || available < m_headerSize) return false;
    m_time = Get32(header + kTimeAt);
    m_expectedCrc = Get16(header + kLevel2DataCrcAt);
    m_noCrc = false;

    uint8_t* crcField = nullptr;
    // Invariant: cursor + 2 <= m_headerSize, so the size field is inside.
    for (int32_t cursor = kLevel2FirstRecordAt;;) {
        int32_t size = Get16(header + cursor);
        if (size == 0) break;
        if (size < kMinRecord || cursor + 2 + size > m_headerSize) return false;
        uint8_t* record = header + cursor + 2;
        if (!TakeRecord(record, size - (kMinRecord - 1), &crcField)) return false;
        cursor += size;
    }
    if (crcField == nullptr) return false;
    return CheckHeaderCrc(header, crcField);
}

// Level 1 records start at the end of the base header; their sizes count
// in the packed size, so each is moved from there to the header size.
bool CLzhExtractor::ParseLevel01(uint8_t* header, int32_t available) {
    m_headerSize = header[0] + 2;
    if (available < m_headerSize) return false;
    if (HeaderSum(header + 2, header[0]) != header[kHeaderSumAt]) return false;

    uint16_t dosTime = Get16(header + kTimeAt);
    uint16_t dosDate = Get16(header + kDosDateAt);
    m_time = TimeFromLocalFields(1980 + (dosDate >> 9), (dosDate >> 5) & 15,
                                 dosDate & 31, dosTime >> 11,
                                 (dosTime >> 5) & 63, 2 * (dosTime & 31));

    // The name must lie inside the base header.
    int32_t nameLength = header[kNameLengthAt];
    if (kNameAt + nameLength > m_headerSize) return false;
    if (!TakeName(header + kNameAt, nameLength)) return false;

    int32_t beyondName = m_headerSize - nameLength;
    if (beyondName >= kWithDataCrc) {
        m_noCrc = false;
        m_expectedCrc = Get16(header + kNameAt + nameLength);
    }
    if (header[kLevelAt] == 0 || beyondName < kWithDataCrc) return true;
    if (beyondName < kWithRecords) return false;

    uint8_t* crcField = nullptr;
    for (;;) {
        int32_t size = Get16(header + m_headerSize - 2);
        if (size == 0) break;
        if (size < kMinRecord || available - m_headerSize < size) return false;
        uint8_t* record = header + m_headerSize;
        if (!TakeRecord(record, size - (kMinRecord - 1), &crcField)) return false;
        m_headerSize += size;
        m_packedSize -= size;
    }
    // Records that claim more than the member holds.
    if (m_packedSize < 0) return false;
    if (crcField == nullptr) return true;
    return CheckHeaderCrc(header, crcField);
}

// ---- Headers this engine does not read, named for a tool's message ----

// Windows of kWindowSize bytes from `from` on; each tests the positions
// with kHeaderRead bytes after them, or, at the end of the file, every
// position with a base header after it, short of `end`.
bool CLzhExtractor::FindUnsupportedHeader(const char* archivePath, int32_t from, int32_t end,
                                          CUnsupportedHeader* found) {
    if (m_in.IsOpen() || from < 0 || !m_in.OpenRead(archivePath ? archivePath : ""))
        return false;
    bool hit = false;
    for (int32_t base = from; base < end;) {
        DWORD got = 0;
        if (SetFilePointer(m_in.m_handle, base, nullptr, FILE_BEGIN) ==
                INVALID_SET_FILE_POINTER ||
            !ReadFile(m_in.m_handle, m_window, kWindowSize, &got, nullptr))
            break;
        const int32_t avail = (int32_t)got;
        const bool last = avail < kWindowSize;
        int32_t stop = last ? avail - kBaseHeaderSize + 1 : avail - kHeaderRead + 1;
        if (stop > end - base) stop = end - base;
        for (int32_t i = 0; i < stop && !hit; ++i) {
            if (LooksLikeHeader(m_window + i) &&
                ParseUnsupported(m_window + i, avail - i, found)) {
                found->headerPos = base + i;
                hit = true;
            }
        }
        if (hit || last || base > INT32_MAX - kWindowSize) break;
        base += stop;
    }
    m_in.Close();
    return hit;
}

// A header that ParseHeader refuses for its method or its level alone: an
// unknown "-l??-" id at level 0, 1 or 2 that passes every other check of
// that level, or level 3 with its records in order and its header CRC, if
// it has one, right. The checks run on a copy: they zero the CRC field.
bool CLzhExtractor::ParseUnsupported(const uint8_t* at, int32_t available,
                                     CUnsupportedHeader* found) {
    if (available < kBaseHeaderSize || at[kMethodAt + 1] != 'l') return false;
    for (int32_t i = kMethodAt + 2; i <= kMethodAt + 3; ++i)
        if (at[i] <= ' ' || at[i] >= 0x7F) return false;
    uint8_t header[kHeaderRead];
    const int32_t n = available < kHeaderRead ? available : kHeaderRead;
    memcpy(header, at, (size_t)n);

    bool known = false;
    for (int32_t i = 0; i < 9; ++i)
        if (memcmp(header + kMethodAt, g_methodIds[i], kMethodSize) == 0) known = true;
    memset(m_name, 0, sizeof m_name);
    m_packedSize = Get32(header + kPackedSizeAt);
    m_originalSize = Get32(header + kOriginalSizeAt);
    if (m_packedSize < 0 || m_originalSize < 0) return false;
    bool valid = false;
    const uint8_t level = header[kLevelAt];
    if (level == 3)
        valid = ParseLevel3(header, n);
    else if (level <= 2 && !known)
        valid = level == 2 ? ParseLevel2(header, n) : ParseLevel01(header, n);
    if (!valid) return false;

    memcpy(found->method, header + kMethodAt, kMethodSize);
    found->method[kMethodSize] = 0;
    found->level = level;
    found->headerSize = m_headerSize;
    found->packedSize = m_packedSize;
    memcpy(found->name, m_name, sizeof found->name);
    return true;
}

// Level 3 is level 2 with 4-byte sizes: offset 0 holds 4 (their width),
// 24 the size of the whole header, 28 the size of the first record; each
// record is a type byte, data and the 4-byte size of the next one.
bool CLzhExtractor::ParseLevel3(uint8_t* header, int32_t available) {
    if (Get16(header) != 4) return false;
    m_headerSize = Get32(header + kLevel3HeaderSizeAt);
    if (m_headerSize < kLevel3MinimumSize || m_headerSize > available) return false;
    uint8_t* crcField = nullptr;
    // Invariant: cursor + 4 <= m_headerSize, so the size field is inside.
    for (int32_t cursor = kLevel3FirstRecordAt;;) {
        const int32_t size = Get32(header + cursor);
        if (size == 0) break;
        if (size < kMinLevel3Record || size > m_headerSize - cursor - 4) return false;
        uint8_t* record = header + cursor + 4;
        if (!TakeRecord(record, size - (kMinLevel3Record - 1), &crcField)) return false;
        cursor += size;
    }
    return crcField == nullptr || CheckHeaderCrc(header, crcField);
}
