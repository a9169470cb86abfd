/*
 * Builds LZH archive bytes for tests. The Member helpers fill in members, and the LevelNHeader
 * functions lay out a header at levels 0 to 3, patching in sizes, sums and CRCs after the fields
 * they cover. Archive joins members behind a single end byte, and the rest are bit, file and
 * folder helpers.
 */
#include "tests/support/lzh_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>
#include <dirent.h>
#include <sys/stat.h>

namespace lzhtest {

// Computes a bitwise CRC-16 with the reflected polynomial 0xA001; passing a previous result as crc
// continues the CRC over more bytes.
uint16_t Crc16(const uint8_t* data, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

void Put16(Bytes& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Set16(Bytes& out, size_t at, uint32_t v) {
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
}

namespace {

// A negative field means the value is taken from the data itself, so header and data disagree only
// when a test sets the field.
uint32_t Packed(const Member& m) {
    return (uint32_t)(m.packedSize >= 0 ? m.packedSize : (int64_t)m.data.size());
}
uint32_t Original(const Member& m) {
    return (uint32_t)(m.originalSize >= 0 ? m.originalSize : (int64_t)m.data.size());
}
uint16_t DataCrc(const Member& m) {
    return (uint16_t)(m.crc >= 0 ? m.crc : Crc16(m.data));
}

void PutMethodAndSizes(Bytes& h, const Member& m, uint32_t packed) {
    // The header has room for exactly five method bytes, so any other length throws.
    if (m.method.size() != 5) throw std::invalid_argument("method id has 5 bytes");
    h.insert(h.end(), m.method.begin(), m.method.end());
    Put32(h, packed);
    Put32(h, Original(m));
}

void AppendRecord(Bytes& h, uint8_t type, const Bytes& data) {
    // The record is preceded by its size field, already in h.
    Set16(h, h.size() - 2, (uint32_t)(data.size() + 3));
    h.push_back(type);
    h.insert(h.end(), data.begin(), data.end());
    Put16(h, 0);
}

// Levels 0 and 1 begin alike: the size byte and the header sum (both left
// 0 for the caller), method, sizes, DOS time, attribute, level, the name
// with its length byte, and the data CRC.
Bytes DosBaseHeader(const Member& m, int level, uint32_t packed) {
    Bytes h;
    h.push_back(0);
    h.push_back(0);
    PutMethodAndSizes(h, m, packed);
    Put16(h, m.dosTime);
    Put16(h, m.dosDate);
    h.push_back(0x20);
    h.push_back((uint8_t)level);
    h.push_back((uint8_t)m.name.size());
    h.insert(h.end(), m.name.begin(), m.name.end());
    Put16(h, DataCrc(m));
    return h;
}

// Sets the size byte to `end` - 2 and the sum to that of bytes 2..end.
void SetDosSizeAndSum(Bytes& h, size_t end) {
    // The size byte leaves out the size and sum bytes themselves, and the sum wraps modulo 256.
    h[0] = (uint8_t)(end - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < end; ++i) sum = (uint8_t)(sum + h[i]);
    h[1] = sum;
}

}  // namespace

Member Stored(const std::string& name, Bytes data) {
    Member m;
    m.name = name;
    m.data = std::move(data);
    return m;
}

Member Lh5(const std::string& name, Bytes packed, const Bytes& plain) {
    Member m;
    m.name = name;
    m.method = "-lh5-";
    m.data = std::move(packed);
    // The original size and CRC come from the plain bytes while the data stays packed, so the
    // header describes what decoding must produce.
    m.originalSize = (int64_t)plain.size();
    m.crc = Crc16(plain);
    return m;
}

Member LhdFolder(const std::string& folder) {
    Member m = Stored("", {});
    m.method = "-lhd-";
    // The folder goes in a type-2 record with 0xFF appended after its bytes; the name is empty and
    // there is no data.
    Bytes record(folder.begin(), folder.end());
    record.push_back(0xFF);
    m.extra = {Record{2, record}};
    return m;
}

Bytes Level2Header(const Member& m) {
    Bytes h;
    Put16(h, 0);  // header size, set below
    PutMethodAndSizes(h, m, Packed(m));
    Put32(h, m.time);
    h.push_back(0x20);
    h.push_back(2);
    Put16(h, DataCrc(m));
    h.push_back('w');
    Put16(h, 0);
    AppendRecord(h, 1, Bytes(m.name.begin(), m.name.end()));
    for (const Record& r : m.extra) AppendRecord(h, r.type, r.data);
    // A final type-0 record holds the two-byte header CRC, which stays zero while the CRC is
    // taken; its data ends 4 bytes before the end, ahead of the closing zero size.
    AppendRecord(h, 0, Bytes{0, 0});
    size_t crcAt = h.size() - 4;
    // The size goes in before the CRC because the CRC covers the whole header, size field
    // included.
    Set16(h, 0, (uint32_t)h.size());
    Set16(h, crcAt, Crc16(h));
    return h;
}

Bytes Level0Header(const Member& m) {
    Bytes h = DosBaseHeader(m, 0, Packed(m));
    SetDosSizeAndSum(h, h.size());
    return h;
}

Bytes Level1Header(const Member& m, bool withHeaderCrc) {
    std::vector<Record> records = m.extra;
    if (withHeaderCrc) records.push_back({0, Bytes{0, 0}});
    uint32_t recordBytes = 0;
    for (const Record& r : records) recordBytes += (uint32_t)r.data.size() + 3;

    // At level 1 the packed size also counts the extension records, 3 bytes each plus their data:
    // a header CRC record adds 5.
    Bytes h = DosBaseHeader(m, 1, Packed(m) + recordBytes);
    h.push_back('w');
    Put16(h, 0);  // size of the first record
    const size_t base = h.size();
    size_t crcAt = 0;
    for (const Record& r : records) {
        if (r.type == 0) crcAt = h.size() + 1;
        AppendRecord(h, r.type, r.data);
    }
    // The sum covers the base header, whose last field is the first
    // record's size; the header CRC covers everything.
    SetDosSizeAndSum(h, base);
    // The CRC is taken last because it covers the size byte and the sum written just before.
    if (withHeaderCrc) Set16(h, crcAt, Crc16(h));
    return h;
}

Bytes Level3Header(const Member& m) {
    Bytes h;
    Put16(h, 4);
    h.insert(h.end(), m.method.begin(), m.method.end());
    // Sizes and CRC come from the data as stored, not from the member's fields, and extra records
    // are not written.
    Put32(h, (uint32_t)m.data.size());
    Put32(h, (uint32_t)m.data.size());
    Put32(h, m.time);
    h.push_back(0x20);
    h.push_back(3);
    Put16(h, Crc16(m.data));
    h.push_back('U');
    Put32(h, 0);  // header size, set below
    Put32(h, (uint32_t)(1 + m.name.size() + 4));
    h.push_back(1);
    h.insert(h.end(), m.name.begin(), m.name.end());
    Put32(h, 1 + 2 + 4);
    h.push_back(0);
    const size_t crcAt = h.size();
    Put16(h, 0);
    Put32(h, 0);
    // Offset 24 is the 32-bit header size after 'U'; only its low two bytes are set, before the
    // CRC that covers them.
    Set16(h, 24, (uint32_t)h.size());
    Set16(h, crcAt, Crc16(h));
    return h;
}

Bytes MemberBytes(const Member& m, int level) {
    Bytes out = level == 0   ? Level0Header(m)
                : level == 1 ? Level1Header(m)
                : level == 2 ? Level2Header(m)
                             : Level3Header(m);
    out.insert(out.end(), m.data.begin(), m.data.end());
    return out;
}

Bytes Archive(const std::vector<Member>& members, int level) {
    Bytes out;
    for (const Member& m : members) {
        Bytes b = MemberBytes(m, level);
        out.insert(out.end(), b.begin(), b.end());
    }
    out.push_back(0);
    return out;
}

void BitWriter::Put(uint32_t value, int bits) {
    // Writes the low `bits` bits of value, highest first; every eighth bit flushes a byte.
    for (int i = bits - 1; i >= 0; --i) {
        m_acc = (m_acc << 1) | ((value >> i) & 1);
        if (++m_count == 8) {
            m_bytes.push_back((uint8_t)m_acc);
            m_acc = 0;
            m_count = 0;
        }
    }
}

Bytes BitWriter::Finish() {
    Bytes out = m_bytes;
    // Pads the last partial byte with zero bits on the right and leaves the writer itself
    // unchanged.
    if (m_count > 0) out.push_back((uint8_t)(m_acc << (8 - m_count)));
    return out;
}

std::string MakeTempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lzhtest.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::string(buf.data());
}

TempDir::~TempDir() {
    // A test that made a folder unreadable still has its tree removed: the
    // error is ignored, a destructor has no one to tell.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    if (!f) throw std::runtime_error("cannot write " + path);
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as no bytes.
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    // A folder that cannot be opened lists as empty. Names beginning with a dot, . and .. among
    // them, are skipped.
    while (struct dirent* entry = d ? readdir(d) : nullptr)
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : ListFolder(folder)) {
        struct stat st;
        // Folders are found through stat, so links are followed. Each folder gets a trailing slash
        // and is followed by its contents with the folder as prefix, as in a/ then a/b.
        if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            found.push_back(name + "/");
            for (const std::string& inner : ListTree(folder + "/" + name))
                found.push_back(name + "/" + inner);
        } else {
            found.push_back(name);
        }
    }
    return found;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = (uint8_t)rng();
    return out;
}

}  // namespace lzhtest
