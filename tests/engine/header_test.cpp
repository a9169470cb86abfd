// Member headers of levels 0, 1 and 2, the CRC-16, the header sum and the
// path stripping of member names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/crc16.h"
#include "engine/lzh_extractor.h"
#include "tests/support/engine_probe.h"
#include "tests/support/lzh_builder.h"

using namespace lzhtest;

namespace {

// A level-0/1 base header: H and its sum are filled in; D is 22 plus the
// size of afterName.
Bytes Base01(int level, const std::string& name, const Bytes& afterName,
             uint32_t packed = 0, uint32_t original = 0) {
    Bytes h = {0, 0, '-', 'l', 'h', '0', '-'};
    Put32(h, packed);
    Put32(h, original);
    Put16(h, 0x6000);
    Put16(h, 0x5221);
    h.push_back(0x20);
    h.push_back((uint8_t)level);
    h.push_back((uint8_t)name.size());
    h.insert(h.end(), name.begin(), name.end());
    h.insert(h.end(), afterName.begin(), afterName.end());
    h[0] = (uint8_t)(h.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum = (uint8_t)(sum + h[i]);
    h[1] = sum;
    return h;
}

// Appends records to a header whose last two bytes are the size field of
// the first record. Returns the offsets of the records' type bytes.
std::vector<size_t> AppendRecords(Bytes& h, const std::vector<Record>& records) {
    std::vector<size_t> at;
    for (const Record& r : records) {
        Set16(h, h.size() - 2, (uint32_t)(r.data.size() + 3));
        at.push_back(h.size());
        h.push_back(r.type);
        h.insert(h.end(), r.data.begin(), r.data.end());
        Put16(h, 0);
    }
    return at;
}

// Recomputes the sum of a level-0/1 base header after its first record's
// size field changed.
void FixSum(Bytes& h) {
    uint8_t sum = 0;
    for (size_t i = 2; i < (size_t)h[0] + 2; ++i) sum = (uint8_t)(sum + h[i]);
    h[1] = sum;
}

// Stores the header CRC in the record at `at` (its field zeroed first).
void SealCrc(Bytes& h, size_t at) {
    Set16(h, at + 1, 0);
    Set16(h, at + 1, Crc16(h));
}

// A level-2 header with exactly the given records.
Bytes Level2With(const std::vector<Record>& records, uint32_t packed = 0,
                 uint32_t original = 0) {
    Bytes h;
    Put16(h, 0);
    const char* id = "-lh5-";
    h.insert(h.end(), id, id + 5);
    Put32(h, packed);
    Put32(h, original);
    Put32(h, 1600000000);
    h.push_back(0x20);
    h.push_back(2);
    Put16(h, 0xBEEF);
    h.push_back('U');
    Put16(h, 0);
    AppendRecords(h, records);
    Set16(h, 0, (uint32_t)h.size());
    return h;
}

Record Name(const std::string& n) { return Record{1, Bytes(n.begin(), n.end())}; }
Record CrcRecord() { return Record{0, Bytes{0, 0}}; }

class HeaderTest : public ::testing::Test {
protected:
    bool Parse(Bytes& h, int32_t available = -1) {
        return e.ParseHeader(h.data(), available < 0 ? (int32_t)h.size() : available);
    }
    CLzhExtractor e;
};

// Known values of CRC-16/ARC, each the same whether the bytes come at once
// or in two pieces split anywhere, as the member steps feed them; a count of
// 0 or less changes nothing. One byte from 0 gives the byte-at-a-time
// table's entry for it.
TEST_F(HeaderTest, Crc16IsTheArcVariant) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[(size_t)i] = (uint8_t)i;
    const struct {
        Bytes bytes;
        uint16_t crc;
    } cases[] = {
        {{}, 0x0000},
        {{0x00}, 0x0000},
        {{0x01}, 0xC0C1},
        {{0x80}, 0xA001},
        {{0xFF}, 0x4040},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xBB3D},  // the check value
        {{'-', 'l', 'h', '5', '-'}, 0xC7E7},
        {Bytes(64, 0xFF), 0x9041},  // long enough for the folding form
        {all, 0xBAD3},
    };
    CLzhExtractorProbe probe(e);
    for (const auto& c : cases) {
        const int32_t n = (int32_t)c.bytes.size();
        for (int32_t split = 0; split <= n; ++split) {
            probe.Crc() = 0;
            probe.UpdateCrc(c.bytes.data(), split);
            probe.UpdateCrc(c.bytes.data() + split, n - split);
            probe.UpdateCrc(c.bytes.data(), 0);
            probe.UpdateCrc(c.bytes.data(), -5);
            ASSERT_EQ(probe.Crc(), c.crc) << n << " bytes split at " << split;
        }
        EXPECT_EQ(Crc16Update(0, c.bytes.data(), c.bytes.size()), c.crc);
        if (n == 1) {
            EXPECT_EQ(Crc16Table()[c.bytes[0]], c.crc);
        }
    }
}

