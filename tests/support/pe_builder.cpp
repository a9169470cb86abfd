/*
 * Builds a minimal PE32 file in memory for tests: a header block, a code section holding the
 * program bytes plus a return byte, and a resource section holding the archive and, optionally,
 * its record. BuildPe first works out every offset inside the resource section from the entry
 * counts. It then writes the directories, data entries, type name and data in the same order, so
 * the computed offsets and the write order must stay in step. PeLayout reports the file offsets
 * where the data ended up. Crc32 and PayloadRecordOf produce the record that BuildPe stores by
 * default.
 */
#include "tests/support/pe_builder.h"

#include <algorithm>
#include <string>
#include <utility>

namespace lzhtest {

uint32_t Crc32(const Bytes& data) {
    uint32_t c = 0xFFFFFFFF;
    for (uint8_t b : data) {
        c ^= b;
        // Reflected CRC: each bit shifts right and, when the dropped bit was 1, folds in the
        // polynomial; the start value is all ones and the result is inverted at the end.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320 : c >> 1;
    }
    return ~c;
}

Bytes PayloadRecordOf(const Bytes& archive) {
    Bytes r = {'L', 'Z', 'R', '1'};
    Put32(r, (uint32_t)archive.size());
    Put32(r, Crc32(archive));
    return r;
}

namespace {

const uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000;
const uint32_t kHeaders = 0x400;  // DOS header, PE headers, two section headers
const uint32_t kJapanese = 0x411;

// Rounds n up to a multiple of `to`; Align(5001, 0x200) is 5120.
uint32_t Align(size_t n, uint32_t to) { return (uint32_t)((n + to - 1) / to * to); }

// Writes the low half at `at` and the high half two bytes on, each in Set16's byte order.
void Set32(Bytes& out, size_t at, uint32_t v) {
    Set16(out, at, v & 0xFFFF);
    Set16(out, at + 2, v >> 16);
}

// A directory of `entries` entries (name/id, target) at the end of `out`.
void Directory(Bytes& out, uint16_t named, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    // The 16-byte directory header has characteristics, time stamp and version left zero, then the
    // named and id counts. Named entries must come first in `entries`, and each entry adds 8
    // bytes, so a one-entry directory is 24 bytes.
    for (int i = 0; i < 12; ++i) out.push_back(0);
    Put16(out, named);
    Put16(out, (uint32_t)entries.size() - named);
    for (const auto& e : entries) {
        Put32(out, e.first);
        Put32(out, e.second);
    }
}

}  // namespace

// The resource section, laid out in order: the root (the named type
// ARCHIVES, then type 10), each type's id directory, each id's language
// directory, the two data entries, the type's name, then the data.
Bytes BuildPe(const PeImage& image, PeLayout* layout) {
    const Bytes record = image.record.empty() ? PayloadRecordOf(image.archive) : image.record;
    const bool withRecord = image.withRecord;
    const uint32_t kSubdir = 0x80000000u, kName = 0x80000000u;
    const uint32_t types = withRecord ? 2 : 1;
    // Offsets within the section. The root takes 16 + 8 per type, then one-entry directories of 24
    // bytes each, in write order. With the record: 32, 56, 80, 104, data entries at 128 and 144,
    // name at 160, data from 184. Without it: 24, 48, the data entry at 72, name at 88, data from
    // 112.
    const uint32_t archiveType = 16 + 8 * types, archiveId = archiveType + 24,
                   recordType = archiveId + 24, recordId = recordType + 24;
    const uint32_t archiveData = withRecord ? recordId + 24 : archiveType + 48;
    const uint32_t recordData = archiveData + 16;
    const uint32_t name = recordData + (withRecord ? 16 : 0);
    // The name is a 2-byte length plus 8 two-byte characters; the data starts on the next 8-byte
    // boundary after it.
    const uint32_t firstData = Align(name + 2 + 16, 8);
    // With recordFirst the record takes firstData and the archive follows it on an 8-byte
    // boundary; otherwise the archive comes first.
    const uint32_t archiveAt = image.recordFirst && withRecord ? Align(firstData + record.size(), 8)
                                                                : firstData;
    const uint32_t recordAt = image.recordFirst ? firstData
                                                : Align(archiveAt + image.archive.size(), 8);

    const uint32_t textRva = kSectionAlign;
    // The text section's virtual size is the program plus its ret byte; with 5000 program bytes,
    // rsrcRva is 0x3000.
    const uint32_t rsrcRva = textRva + Align(image.program.size() + 1, kSectionAlign);
    Bytes rsrc;
    // The high bit marks a name offset in the first field and a subdirectory in the second.
    std::vector<std::pair<uint32_t, uint32_t>> rootEntries = {{kName | name, kSubdir | archiveType}};
    if (withRecord) rootEntries.push_back({10, kSubdir | recordType});
    Directory(rsrc, 1, rootEntries);
    Directory(rsrc, 0, {{301, kSubdir | archiveId}});
    Directory(rsrc, 0, {{kJapanese, archiveData}});
    if (withRecord) {
        Directory(rsrc, 0, {{302, kSubdir | recordId}});
        Directory(rsrc, 0, {{kJapanese, recordData}});
    }
    // A data entry holds the data's RVA rather than its section offset, then the size, code page
    // and a reserved field.
    Put32(rsrc, rsrcRva + archiveAt);
    Put32(rsrc, (uint32_t)image.archive.size());
    Put32(rsrc, 0);
    Put32(rsrc, 0);
    if (withRecord) {
        Put32(rsrc, rsrcRva + recordAt);
        Put32(rsrc, (uint32_t)record.size());
        Put32(rsrc, 0);
        Put32(rsrc, 0);
    }
    Put16(rsrc, 8);
    for (char c : std::string("ARCHIVES")) Put16(rsrc, (uint8_t)c);
    // Zero-fills up to the end of whichever data lies later, which also fills the alignment gaps.
    rsrc.resize(std::max<size_t>(archiveAt + image.archive.size(),
                                 withRecord ? recordAt + record.size() : 0),
                0);
    std::copy(image.archive.begin(), image.archive.end(), rsrc.begin() + archiveAt);
    if (withRecord) std::copy(record.begin(), record.end(), rsrc.begin() + recordAt);

    const uint32_t textRaw = Align(image.program.size() + 1, kFileAlign);
    const uint32_t rsrcAt = kHeaders + textRaw;
    Bytes pe(kHeaders, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    // The PE signature sits right after the 64-byte DOS header.
    Set32(pe, 0x3C, 0x40);
    const size_t nt = 0x40;
    pe[nt] = 'P';
    pe[nt + 1] = 'E';
    Set16(pe, nt + 4, 0x14C);   // i386
    Set16(pe, nt + 6, 2);       // sections
    Set16(pe, nt + 20, 224);    // optional header
    Set16(pe, nt + 22, 0x102);  // an executable for 32-bit machines
    const size_t opt = nt + 24;
    Set16(pe, opt, 0x10B);
    Set32(pe, opt + 16, textRva);  // entry point
    Set32(pe, opt + 28, 0x400000);
    Set32(pe, opt + 32, kSectionAlign);
    Set32(pe, opt + 36, kFileAlign);
    // SizeOfImage is the resource section's end, rounded up to the section alignment.
    Set32(pe, opt + 56, rsrcRva + Align(rsrc.size(), kSectionAlign));
    Set32(pe, opt + 60, kHeaders);
    Set16(pe, opt + 68, 2);  // the Windows GUI
    Set32(pe, opt + 92, 16);
    // Data directory 2 is the resource table.
    Set32(pe, opt + 96 + 2 * 8, rsrcRva);
    Set32(pe, opt + 96 + 2 * 8 + 4, (uint32_t)rsrc.size());
    const size_t sections = opt + 224;
    const struct {
        const char* name;
        uint32_t size, rva, raw, at, flags;
    } table[] = {{".text", (uint32_t)image.program.size() + 1, textRva, textRaw, kHeaders, 0x60000020},
                 {".rsrc", (uint32_t)rsrc.size(), rsrcRva, Align(rsrc.size(), kFileAlign), rsrcAt,
                  0x40000040}};
    for (size_t i = 0; i < 2; ++i) {
        const size_t s = sections + 40 * i;
        for (size_t k = 0; table[i].name[k] != 0; ++k) pe[s + k] = (uint8_t)table[i].name[k];
        Set32(pe, s + 8, table[i].size);
        Set32(pe, s + 12, table[i].rva);
        Set32(pe, s + 16, table[i].raw);
        Set32(pe, s + 20, table[i].at);
        Set32(pe, s + 36, table[i].flags);
    }
    Bytes text = image.program;
    text.push_back(0xC3);  // ret
    text.resize(textRaw, 0);
    pe.insert(pe.end(), text.begin(), text.end());
    rsrc.resize(Align(rsrc.size(), kFileAlign), 0);
    pe.insert(pe.end(), rsrc.begin(), rsrc.end());
    if (layout != nullptr) {
        // The raw resource section keeps its in-memory layout, so each file offset is rsrcAt plus
        // the section offset.
        layout->archiveAt = rsrcAt + archiveAt;
        layout->recordAt = rsrcAt + recordAt;
        layout->resourceTableAt = rsrcAt;
    }
    return pe;
}

}  // namespace lzhtest
