/*
 * Loads a PE32 image from disk and indexes what the installer tests check: the section table,
 * imported module names, the time stamp fields it finds, the leaves of the resource tree and the
 * header checksum. Load drives the whole parse in a fixed order; Find, CheckSum and
 * ComputeCheckSum then work on the bytes and lists it filled. Read16 and Read32 refuse offsets
 * past the loaded bytes and RvaToOffset maps an RVA only through the section table; Load and its
 * helpers turn those refusals into an error text. ParseVersionInfo separately turns a version
 * resource's bytes into a tree of VersionNode.
 */
#include "tests/installer/pe_resources.h"

#include <fstream>
#include <iterator>

// Little-endian; the offset is widened to 64 bits so that an offset near 2^32 cannot wrap past the
// size test.
bool PeFile::Read16(uint32_t offset, uint16_t* value) const {
    if ((uint64_t)offset + 2 > m_bytes.size()) return false;
    *value = (uint16_t)(m_bytes[offset] | m_bytes[offset + 1] << 8);
    return true;
}

bool PeFile::Read32(uint32_t offset, uint32_t* value) const {
    if ((uint64_t)offset + 4 > m_bytes.size()) return false;
    *value = (uint32_t)m_bytes[offset] | (uint32_t)m_bytes[offset + 1] << 8 |
             (uint32_t)m_bytes[offset + 2] << 16 | (uint32_t)m_bytes[offset + 3] << 24;
    return true;
}

// Takes the first section whose raw data covers the RVA: with virtualAddress 0x2000, rawOffset
// 0x400 and rawSize 0x200, RVA 0x2010 maps to 0x410, while 0x2200 falls outside that section.
bool PeFile::RvaToOffset(uint32_t rva, uint32_t* offset) const {
    for (const Section& s : m_sections) {
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
            *offset = s.rawOffset + (rva - s.virtualAddress);
            return *offset < m_bytes.size();
        }
    }
    return false;
}

bool PeFile::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    uint32_t pe = 0, signature = 0;
    uint16_t machine = 0, sections = 0, optionalSize = 0, magic = 0;
    // The field at 0x3C gives the offset of the PE signature; 0x10B is the PE32 optional-header
    // magic, so PE32+ images are refused.
    if (!Read32(0x3C, &pe) || !Read32(pe, &signature) || signature != 0x4550 ||
        !Read16(pe + 4, &machine) || !Read16(pe + 6, &sections) ||
        !Read16(pe + 20, &optionalSize) || !Read16(pe + 24, &magic) || magic != 0x10B) {
        *error = "not a PE32 image";
        return false;
    }
    // The optional header follows the 4-byte signature and the 20-byte COFF header, and the
    // section table follows the optional header.
    uint32_t optional = pe + 24;
    uint32_t table = optional + optionalSize;
    uint32_t stamp = 0;
    // The checksum field lies 64 bytes into a PE32 optional header; the test below ensures it lies
    // within the file before CheckSum or ComputeCheckSum use it.
    m_checkSumOffset = optional + 64;
    if (!Read32(pe + 8, &stamp) || (uint64_t)m_checkSumOffset + 4 > m_bytes.size()) {
        *error = "optional header cut short";
        return false;
    }
    // The COFF stamp at pe+8 is the first time recorded; later entries follow the parse order:
    // imports, export, debug entries, load configuration, then resource directories.
    m_times.push_back({"COFF header", stamp});
    for (uint16_t i = 0; i < sections; ++i) {
        Section s;
        // Section headers are 40 bytes each; only the virtual size, virtual address, raw size and
        // raw offset are kept.
        uint32_t at = table + 40u * i;
        if (!Read32(at + 8, &s.virtualSize) || !Read32(at + 12, &s.virtualAddress) ||
            !Read32(at + 16, &s.rawSize) || !Read32(at + 20, &s.rawOffset)) {
            *error = "section table cut short";
            return false;
        }
        m_sections.push_back(s);
    }
    // Data directories of PE32 start 96 bytes into the optional header:
    // 1 = imports, 2 = resources.
    uint32_t importRva = 0, resourceRva = 0, base = 0;
    if (!Read32(optional + 96 + 8, &importRva) || !Read32(optional + 96 + 16, &resourceRva)) {
        *error = "no data directories";
        return false;
    }
    if (importRva != 0 && !ReadImports(importRva, error)) return false;
    if (!ReadTimeFields(optional, error)) return false;
    // An image without resources loads successfully with an empty resource list.
    if (resourceRva == 0) return true;
    if (!RvaToOffset(resourceRva, &base)) {
        *error = "resource directory outside the file";
        return false;
    }
    // Name and data-entry offsets throughout the tree are relative to the resource directory's
    // start, so base is passed down unchanged while dir moves.
    return WalkResources(base, base, 0, PeResource(), error);
}

