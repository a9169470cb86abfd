// Writes seed inputs for the fuzz targets, made with the test builder:
// seeds <folder> creates <folder>/{header,run,lh5,huffman,diff}/.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tests/support/greedy_lh5.h"
#include "tests/support/lzh_builder.h"

using namespace lzhtest;

namespace {

void Save(const std::string& folder, const std::string& name, const Bytes& bytes) {
    // The result of mkdir is ignored, so a folder that already exists, as it does for every seed
    // after the first in it, does not stop the save.
    mkdir(folder.c_str(), 0755);
    lzhtest::WriteWholeFile(folder + "/" + name, bytes);
}

// A seed: the target's leading fields, then `plain` packed.
Bytes WithStream(Bytes fields, const Bytes& plain, int codesPerBlock) {
    // The greedy test encoder packs `plain`, with codesPerBlock passed through to it, and the
    // stream goes after the leading fields unchanged.
    const Bytes stream = GreedyLh5(plain, codesPerBlock);
    fields.insert(fields.end(), stream.begin(), stream.end());
    return fields;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    mkdir(out.c_str(), 0755);

    Member stored = Stored("dir\\ReadMe.txt", SampleText(300, 1));
    Member empty = Stored("empty", {});
    const Member packed = Packed("a.bin", SampleText(3000, 2), 200);
    const Member zeros = Packed("z", Bytes(20000, 0), 100);
    // Copies of the stored member with other methods and names: -lz4- with a drive colon in its
    // name, and -lh1-, which the refused seeds place after a good member.
    Member lz4 = stored;
    lz4.method = "-lz4-";
    lz4.name = "c:x.txt";
    Member refused = stored;
    refused.method = "-lh1-";

    for (int level = 0; level <= 2; ++level) {
        const std::string l = std::to_string(level);
        // Each members seed puts 600 random bytes, seeded with 7, before the archive, so the
        // engine must find the archive inside a larger file; the zeros and refused seeds are bare
        // archives.
        Bytes exe = RandomBytes(600, 7);
        Bytes arc = Archive({stored, packed, empty, lz4}, level);
        exe.insert(exe.end(), arc.begin(), arc.end());
        Save(out + "/run", "members" + l, exe);
        Save(out + "/run", "zeros" + l, Archive({zeros}, level));
        Save(out + "/run", "refused" + l, Archive({stored, refused}, level));
        Save(out + "/header", "stored" + l, MemberBytes(stored, level));
        Save(out + "/header", "packed" + l, MemberBytes(packed, level));
    }
    Member records = stored;
    // Extended header records of types 2, 0x41 and 1, the first ending in a 0xFF byte, saved both
    // as a level-1 and as a level-2 header.
    records.extra = {{2, Bytes{'d', 'i', 'r', 0xFF}}, {0x41, Bytes(24, 1)}, {1, Bytes{'n', 'e', 'w'}}};
    Save(out + "/header", "records1", Level1Header(records, true));
    Save(out + "/header", "records2", Level2Header(records));

    // -lh5- target: data CRC, 16-bit size, packed stream.
    auto lh5Seed = [&](const std::string& name, const Bytes& plain, int codesPerBlock) {
        Bytes fields;
        Put16(fields, Crc16(plain));
        Put16(fields, (uint32_t)plain.size());
        Save(out + "/lh5", name, WithStream(fields, plain, codesPerBlock));
    };
    lh5Seed("text", SampleText(5000, 3), 300);
    lh5Seed("wrap", SampleText(40000, 4), 5000);
    lh5Seed("run", Bytes(1000, 'A'), 16);
    lh5Seed("one", Bytes{0x41}, 1);

    // Differential target: 16-bit size, 0xA5 for 80000 more, packed stream.
    auto diffSeed = [&](const std::string& name, const Bytes& plain, int codesPerBlock) {
        Bytes fields;
        const bool large = plain.size() >= 80000;
        // Sizes of 80000 and more drop 80000 and set the 0xA5 marker, as the diff target decodes
        // them: 90000 is written as 10000 then 0xA5, which the target reads back as 10000 % 24000
        // + 80000 = 90000.
        Put16(fields, (uint32_t)plain.size() - (large ? 80000 : 0));
        fields.push_back(large ? 0xA5 : 0);
        Save(out + "/diff", name, WithStream(fields, plain, codesPerBlock));
    };
    diffSeed("text", SampleText(5000, 5), 300);
    diffSeed("flush", SampleText(90000, 6), 4000);
    diffSeed("run", Bytes(2000, 'A'), 16);

    // Huffman target: mode, count (2 bytes), bits, lengths.
    Save(out + "/huffman", "single", Bytes{0, 0, 18, 8, 0, 5});
    Save(out + "/huffman", "two", Bytes{1, 0, 1, 8, 1, 1});
    Save(out + "/huffman", "deep", Bytes{1, 0, 9, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
    // After the four leading bytes come 510 lengths: 256 nines, then two eights and 252 nines.
    Bytes flat{1, 1, 253, 12};
    for (int i = 0; i < 256; ++i) flat.push_back(9);
    for (int i = 0; i < 254; ++i) flat.push_back(i < 2 ? 8 : 9);
    Save(out + "/huffman", "lh5codes", flat);
    return 0;
}
