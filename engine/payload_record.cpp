// The payload record of an installer, read through the PE file's resource
// table, and the sliced CRC-32 check of the archive against it.
#include "engine/payload_record.h"

#include <cstring>

#include "engine/crc32.h"

namespace {

const uint32_t kRecordType = 10;  // RT_RCDATA
const uint32_t kRecordId = 302;
const uint32_t kArchiveId = 301;
const char kArchiveType[] = "ARCHIVES";
const int32_t kRecordSize = 12;
const char kRecordForm[4] = {'L', 'Z', 'R', '1'};
// The PE format's own limit; the table of that many takes 3,840 bytes.
const int kMaxSections = 96;

uint32_t Get16(const uint8_t* p) { return (uint32_t)(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Moves to `offset` by a relative move from wherever the file stands.
bool Seek(HANDLE file, uint32_t offset) {
    const DWORD here = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (here == INVALID_SET_FILE_POINTER) return false;
    const int64_t move = (int64_t)offset - (int64_t)here;
    if (move == 0) return true;
    if (move < INT32_MIN || move > INT32_MAX) return false;
    return SetFilePointer(file, (LONG)move, nullptr, FILE_CURRENT) != INVALID_SET_FILE_POINTER;
}

// Exactly `size` bytes at `offset`; false on a failing or short read.
bool ReadAt(HANDLE file, uint32_t offset, void* buffer, uint32_t size) {
    DWORD got = 0;
    return Seek(file, offset) && ReadFile(file, buffer, size, &got, nullptr) && got == size;
}

// The resource tree of a PE file (PE32 or PE32+), walked by reads of a few
// bytes each. Layout, all little-endian:
//   file offset 0x3C: u32 offset of "PE\0\0", then the 20-byte COFF header
//   (u16 section count at +6, u16 optional header size at +20), then the
//   optional header (u16 magic 0x10B or 0x20B; the data directories, 8
//   bytes each, from +96 or +112, their count just before them; number 2
//   is the resource table's RVA and size), then 40-byte section headers
//   (u32 virtual size +8, RVA +12, raw size +16, raw offset +20).
//   Resource directory: 16 bytes (u16 named entries +12, u16 numbered
//   entries +14), then 8-byte entries, named first: u32 name (high bit: an
//   offset to a u16-counted UTF-16 name, else the number), u32 target
//   (high bit: an offset to the next directory, else to a 16-byte data
//   entry: u32 RVA, u32 size). Offsets are from the table's start; the
//   levels are type, id, language.
class CResourceTable {
public:
    explicit CResourceTable(HANDLE file) : m_file(file), m_sections(0), m_root(0) {}

    // False when the file is no PE image with a resource table.
    bool Open();
    // The data of the first language of resource `id` of a type given by
    // number (typeName null) or by name; false when there is none.
    bool Find(uint32_t typeId, const char* typeName, uint32_t id, uint32_t* offset,
              uint32_t* size) const;

private:
    bool RvaToOffset(uint32_t rva, uint32_t size, uint32_t* offset) const;
    bool Entry(uint32_t directory, uint32_t id, const char* name, uint32_t* target) const;
    bool NameIs(uint32_t at, const char* name) const;

    HANDLE m_file;
    int m_sections;
    uint32_t m_section[kMaxSections][4];  // RVA, virtual size, raw offset, raw size
    uint32_t m_root;                     // file offset of the resource table
};

bool CResourceTable::Open() {
    uint8_t dos[64], nt[24], optional[240];
    if (!ReadAt(m_file, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint32_t pe = Get32(dos + 0x3C);
    if (!ReadAt(m_file, pe, nt, sizeof nt) || memcmp(nt, "PE\0\0", 4) != 0) return false;
    const uint32_t sections = Get16(nt + 6), optionalSize = Get16(nt + 20);
    if (sections > kMaxSections || optionalSize > sizeof optional || optionalSize < 2 ||
        !ReadAt(m_file, pe + 24, optional, optionalSize))
        return false;
    const uint32_t magic = Get16(optional);
    const uint32_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
    // The resource table is data directory 2, of 8 bytes each.
    if (directories == 0 || directories + 3 * 8 > optionalSize ||
        Get32(optional + directories - 4) < 3)
        return false;
    const uint32_t resourceRva = Get32(optional + directories + 2 * 8);
    uint8_t table[kMaxSections * 40];
    if (resourceRva == 0 || !ReadAt(m_file, pe + 24 + optionalSize, table, sections * 40))
        return false;
    m_sections = (int)sections;
    for (int i = 0; i < m_sections; ++i) {
        const uint8_t* s = table + 40 * i;
        m_section[i][0] = Get32(s + 12);
        m_section[i][1] = Get32(s + 8);
        m_section[i][2] = Get32(s + 20);
        m_section[i][3] = Get32(s + 16);
    }
    return RvaToOffset(resourceRva, 16, &m_root);
}

// Only bytes the file holds count: a section's raw part.
bool CResourceTable::RvaToOffset(uint32_t rva, uint32_t size, uint32_t* offset) const {
    for (int i = 0; i < m_sections; ++i) {
        const uint32_t* s = m_section[i];
        if (rva < s[0]) continue;
        const uint64_t within = (uint64_t)rva - s[0];
        if (within + size > s[3]) continue;
        const uint64_t at = (uint64_t)s[2] + within;
        if (at + size > (uint64_t)INT32_MAX) return false;
        *offset = (uint32_t)at;
        return true;
    }
    return false;
}

// A named entry's name equals `name` (ASCII), compared as the system
// compares resource names: without regard to the case of A-Z.
bool CResourceTable::NameIs(uint32_t at, const char* name) const {
    const uint32_t length = (uint32_t)strlen(name);
    uint8_t text[2 + 2 * 16];
    if (length > 16 || !ReadAt(m_file, at, text, 2 + 2 * length) || Get16(text) != length)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = Get16(text + 2 + 2 * i);
        if (c >= 'a' && c <= 'z') c -= 32;
        if (c != (uint8_t)name[i]) return false;
    }
    return true;
}

// The target of a directory's entry for a number, or for a name when
// `name` is given; with neither (id 0, no name), its first entry.
bool CResourceTable::Entry(uint32_t directory, uint32_t id, const char* name,
                           uint32_t* target) const {
    uint8_t header[16];
    if (directory > (uint32_t)INT32_MAX - m_root ||
        !ReadAt(m_file, m_root + directory, header, sizeof header))
        return false;
    const uint32_t named = Get16(header + 12), numbered = Get16(header + 14);
    const bool any = name == nullptr && id == 0;
    for (uint32_t i = 0; i < named + numbered; ++i) {
        uint8_t entry[8];
        if (!ReadAt(m_file, m_root + directory + 16 + 8 * i, entry, sizeof entry)) return false;
        const uint32_t key = Get32(entry);
        const bool isNamed = (key & 0x80000000u) != 0;
        const bool match = any || (name != nullptr
                                       ? isNamed && NameIs(m_root + (key & 0x7FFFFFFFu), name)
                                       : !isNamed && key == id);
        if (match) {
            *target = Get32(entry + 4);
            return true;
        }
    }
    return false;
}

bool CResourceTable::Find(uint32_t typeId, const char* typeName, uint32_t id, uint32_t* offset,
                          uint32_t* size) const {
    const uint32_t kDirectory = 0x80000000u;
    uint32_t type = 0, item = 0, language = 0;
    if (!Entry(0, typeId, typeName, &type) || !(type & kDirectory) ||
        !Entry(type & ~kDirectory, id, nullptr, &item))
        return false;
    // An id with a data entry of its own has no language level.
    language = item;
    if ((item & kDirectory) && !Entry(item & ~kDirectory, 0, nullptr, &language)) return false;
    uint8_t data[8];
    if ((language & kDirectory) || language > (uint32_t)INT32_MAX - m_root ||
        !ReadAt(m_file, m_root + language, data, sizeof data))
        return false;
    *size = Get32(data + 4);
    return RvaToOffset(Get32(data), *size, offset);
}

}  // namespace

PayloadRecordLookup ReadPayloadRecord(HANDLE file, CPayloadRecord* record) {
    CResourceTable resources(file);
    uint32_t at = 0, size = 0;
    if (!resources.Open() || !resources.Find(kRecordType, nullptr, kRecordId, &at, &size))
        return PAYLOAD_RECORD_NONE;
    uint8_t bytes[kRecordSize];
    uint32_t start = 0, length = 0;
    if (size != kRecordSize || !ReadAt(file, at, bytes, kRecordSize) ||
        memcmp(bytes, kRecordForm, sizeof kRecordForm) != 0 ||
        !resources.Find(0, kArchiveType, kArchiveId, &start, &length) || length != Get32(bytes + 4))
        return PAYLOAD_RECORD_DAMAGED;
    record->start = (int32_t)start;
    record->length = (int32_t)length;
    record->crc = Get32(bytes + 8);
    return PAYLOAD_RECORD_FOUND;
}

PayloadRecordLookup ReadPayloadRecord(const char* path, CPayloadRecord* record) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return PAYLOAD_RECORD_NONE;
    const PayloadRecordLookup found = ReadPayloadRecord(file, record);
    CloseHandle(file);
    return found;
}

bool CPayloadCheck::Start(HANDLE file, const CPayloadRecord& record) {
    m_next = record.start;
    m_end = record.start + record.length;
    m_crc = 0;
    m_expected = record.crc;
    return Seek(file, (uint32_t)record.start);
}

CPayloadCheck::Result CPayloadCheck::Step(HANDLE file, uint8_t* buffer, int32_t size) {
    const int32_t n = m_end - m_next < size ? m_end - m_next : size;
    DWORD got = 0;
    if (n > 0) {
        if (!ReadFile(file, buffer, (DWORD)n, &got, nullptr)) return CHECK_READ_FAILED;
        m_crc = Crc32Update(m_crc, buffer, got);
        m_next += (int32_t)got;
        if ((int32_t)got < n) return CHECK_CUT;
    }
    if (m_next < m_end) return CHECK_MORE;
    return m_crc == m_expected ? CHECK_MATCH : CHECK_MISMATCH;
}