bool PeFile::ReadImports(uint32_t rva, std::string* error) {
    uint32_t at = 0;
    if (!RvaToOffset(rva, &at)) {
        *error = "import directory outside the file";
        return false;
    }
    // Import descriptors are 20 bytes each; the list ends at the first one whose name RVA, at +12,
    // is zero.
    for (;; at += 20) {
        uint32_t nameRva = 0, nameAt = 0;
        if (!Read32(at + 12, &nameRva)) {
            *error = "import directory cut short";
            return false;
        }
        if (nameRva == 0) return true;
        if (!RvaToOffset(nameRva, &nameAt)) {
            *error = "import name outside the file";
            return false;
        }
        std::string name;
        while (nameAt < m_bytes.size() && m_bytes[nameAt] != 0) name += (char)m_bytes[nameAt++];
        m_imports.push_back(name);
        uint32_t stamp = 0;
        // This read cannot fail: the read at +12 in the same descriptor already succeeded.
        Read32(at + 4, &stamp);
        m_times.push_back({"import descriptor of " + name, stamp});
    }
}

// Data directories 0 (exports) and 10 (load configuration) have a time
// stamp 4 bytes in; directory 6 is a table of 28-byte debug entries, each
// with its own at the same place.
bool PeFile::ReadTimeFields(uint32_t optional, std::string* error) {
    const struct {
        int index;
        const char* name;
        uint32_t entrySize;  // 0: one structure
    } directories[] = {{0, "export directory", 0}, {6, "debug directory entry", 28},
                       {10, "load configuration", 0}};
    for (const auto& d : directories) {
        uint32_t rva = 0, size = 0, at = 0;
        // Directory entry i is 8 bytes at optional+96+8i, the RVA followed by the size.
        if (!Read32(optional + 96 + 8 * d.index, &rva) ||
            !Read32(optional + 100 + 8 * d.index, &size)) {
            *error = "no data directories";
            return false;
        }
        if (rva == 0) continue;
        if (!RvaToOffset(rva, &at)) {
            *error = std::string(d.name) + " outside the file";
            return false;
        }
        // The debug entry count comes from the directory size: 56 gives two entries, and 30 gives
        // one with the remainder ignored; a single structure counts once whatever its size.
        uint32_t count = d.entrySize == 0 ? 1 : size / d.entrySize;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t stamp = 0;
            if (!Read32(at + i * d.entrySize + 4, &stamp)) {
                *error = std::string(d.name) + " cut short";
                return false;
            }
            m_times.push_back({d.name, stamp});
        }
    }
    return true;
}

// Three levels: type, id, language. An entry's high bit marks a name (for
// the id) or a subdirectory (for the offset).
bool PeFile::WalkResources(uint32_t base, uint32_t dir, int level, PeResource partial,
                           std::string* error) {
    uint16_t named = 0, numbered = 0;
    uint32_t stamp = 0;
    if (!Read32(dir + 4, &stamp) || !Read16(dir + 12, &named) || !Read16(dir + 14, &numbered)) {
        *error = "resource directory cut short";
        return false;
    }
    // Each directory table's stamp sits at +4; its offset in the label tells the tables apart.
    m_times.push_back({"resource directory table at " + std::to_string(dir), stamp});
    // Named entries come first, then numbered ones, all 8 bytes each from +16; the loop treats
    // them alike and tells them apart only by the name field's high bit.
    for (uint32_t i = 0; i < (uint32_t)named + numbered; ++i) {
        uint32_t nameField = 0, offsetField = 0;
        if (!Read32(dir + 16 + 8 * i, &nameField) || !Read32(dir + 20 + 8 * i, &offsetField)) {
            *error = "resource entry cut short";
            return false;
        }
        PeResource r = partial;
        std::u16string name;
        if (nameField & 0x80000000u) {
            // A name is a 16-bit length followed by that many UTF-16 units.
            uint32_t at = base + (nameField & 0x7FFFFFFFu);
            uint16_t length = 0;
            if (!Read16(at, &length)) {
                *error = "resource name cut short";
                return false;
            }
            for (uint16_t k = 0; k < length; ++k) {
                uint16_t c = 0;
                if (!Read16(at + 2 + 2u * k, &c)) {
                    *error = "resource name cut short";
                    return false;
                }
                name += (char16_t)c;
            }
        }
        if (level == 0) {
            r.typeName = name;
            // typeId takes the raw field only when no name was read, which includes a named entry
            // whose name has length 0; a named type otherwise keeps typeId 0.
            r.typeId = name.empty() ? nameField : 0;
        } else if (level == 1) {
            // At levels 1 and 2 the raw field is kept even for named entries, high bit included.
            r.id = nameField;
        } else {
            r.language = nameField;
        }
        uint32_t target = base + (offsetField & 0x7FFFFFFFu);
        if (offsetField & 0x80000000u) {
            // A subdirectory below the language level is refused, which also limits the recursion
            // to three levels.
            if (level >= 2) {
                *error = "resource tree deeper than three levels";
                return false;
            }
            if (!WalkResources(base, target, level + 1, r, error)) return false;
            continue;
        }
        uint32_t dataRva = 0;
        // A data entry holds the data's RVA and then its size; the mapped offset plus the size
        // must stay within the file.
        if (!Read32(target, &dataRva) || !Read32(target + 4, &r.size) ||
            !RvaToOffset(dataRva, &r.fileOffset) ||
            (uint64_t)r.fileOffset + r.size > m_bytes.size()) {
            *error = "resource data outside the file";
            return false;
        }
        m_resources.push_back(r);
    }
    return true;
}