// Every length, alignment and running value gives the CRC of the plain
// bit-by-bit definition, whichever form (tables, or carry-less folding of
// 16-byte blocks for longer runs) computes it, and so does a byte at a time
// through the published table.
TEST_F(HeaderTest, Crc16FastFormsAgreeWithTheDefinition) {
    auto bitwise = [](uint16_t crc, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
        return crc;
    };
    auto byTable = [](uint16_t crc, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) crc = (uint16_t)(Crc16Table()[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
        return crc;
    };
    const Bytes data = RandomBytes(70000, 17);
    for (uint16_t start : {0x0000, 0x0001, 0xFFFF, 0xBB3D}) {
        for (size_t offset : {0, 1, 7, 15}) {
            for (size_t n = 0; n < 400; ++n) {
                const uint16_t expected = bitwise(start, &data[offset], n);
                ASSERT_EQ(Crc16Update(start, &data[offset], n), expected)
                    << start << " " << offset << " " << n;
                ASSERT_EQ(byTable(start, &data[offset], n), expected) << n;
            }
            for (size_t n : {4095, 65536, 69984})
                ASSERT_EQ(Crc16Update(start, &data[offset], n), bitwise(start, &data[offset], n)) << n;
        }
    }
}

TEST_F(HeaderTest, HeaderSumIsModulo256) {
    const uint8_t bytes[] = {0xFF, 0x02, 0x10};
    EXPECT_EQ(CLzhExtractor::HeaderSum(bytes, 3), 0x11);
    EXPECT_EQ(CLzhExtractor::HeaderSum(bytes, 0), 0);
    EXPECT_EQ(CLzhExtractor::HeaderSum(bytes, -1), 0);
}

TEST_F(HeaderTest, StripPathKeepsThePartAfterTheLastSeparator) {
    const struct {
        const char* name;
        const char* tail;
    } cases[] = {
        {"a.txt", "a.txt"},
        {"dir\\sub/a.txt", "a.txt"},
        {"dir/sub\\a.txt", "a.txt"},
        {"C:a.txt", "a.txt"},
        {"C:\\dir\\a.txt", "a.txt"},
        {"dir\xFF" "a.txt", "a.txt"},
        {"dir\\", ""},
        {"dir/sub/", ""},
        {"\x95\x5C.txt", "\x95\x5C.txt"},          // 0x5C trail byte: no separator
        {"dir\\\x95\x5C", "\x95\x5C"},
        {"\x95\x5C\\b.txt", "b.txt"},
        {"\x95\x5C\x95\x5C", "\x95\x5C\x95\x5C"},
        {"a\\\x95", "\x95"},                        // lone lead byte at the end
        {"\x95/b", "b"},                            // '/' is never a trail byte
        {"", ""},
    };
    for (auto& c : cases) EXPECT_STREQ(CLzhExtractor::StripPath(c.name), c.tail) << c.name;
}

// A kept path cannot lead out of the folder it is written below: a drive,
// a root and ".." levels are dropped, and said so; "." and empty levels
// go silently.
TEST_F(HeaderTest, SafePathKeepsEveryLevelBelowTheFolder) {
    const struct {
        const char* stored;
        const char* safe;
        uint32_t dropped;
    } cases[] = {
        {"a.txt", "a.txt", 0},
        {"dir\\sub/a.txt", "dir\\sub\\a.txt", 0},
        {"dir\xFF" "sub\xFF" "a.txt", "dir\\sub\\a.txt", 0},
        {"./dir//sub/./a.txt", "dir\\sub\\a.txt", 0},
        {"dir/", "dir", 0},
        {"/etc/passwd", "etc\\passwd", PATH_DROPPED_ROOT},
        {"\\\\server\\share\\a", "server\\share\\a", PATH_DROPPED_ROOT},
        {"C:\\Windows\\a.dll", "Windows\\a.dll", PATH_DROPPED_DRIVE | PATH_DROPPED_ROOT},
        {"c:a.txt", "a.txt", PATH_DROPPED_DRIVE},
        {"../../etc/passwd", "etc\\passwd", PATH_DROPPED_UP},
        {"dir/../../a.txt", "dir\\a.txt", PATH_DROPPED_UP},
        {"..", "", PATH_DROPPED_UP},
        {"/..\\C:/x", "C\\x", PATH_DROPPED_ROOT | PATH_DROPPED_UP},  // a drive only first
        {"...", "...", 0},                                            // dots: a name but "." and ".."
        {".a/..a", ".a\\..a", 0},
        {"ab:cd", "ab\\cd", 0},                                       // ':' separates, as in StripPath
        {"\x95\x5C\\a.txt", "\x95\x5C\\a.txt", 0},              // 0x5C trail byte: no separator
        {"\x95\x5C/..", "\x95\x5C", PATH_DROPPED_UP},
        {"", "", 0},
    };
    for (auto& c : cases) {
        char out[CLzhExtractor::kTextSize];
        uint32_t dropped = 99;
        ASSERT_TRUE(CLzhExtractor::SafePath(c.stored, out, sizeof out, &dropped)) << c.stored;
        EXPECT_STREQ(out, c.safe) << c.stored;
        EXPECT_EQ(dropped, c.dropped) << c.stored;
    }
    // The result and its NUL must fit; nothing is written past the room given.
    char out[8];
    memset(out, 'x', sizeof out);
    uint32_t dropped = 0;
    EXPECT_TRUE(CLzhExtractor::SafePath("/ab/cd/", out, 6, &dropped));
    EXPECT_STREQ(out, "ab\\cd");
    EXPECT_FALSE(CLzhExtractor::SafePath("ab/cde", out, 6, &dropped));
    EXPECT_EQ(out[6], 'x');
    EXPECT_FALSE(CLzhExtractor::SafePath("a", out, 0, &dropped));
}

// Where each level keeps the folders of a name: level 0 in the name itself,
// levels 1 and 2 in a folder record (type 2) beside the name record. The
// bare name is the same as before; a path too long for the engine's texts
// leaves it empty with its length, and the header stays valid.
TEST_F(HeaderTest, StoredPathsKeepTheirFolders) {
    const Record folder{2, Bytes{'a', 0xFF, 'b', 0xFF}};
    const Record noEnd{2, Bytes{'a', '\\', 'b'}};
    const Record hyo{2, Bytes{0x95, 0x5C}};  // 表: its trail byte 0x5C is no separator
    const Record longFolder{2, Bytes(256, 'f')};
    Member named = Stored("c.txt", {});
    named.extra = {folder};
    Member l0 = Stored("a\\b\\c.txt", {});
    Member l1 = named;
    const struct {
        const char* what;
        Bytes header;
        const char* path;
        int32_t length;
    } cases[] = {
        {"level 0, in the name", Level0Header(l0), "a\\b\\c.txt", 9},
        {"level 1, folder record", Level1Header(l1, true), "a\xFF" "b\xFF" "c.txt", 9},
        {"level 2, folder record", Level2With({folder, Name("c.txt"), CrcRecord()}),
         "a\xFF" "b\xFF" "c.txt", 9},
        {"level 2, folder record after the name",
         Level2With({Name("c.txt"), folder, CrcRecord()}), "a\xFF" "b\xFF" "c.txt", 9},
        {"a folder without its last separator", Level2With({noEnd, Name("c.txt"), CrcRecord()}),
         "a\\b\\c.txt", 9},
        {"a folder ending in a trail byte 0x5C", Level2With({hyo, Name("c.txt"), CrcRecord()}),
         "\x95\x5C\\c.txt", 8},
        {"no folder", Level2With({Name("c.txt"), CrcRecord()}), "c.txt", 5},
        {"too long for the engine's texts",
         Level2With({longFolder, Name("c.txt"), CrcRecord()}), "", 262},
    };
    for (auto c : cases) {
        Bytes& h = c.header;
        if (h[20] == 2) SealCrc(h, h.size() - 5);
        ASSERT_TRUE(Parse(h)) << c.what;
        EXPECT_STREQ(e.CurrentMember().path, c.path) << c.what;
        EXPECT_EQ(e.CurrentMember().pathLength, c.length) << c.what;
        EXPECT_STREQ(e.CurrentName(), "c.txt") << c.what;
        EXPECT_FALSE(e.CurrentMember().isFolder) << c.what;
    }
}

// A -lhd- folder entry is an invalid header to the installer, and a member
// of no data to the tools' walk; one that claims data is no header.
TEST_F(HeaderTest, FolderEntriesOnlyForTheTools) {
    auto folderEntry = [](uint32_t packed, uint32_t original) {
        Bytes h = Level2With({Record{2, Bytes{'d', 0xFF}}, Name(""), CrcRecord()}, packed,
                             original);
        memcpy(h.data() + 2, "-lhd-", 5);
        SealCrc(h, h.size() - 5);
        return h;
    };
    Bytes empty = folderEntry(0, 0), withData = folderEntry(3, 3);
    EXPECT_FALSE(Parse(empty));
    CLzhHeader h;
    empty = folderEntry(0, 0);  // its CRC field as stored, not as ParseHeader leaves it
    ASSERT_EQ(ReadLzhHeader(empty.data(), (int32_t)empty.size(), &h), HEADER_READ);
    EXPECT_EQ(h.fault, HEADER_SOUND);
    EXPECT_TRUE(h.isFolder);
    EXPECT_EQ(h.method, METHOD_LH0);
    EXPECT_STREQ(h.path, "d\xFF");
    EXPECT_EQ(ReadLzhHeader(withData.data(), (int32_t)withData.size(), &h), HEADER_NONE);
    EXPECT_FALSE(Parse(withData));
}

TEST_F(HeaderTest, EndOfArchiveWhateverFollows) {
    Member m;
    Bytes full = Level2Header(m);
    ASSERT_TRUE(Parse(full));
    ASSERT_GT(e.CurrentMember().headerSize, 0);

    // Fewer than 22 bytes; 22 are a header, here one that lacks bytes.
    EXPECT_TRUE(Parse(full, 21));
    EXPECT_EQ(e.CurrentMember().headerSize, 0);
    EXPECT_FALSE(Parse(full, 22));
    // A first byte of 0.
    Bytes zero = full;
    zero[0] = 0;
    EXPECT_TRUE(Parse(zero));
    EXPECT_EQ(e.CurrentMember().headerSize, 0);
    EXPECT_EQ(e.CurrentName()[0], 0);
    // A level-2 header of 256 bytes has a low size byte of 0.
    m.name = std::string(256 - Level2Header(m).size() + m.name.size(), 'n');
    Bytes h256 = Level2Header(m);
    ASSERT_EQ(h256.size(), 256u);
    EXPECT_TRUE(Parse(h256));
    EXPECT_EQ(e.CurrentMember().headerSize, 0);
}

TEST_F(HeaderTest, MethodIdsAndLevels) {
    const struct {
        const char* id;
        int method;  // -1: invalid
    } cases[] = {{"-lh0-", 0}, {"-lh1-", 1}, {"-lh5-", 5}, {"-lzs-", 6}, {"-lz5-", 7},
                 {"-lz4-", 8}, {"-lhd-", -1}, {"-lh6-", -1}, {"-LH5-", -1}};
    for (auto& c : cases) {
        Member m;
        m.method = c.id;
        Bytes h = Level2Header(m);
        EXPECT_EQ(Parse(h), c.method >= 0) << c.id;
        if (c.method >= 0) {
            EXPECT_EQ(e.CurrentMember().method, c.method) << c.id;
        }
    }
    Bytes h = Base01(0, "a", {0, 0});
    h[20] = 3;
    EXPECT_FALSE(Parse(h));
}

TEST_F(HeaderTest, LevelZeroAndOneByBytesBeyondTheName) {
    const struct {
        int level;
        Bytes afterName;  // D = 22 + its size
        bool valid;
        bool noCrc;
    } cases[] = {
        {0, {}, true, true},
        {0, {0x34}, true, true},  // D = 23: still no data CRC
        {0, {0x34, 0x12}, true, false},
        {0, {0x34, 0x12, 9, 9, 9}, true, false},  // further bytes ignored
        {1, {}, true, true},
        {1, {0x34}, true, true},
        {1, {0x34, 0x12}, false, false},
        {1, {0x34, 0x12, 'U'}, false, false},
        // D = 24 and 25 whose last two bytes read as a record size of 0:
        // refused for want of room, not by a later check.
        {1, {0, 0}, false, false},
        {1, {0x34, 0, 0}, false, false},
        {1, {0x34, 0x12, 0, 0}, true, false},       // D = 26: no OS id, no records
        {1, {0x34, 0x12, 'U', 0, 0}, true, false},  // D = 27, no records
    };
    for (auto& c : cases) {
        Bytes h = Base01(c.level, "name.txt", c.afterName, 7, 9);
        ASSERT_EQ(Parse(h), c.valid) << c.level << " D=" << 22 + c.afterName.size();
        if (!c.valid) continue;
        EXPECT_EQ(!e.CurrentMember().hasCrc, c.noCrc);
        if (!c.noCrc) {
            EXPECT_EQ(e.CurrentMember().crc, 0x1234);
        }
        EXPECT_EQ(e.CurrentMember().headerSize, (int32_t)h.size());
        EXPECT_STREQ(e.CurrentName(), "name.txt");
        EXPECT_EQ(e.CurrentMember().packedSize, 7);
        EXPECT_EQ(e.CurrentMember().originalSize, 9);
        EXPECT_EQ(e.CurrentMember().level, c.level);
    }
    Bytes level2 = Level2Header(Member());
    ASSERT_TRUE(Parse(level2));
    EXPECT_EQ(e.CurrentMember().level, 2);
}

TEST_F(HeaderTest, LevelZeroChecksTheHeaderSum) {
    Bytes h = Base01(0, "a.txt", {0, 0});
    h[1] ^= 1;
    EXPECT_FALSE(Parse(h));
    Bytes cut = Base01(0, "a.txt", {0, 0});
    EXPECT_FALSE(Parse(cut, (int32_t)cut.size() - 1));
}

TEST_F(HeaderTest, LevelOneRecordsMoveFromThePackedSizeToTheHeader) {
    Bytes h = Base01(1, "old.txt", {0x34, 0x12, 'U', 0, 0}, 100 + 14 + 5 + 3);
    AppendRecords(h, {Name("dir\\new.txt"), Record{0x41, Bytes{1, 2}}, Record{0x7F, {}}});
    FixSum(h);
    // Plus the data that follows.
    Bytes withData = h;
    withData.resize(h.size() + 100, 0xEE);
    ASSERT_TRUE(Parse(withData));
    EXPECT_STREQ(e.CurrentName(), "new.txt");
    EXPECT_EQ(e.CurrentMember().headerSize, (int32_t)h.size());
    EXPECT_EQ(e.CurrentMember().packedSize, 100);
    EXPECT_TRUE(e.CurrentMember().hasCrc);
}

TEST_F(HeaderTest, LevelOneHeaderCrcIsTestedWhenPresent) {
    Bytes h = Base01(1, "a.txt", {0, 0, 'U', 0, 0}, 5);
    std::vector<size_t> at = AppendRecords(h, {CrcRecord()});
    FixSum(h);
    SealCrc(h, at[0]);
    Bytes bad = h;
    ASSERT_TRUE(Parse(h));
    EXPECT_EQ(h[at[0] + 1], 0);  // the field is zeroed in the caller's buffer
    EXPECT_EQ(h[at[0] + 2], 0);
    bad[at[0] + 1] ^= 0x40;
    EXPECT_FALSE(Parse(bad));
    EXPECT_EQ(bad[at[0] + 1], 0);
    EXPECT_EQ(bad[at[0] + 2], 0);
}

TEST_F(HeaderTest, LevelTwoRecords) {
    // Last type-0 record counts, last name counts, unknown types skipped.
    // A record of 3 bytes holds a type and the next size only.
    Bytes h = Level2With({Name("first.txt"), Record{0, Bytes{0x34, 0x12}}, Record{0x41, Bytes(24, 7)},
                          Record{0x7F, {}}, Name("a/b/last.txt"), CrcRecord()});
    SealCrc(h, h.size() - 5);
    Bytes copy = h;
    ASSERT_TRUE(Parse(h));
    EXPECT_STREQ(e.CurrentName(), "last.txt");
    EXPECT_EQ(e.CurrentMember().headerSize, (int32_t)h.size());
    EXPECT_EQ(e.CurrentMember().time, 1600000000);
    EXPECT_EQ(e.CurrentMember().crc, 0xBEEF);
    EXPECT_TRUE(e.CurrentMember().hasCrc);
    EXPECT_EQ(h[h.size() - 4], 0);
    EXPECT_EQ(h[h.size() - 3], 0);

    // The same CRC in the first type-0 record only does not count.
    Bytes wrong = Level2With({Name("x"), CrcRecord(), Record{0, Bytes{0x11, 0x22}}});
    SealCrc(wrong, wrong.size() - 10);
    EXPECT_FALSE(Parse(wrong));
    Bytes noCrc = Level2With({Name("x")});
    EXPECT_FALSE(Parse(noCrc));
    copy[copy.size() - 4] ^= 1;
    EXPECT_FALSE(Parse(copy));
}

TEST_F(HeaderTest, NameEndsAtItsFirstNul) {
    Bytes h = Level2With({Record{1, Bytes{'a', 'b', 0, 'c'}}, CrcRecord()});
    SealCrc(h, h.size() - 5);
    ASSERT_TRUE(Parse(h));
    EXPECT_STREQ(e.CurrentName(), "ab");
}

// Headers that must be refused without reading or writing outside the
// bytes given or m_name.
TEST_F(HeaderTest, MalformedHeadersAreRefused) {
    struct Case {
        const char* what;
        Bytes header;
        int32_t available;  // -1: all
    };
    std::vector<Case> cases;

    for (uint32_t size : {1u, 2u}) {
        Bytes h = Level2With({Name("a"), CrcRecord()});
        Set16(h, 24, size);
        cases.push_back({"level 2 record shorter than 3", h, -1});
        Bytes l1 = Base01(1, "a", {0, 0, 'U', 0, 0});
        Set16(l1, l1.size() - 2, size);
        FixSum(l1);
        l1.resize(l1.size() + 8, 0);
        cases.push_back({"level 1 record shorter than 3", l1, -1});
    }
    {
        Bytes h = Level2With({Name("a"), CrcRecord()});
        SealCrc(h, h.size() - 5);
        Set16(h, h.size() - 2, 40);  // a further record past the header
        h.resize(h.size() + 60, 0);
        cases.push_back({"level 2 record past the header size", h, -1});
        // A header size that leaves out the last record's size field (the
        // bytes after it follow, and the CRC covers the size given).
        for (size_t shortBy : {1u, 2u}) {
            Bytes cut = Level2With({Name("a"), CrcRecord()});
            const size_t size = cut.size() - shortBy;
            Set16(cut, 0, (uint32_t)size);
            Set16(cut, cut.size() - 4, 0);
            Set16(cut, cut.size() - 4, Crc16(cut.data(), size));
            cut.resize(cut.size() + 8, 0);
            cases.push_back({"level 2 record chain ending past the header size", cut, -1});
        }
    }
    {
        Bytes h = Level2With({Name("a"), CrcRecord()});
        Set16(h, 0, 200);
        cases.push_back({"level 2 header larger than the bytes available", h, -1});
        Bytes tiny = Level2With({Name("a"), CrcRecord()});
        Set16(tiny, 0, 25);
        cases.push_back({"level 2 header smaller than its fixed part", tiny, -1});
    }
    {
        Bytes l1 = Base01(1, "a", {0, 0, 'U', 0, 0});
        Set16(l1, l1.size() - 2, 300);
        FixSum(l1);
        l1.resize(l1.size() + 100, 0);
        cases.push_back({"level 1 record past the available bytes", l1, -1});
        // The last byte of the last record (its next size, 0) not available.
        Bytes oneShort = Base01(1, "a", {0, 0, 'U', 0, 0}, 10);
        AppendRecords(oneShort, {Name("b")});
        FixSum(oneShort);
        cases.push_back({"level 1 record one byte past the available bytes", oneShort,
                         (int32_t)oneShort.size() - 1});
        Bytes l2 = Level2With({Name("a"), CrcRecord()});
        SealCrc(l2, l2.size() - 5);
        cases.push_back({"level 2 header one byte larger than the bytes available", l2,
                         (int32_t)l2.size() - 1});
    }
    {
        // A name one byte longer than the header leaves room for.
        Bytes l0 = Base01(0, "abc", {});
        l0[21] = 4;
        l0[1] = (uint8_t)(l0[1] + 1);
        l0.push_back('x');
        cases.push_back({"level 0 name one byte past the header", l0, -1});
    }
    {
        // Header-CRC records too short for the CRC: their one data byte
        // and the next size's low byte would be taken for it. The time
        // is chosen so that the CRC the header would then need fits in
        // that one byte.
        for (int level : {1, 2}) {
            for (uint32_t time = 0;; ++time) {
                Bytes h = level == 2 ? Level2With({Name("a"), Record{0, Bytes{0}}})
                                     : Base01(1, "a", {0, 0, 'U', 0, 0}, 4);
                if (level == 1) AppendRecords(h, {Record{0, Bytes{0}}});
                h[15] = (uint8_t)time;
                h[16] = (uint8_t)(time >> 8);
                if (level == 1) FixSum(h);
                const uint16_t crc = Crc16(h);
                if (crc > 0xFF) continue;
                h[h.size() - 3] = (uint8_t)crc;
                cases.push_back({"header-CRC record of 4 bytes", h, -1});
                break;
            }
        }
    }
    {
        Bytes l0 = Base01(0, "abc", {0, 0});
        l0[21] = 200;  // name length past the header
        uint8_t sum = 0;
        for (size_t i = 2; i < l0.size(); ++i) sum = (uint8_t)(sum + l0[i]);
        l0[1] = sum;
        l0.resize(300, 'x');
        cases.push_back({"level 0 name past the header", l0, -1});
    }
    {
        Bytes h = Level2With({Name(std::string(260, 'n')), CrcRecord()});
        SealCrc(h, h.size() - 5);
        cases.push_back({"name of 260 bytes", h, -1});
    }
    {
        Bytes h = Level2With({Name("a"), CrcRecord()}, 0x80000000u, 5);
        SealCrc(h, h.size() - 5);
        cases.push_back({"negative packed size", h, -1});
        Bytes o = Level2With({Name("a"), CrcRecord()}, 5, 0xFFFFFFFFu);
        SealCrc(o, o.size() - 5);
        cases.push_back({"negative original size", o, -1});
    }
    {
        // Records that claim more than the packed size holds.
        Bytes l1 = Base01(1, "a", {0, 0, 'U', 0, 0}, 2);
        AppendRecords(l1, {Name("longer-name.txt")});
        FixSum(l1);
        cases.push_back({"level 1 records beyond the packed size", l1, -1});
    }
    for (Case& c : cases) {
        Bytes guarded = c.header;
        guarded.resize(c.header.size() + 16, 0xCC);  // must stay untouched
        int32_t available = c.available < 0 ? (int32_t)c.header.size() : c.available;
        EXPECT_FALSE(e.ParseHeader(guarded.data(), available)) << c.what;
        for (size_t i = c.header.size(); i < guarded.size(); ++i)
            ASSERT_EQ(guarded[i], 0xCC) << c.what;
    }

    // A name of 259 bytes still fits.
    Bytes h = Level2With({Name(std::string(259, 'n')), CrcRecord()});
    SealCrc(h, h.size() - 5);
    EXPECT_TRUE(Parse(h));
    EXPECT_EQ(strlen(e.CurrentName()), 259u);
}

TEST_F(HeaderTest, LevelZeroTimeIsLocal) {
    setenv("TZ", "UTC", 1);
    tzset();
    Bytes h = Base01(0, "a", {0, 0});
    ASSERT_TRUE(Parse(h));
    EXPECT_EQ(e.CurrentMember().time, 1609502400);  // 2021-01-01 12:00:00
    // The last DOS time a signed 32-bit time holds, the next one, and the
    // last DOS date: past 2038 a time has no value (-1).
    const struct {
        uint16_t time, date;
        int32_t expected;
    } cases[] = {
        {0x19C3, 0x7433, 2147483646},  // 2038-01-19 03:14:06
        {0x19C4, 0x7433, -1},          // 03:14:08
        {0xBF7D, 0xFF9F, -1},          // 2107-12-31 23:59:58
    };
    for (const auto& c : cases) {
        Bytes d = Base01(0, "a", {0, 0});
        Set16(d, 15, c.time);
        Set16(d, 17, c.date);
        FixSum(d);
        ASSERT_TRUE(Parse(d));
        EXPECT_EQ(e.CurrentMember().time, c.expected) << std::hex << c.date << " " << c.time;
    }
    setenv("TZ", "JST-9", 1);
    tzset();
    ASSERT_TRUE(Parse(h));
    EXPECT_EQ(e.CurrentMember().time, 1609502400 - 9 * 3600);
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace
