// Member headers of levels 0, 1 and 2: their fields and records, the
// header CRC and the header sum (the CRC-16 itself is crc16.h's).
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

uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

uint32_t GetU32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int32_t Get32(const uint8_t* p) { return (int32_t)GetU32(p); }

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

}  // namespace

// The records of a header that say where the name and the path are.
struct CLzhExtractor::Records {
    uint8_t* crcField = nullptr;       // of the last header-CRC record
    const uint8_t* name = nullptr;     // the last name, as stored
    int32_t nameLength = 0;
    const uint8_t* folder = nullptr;   // the last folder record's text (type 2)
    int32_t folderLength = 0;
};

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

// A name ends at its first NUL; only the part after the last separator is
// kept. A name that does not fit m_name makes the header invalid, but for
// FindUnsupportedHeader, which notes its length and keeps its first bytes.
bool CLzhExtractor::TakeName(const uint8_t* bytes, int32_t count) {
    const int32_t len = TextLength(bytes, count);
    if (len > kTextSize - 1) {
        if (!m_probing) return false;
        m_longName = len;
        memcpy(m_name, bytes, kTextSize - 1);
        m_name[kTextSize - 1] = 0;
        return true;
    }
    m_longName = 0;
    memcpy(m_name, bytes, (size_t)len);
    m_name[len] = 0;
    const char* tail = StripPath(m_name);
    memmove(m_name, tail, strlen(tail) + 1);
    return true;
}

// The stored path for the tools: the folder record's text, then the name,
// with a backslash between them where the folder does not end in a
// separator. A path that does not fit m_path leaves it empty (its length
// says so); the installer needs only the name.
void CLzhExtractor::TakePath(const Records& seen) {
    const int32_t folder = TextLength(seen.folder, seen.folderLength);
    const int32_t name = TextLength(seen.name, seen.nameLength);
    m_path[0] = 0;
    m_pathLength = folder + name;
    if (folder >= kTextSize) return;
    if (folder > 0) memcpy(m_path, seen.folder, (size_t)folder);
    m_path[folder] = 0;
    const int32_t separator = *StripPath(m_path) != 0 ? 1 : 0;
    m_pathLength += separator;
    if (m_pathLength >= kTextSize) {
        m_path[0] = 0;
        return;
    }
    if (separator) m_path[folder] = '\\';
    if (name > 0) memcpy(m_path + folder + separator, seen.name, (size_t)name);
    m_path[m_pathLength] = 0;
}

// A record's type byte and data (`length` bytes, at least the type): the
// header CRC's field is noted, a file name taken, a folder noted, other
// records passed over.
bool CLzhExtractor::TakeRecord(uint8_t* record, int32_t length, Records* seen) {
    if (record[0] == RECORD_HEADER_CRC) {
        if (length < kCrcRecordLength) return false;
        seen->crcField = record + 1;
        return true;
    }
    if (record[0] == RECORD_FILE_NAME) {
        seen->name = record + 1;
        seen->nameLength = length - 1;
        return TakeName(record + 1, length - 1);
    }
    if (record[0] == RECORD_FOLDER) {
        seen->folder = record + 1;
        seen->folderLength = length - 1;
    }
    return true;
}