uint32_t PeFile::CheckSum() const {
    uint32_t value = 0;
    // After a successful Load this read succeeds, because Load checked that the field lies within
    // the file.
    Read32(m_checkSumOffset, &value);
    return value;
}

// 16-bit words added with the carry folded back in, the checksum field
// counted as zero, then the file's length added.
uint32_t PeFile::ComputeCheckSum() const {
    // Bytes past the end (the missing half of an odd-length file's last word) and the four
    // checksum bytes count as zero.
    auto byteAt = [this](size_t i) -> uint32_t {
        bool inField = i >= m_checkSumOffset && i - m_checkSumOffset < 4;
        return i < m_bytes.size() && !inField ? m_bytes[i] : 0;
    };
    uint32_t sum = 0;
    for (size_t i = 0; i < m_bytes.size(); i += 2) {
        sum += byteAt(i) | byteAt(i + 1) << 8;
        // Folding after each add keeps the sum to 16 bits before the length is added: 0xFFFF +
        // 0x0002 = 0x10001 folds to 0x0002.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + (uint32_t)m_bytes.size();
}

// Only numbered types can match here, because a named type has a non-empty typeName.
const PeResource* PeFile::Find(uint32_t typeId, uint32_t id) const {
    for (const PeResource& r : m_resources)
        if (r.typeName.empty() && r.typeId == typeId && r.id == id) return &r;
    return nullptr;
}

// An empty typeName matches every numbered type with that id, whatever its typeId.
const PeResource* PeFile::Find(const std::u16string& typeName, uint32_t id) const {
    for (const PeResource& r : m_resources)
        if (r.typeName == typeName && r.id == id) return &r;
    return nullptr;
}

std::u16string VersionNode::Text() const {
    std::u16string out;
    // Reads little-endian UTF-16 units up to the first zero unit or the last whole pair; an odd
    // trailing byte is ignored.
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
        char16_t c = (char16_t)(value[i] | value[i + 1] << 8);
        if (c == 0) break;
        out += c;
    }
    return out;
}

namespace {

// Rounds up to a multiple of 4: 6 gives 8, and 8 stays 8.
size_t Align4(size_t at) { return (at + 3) & ~(size_t)3; }

// Does no bounds check; callers first make sure that at + 2 lies within the bytes.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint16_t)(bytes[at] | bytes[at + 1] << 8);
}

// The node at `at`, which must end by `end`.
bool ParseVersionNode(const std::vector<uint8_t>& bytes, size_t at, size_t end,
                      VersionNode* node, std::string* error) {
    if (at + 6 > end) {
        *error = "version node header cut short";
        return false;
    }
    // Each node begins with its total length, its value length and its type (0 binary, 1 text): 6
    // bytes in all.
    size_t length = Word(bytes, at), valueLength = Word(bytes, at + 2);
    uint16_t type = Word(bytes, at + 4);
    size_t nodeEnd = at + length;
    // A node may not end past its parent's end, so each child stays inside its parent.
    if (length < 6 || nodeEnd > end || type > 1) {
        *error = "version node of bad length or type";
        return false;
    }
    size_t p = at + 6;
    for (;;) {
        if (p + 2 > nodeEnd) {
            *error = "version key without its end";
            return false;
        }
        char16_t c = (char16_t)Word(bytes, p);
        p += 2;
        if (c == 0) break;
        node->key += c;
    }
    node->text = type == 1;
    // A text value's length counts 16-bit units: valueLength 5 means 10 bytes.
    size_t valueSize = node->text ? 2 * valueLength : valueLength;
    // Alignment is measured from the start of bytes, after the key's terminating zero.
    p = Align4(p);
    if (valueSize > 0) {
        if (p + valueSize > nodeEnd) {
            *error = "version value past its node";
            return false;
        }
        node->value.assign(bytes.begin() + p, bytes.begin() + p + valueSize);
    }
    // Children follow the value, each starting on a 4-byte boundary; padding after the last child
    // can take p past nodeEnd, which also ends the loop.
    for (p = Align4(p + valueSize); p < nodeEnd; ) {
        VersionNode child;
        if (!ParseVersionNode(bytes, p, nodeEnd, &child, error)) return false;
        // The child's length field at p was already checked by the recursive call.
        p = Align4(p + Word(bytes, p));
        node->children.push_back(child);
    }
    return true;
}

}  // namespace

// The whole buffer is parsed as one root node; bytes past the root's length are never read.
bool ParseVersionInfo(const std::vector<uint8_t>& bytes, VersionNode* root, std::string* error) {
    return ParseVersionNode(bytes, 0, bytes.size(), root, error);
}