// The index of a method id in g_methodIds, or -1. A folder entry's id
// counts as stored (it carries no data) outside FOLDERS_NONE, with *folder
// set; the installer's archive has none, and to it the id is unknown.
int32_t CLzhExtractor::MethodIndex(const uint8_t* id, bool* folder) const {
    *folder = false;
    for (int32_t i = 0; i < 9; ++i)
        if (memcmp(id, g_methodIds[i], kMethodSize) == 0) return i;
    if (m_folderMode != FOLDERS_NONE && memcmp(id, g_folderMethodId, kMethodSize) == 0) {
        *folder = true;
        return METHOD_LH0;
    }
    return -1;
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
    m_path[0] = 0;
    m_pathLength = 0;
    m_isFolder = false;
    m_noCrc = true;
    m_expectedCrc = 0;
    m_level = 0;

    if (available < kBaseHeaderSize || header[0] == 0) return true;  // end of archive

    const int32_t method = MethodIndex(header + kMethodAt, &m_isFolder);
    if (method < 0) return false;
    m_method = method;

    m_packedSize = Get32(header + kPackedSizeAt);
    m_originalSize = Get32(header + kOriginalSizeAt);
    // A negative packed size would move the member walk backwards without
    // end; neither size can be negative in a 32-bit archive.
    if (m_packedSize < 0 || m_originalSize < 0) return false;

    m_level = header[kLevelAt];
    bool valid = false;
    switch (header[kLevelAt]) {
    case 0:
    case 1:
        valid = ParseLevel01(header, available);
        break;
    case 2:
        valid = ParseLevel2(header, available);
        break;
    default:
        return false;
    }
    // A folder entry with data is no folder entry.
    if (m_isFolder && (m_packedSize != 0 || m_originalSize != 0)) return false;
    return valid;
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

    Records seen;
    // Invariant: cursor + 2 <= m_headerSize, so the size field is inside.
    for (int32_t cursor = kLevel2FirstRecordAt;;) {
        int32_t size = Get16(header + cursor);
        if (size == 0) break;
        if (size < kMinRecord || cursor + 2 + size > m_headerSize) return false;
        uint8_t* record = header + cursor + 2;
        if (!TakeRecord(record, size - (kMinRecord - 1), &seen)) return false;
        cursor += size;
    }
    if (seen.crcField == nullptr) return false;
    TakePath(seen);
    return CheckHeaderCrc(header, seen.crcField);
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
    Records seen;
    seen.name = header + kNameAt;
    seen.nameLength = nameLength;

    int32_t beyondName = m_headerSize - nameLength;
    if (beyondName >= kWithDataCrc) {
        m_noCrc = false;
        m_expectedCrc = Get16(header + kNameAt + nameLength);
    }
    if (header[kLevelAt] == 0 || beyondName < kWithDataCrc) {
        TakePath(seen);
        return true;
    }
    if (beyondName < kWithRecords) return false;

    for (;;) {
        int32_t size = Get16(header + m_headerSize - 2);
        if (size == 0) break;
        if (size < kMinRecord || available - m_headerSize < size) return false;
        uint8_t* record = header + m_headerSize;
        if (!TakeRecord(record, size - (kMinRecord - 1), &seen)) return false;
        m_headerSize += size;
        m_packedSize -= size;
    }
    // Records that claim more than the member holds.
    if (m_packedSize < 0) return false;
    TakePath(seen);
    if (seen.crcField == nullptr) return true;
    return CheckHeaderCrc(header, seen.crcField);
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

// A header that ParseHeader refuses for its method, its level, the length
// of its name or its sizes alone: a "-l??-" id at level 0, 1 or 2 that
// passes every other check of that level, or level 3 with its records in
// order and its header CRC, if it has one, right. The checks run on a
// copy: they zero the CRC field.
bool CLzhExtractor::ParseUnsupported(const uint8_t* at, int32_t available,
                                     CUnsupportedHeader* found) {
    if (available < kBaseHeaderSize || at[kMethodAt + 1] != 'l') return false;
    for (int32_t i = kMethodAt + 2; i <= kMethodAt + 3; ++i)
        if (at[i] <= ' ' || at[i] >= 0x7F) return false;
    uint8_t header[kHeaderRead];
    const int32_t n = available < kHeaderRead ? available : kHeaderRead;
    memcpy(header, at, (size_t)n);

    bool folder = false;
    const bool known = MethodIndex(header + kMethodAt, &folder) >= 0;
    memset(m_name, 0, sizeof m_name);
    // Sizes of 2 GB or more are what is refused here; the levels' checks
    // run with sizes that fit (a level-1 header takes its records' sizes
    // off the packed size).
    const int64_t packed = GetU32(header + kPackedSizeAt);
    const int64_t original = GetU32(header + kOriginalSizeAt);
    const bool large = packed > INT32_MAX || original > INT32_MAX;
    m_packedSize = packed > INT32_MAX ? INT32_MAX : (int32_t)packed;
    m_originalSize = original > INT32_MAX ? INT32_MAX : (int32_t)original;
    m_probing = true;
    m_longName = 0;
    bool valid = false;
    const uint8_t level = header[kLevelAt];
    if (level == 3)
        valid = ParseLevel3(header, n);
    else if (level <= 2)
        valid = level == 2 ? ParseLevel2(header, n) : ParseLevel01(header, n);
    m_probing = false;
    if (!valid || (known && level <= 2 && !large && m_longName == 0)) return false;

    memcpy(found->method, header + kMethodAt, kMethodSize);
    found->method[kMethodSize] = 0;
    found->level = level;
    found->headerSize = m_headerSize;
    found->packedSize = packed - (level == 1 ? m_headerSize - (header[0] + 2) : 0);
    found->originalSize = original;
    found->nameLength = m_longName > 0 ? m_longName : (int32_t)strlen(m_name);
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
    Records seen;
    // Invariant: cursor + 4 <= m_headerSize, so the size field is inside.
    for (int32_t cursor = kLevel3FirstRecordAt;;) {
        const int32_t size = Get32(header + cursor);
        if (size == 0) break;
        if (size < kMinLevel3Record || size > m_headerSize - cursor - 4) return false;
        uint8_t* record = header + cursor + 4;
        if (!TakeRecord(record, size - (kMinLevel3Record - 1), &seen)) return false;
        cursor += size;
    }
    return seen.crcField == nullptr || CheckHeaderCrc(header, seen.crcField);
}
