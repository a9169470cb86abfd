// Level-2 headers as lzhpack writes them, checked byte for byte and by the
// engine's own parser.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/lzh_extractor.h"
#include "tests/pack/pack_support.h"

using namespace lzhtest;

namespace {

// Reads a little-endian 16-bit field: bytes 0x34, 0x12 give 0x1234. Get32 and Get64 build on it
// the same way.
uint32_t Get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
uint64_t Get64(const Bytes& b, size_t at) {
    return Get32(b, at) | (uint64_t)Get32(b, at + 4) << 32;
}

// Every field but the name is fixed, so the tests can vary one field at a time and compare against
// known numbers.
lzhpack::CMemberHeader Sample(const std::string& name) {
    lzhpack::CMemberHeader m;
    m.name = name;
    m.packedSize = 0x1234;
    m.originalSize = 0x56789;
    m.dataCrc = 0xBEEF;
    m.writeTime = 1094040000;     // 2004-09-01 12:00:00 UTC
    m.creationTime = 1000000000;
    m.accessTime = 1100000000;
    return m;
}

// The expected layout for a 10-byte name: 24 bytes of fixed fields, then a 5-byte CRC record, a
// 13-byte name record (3 + 10), a 27-byte time record (3 + 24) and a 2-byte zero terminator, 71
// bytes in all.
TEST(MemberHeader, FieldsAndRecordsByteForByte) {
    Bytes h = lzhpack::BuildHeader(Sample("ReadMe.txt"));
    ASSERT_EQ(h.size(), 61u + 10);
    EXPECT_EQ(Get16(h, 0), h.size());
    EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 7), "-lh5-");
    EXPECT_EQ(Get32(h, 7), 0x1234u);
    EXPECT_EQ(Get32(h, 11), 0x56789u);
    EXPECT_EQ(Get32(h, 15), 1094040000u);
    EXPECT_EQ(h[20], 2);
    EXPECT_EQ(Get16(h, 21), 0xBEEFu);
    // Header CRC record first, so its place does not depend on the name.
    EXPECT_EQ(Get16(h, 24), 5u);
    EXPECT_EQ(h[26], 0x00);
    // The stored CRC is read here and checked last, once the rest of the layout is known to be
    // right.
    uint32_t storedCrc = Get16(h, 27);
    EXPECT_EQ(Get16(h, 29), 13u);
    EXPECT_EQ(h[31], 0x01);
    EXPECT_EQ(std::string(h.begin() + 32, h.begin() + 42), "ReadMe.txt");
    EXPECT_EQ(Get16(h, 42), 27u);
    EXPECT_EQ(h[44], 0x41);
    // FILETIME counts 100-nanosecond units, so each Unix second is multiplied by 10,000,000 and
    // added to this offset.
    const uint64_t k1970 = 116444736000000000ull;  // 1970-01-01 as FILETIME
    EXPECT_EQ(Get64(h, 45), k1970 + 1000000000ull * 10000000);  // creation
    EXPECT_EQ(Get64(h, 53), k1970 + 1094040000ull * 10000000);  // last write
    EXPECT_EQ(Get64(h, 61), k1970 + 1100000000ull * 10000000);  // last access
    EXPECT_EQ(Get16(h, 69), 0u);
    // The CRC covers the whole header with its own two bytes set to zero, so those bytes are
    // cleared before it is recomputed.
    Bytes zeroed = h;
    zeroed[27] = zeroed[28] = 0;
    EXPECT_EQ(storedCrc, Crc16(zeroed));
}

// Each header is parsed on its own, with no archive around it, so only header parsing is
// exercised.
TEST(MemberHeader, EngineReadsItsHeaders) {
    // Name lengths around the 256-byte header size, which needs padding.
    for (size_t n : {1u, 10u, 194u, 195u, 196u, 259u}) {
        // With 61 + n bytes, n = 195 gives exactly 256, whose low byte is 0, and 194 and 196 fall
        // on either side; 259 is the longest name accepted.
        Bytes h = lzhpack::BuildHeader(Sample(std::string(n, 'n')));
        ASSERT_FALSE(h.empty());
        EXPECT_NE(h[0], 0) << "a first byte of 0 reads as the end of the archive";
        CLzhExtractor engine;
        ASSERT_TRUE(engine.ParseHeader(h.data(), (int32_t)h.size())) << n;
        // The parser must report the size the header actually has, padding included, or the next
        // member would be looked for in the wrong place.
        EXPECT_EQ(engine.CurrentMember().headerSize, (int32_t)h.size());
        EXPECT_EQ(std::string(engine.CurrentName()), std::string(n, 'n'));
        EXPECT_EQ(engine.CurrentMember().method, METHOD_LH5);
        EXPECT_EQ(engine.CurrentMember().time, 1094040000);
        EXPECT_EQ(engine.CurrentMember().crc, 0xBEEF);
    }
}

TEST(MemberHeader, RefusesWhatDoesNotFit) {
    struct Row {
        const char* what;
        lzhpack::CMemberHeader member;
    };
    // The last three rows start from a valid sample and get their single bad field below, so their
    // order must match the indices used there.
    Row rows[] = {
        {"260-byte name", Sample(std::string(260, 'x'))},
        {"empty name", Sample("")},
        {"NUL in name", Sample(std::string("a\0b", 3))},
        {"packed over 2 GB", Sample("a")},
        {"original over 2 GB", Sample("a")},
        {"time after 2038", Sample("a")},
    };
    // 0x80000000 is 2^31, one past the largest signed 32-bit value.
    rows[3].member.packedSize = 0x80000000u;
    rows[4].member.originalSize = 0x80000000u;
    rows[5].member.writeTime = 0x80000000ll;
    for (const Row& row : rows) {
        EXPECT_THROW(lzhpack::BuildHeader(row.member), std::runtime_error) << row.what;
    }
}

// Names Windows cannot create, in code page 932 bytes; the empty answer
// means the name is accepted.
TEST(WindowsNames, RefusedAndAccepted) {
    struct Row {
        std::string name;
        const char* problem;  // part of the answer; "" for accepted
    };
    const Row rows[] = {
        {"CON", "device name CON"},
        {"con.txt", "device name CON"},
        {"Nul.tar.gz", "device name NUL"},
        {"aux .txt", "device name AUX"},
        {"COM1", "device name COM1"},
        {"lpt9.log", "device name LPT9"},
        {"com0", "device name COM0"},
        {"PRN", "device name PRN"},
        {"conin$", "device name CONIN$"},
        {"a<b", "'<'"},
        {"a>b", "'>'"},
        {"c:x", "':'"},
        {"say\"hi\"", "'\"'"},
        {"a/b", "'/'"},
        {"a\\b", "'\\'"},
        {"a|b", "'|'"},
        {"why?", "'?'"},
        {"*.txt", "'*'"},
        {"tab\tname", "0x09"},
        {"bell\x07", "0x07"},
        {"del\x7F", "0x7F"},
        {"unit\x1F", "0x1F"},  // the last control character
        {"name.", "ends in a dot"},
        {"..", "ends in a dot"},
        {"name ", "ends in a space"},
        // Close to the rules but fine:
        {"CONSOLE.txt", ""},
        {"COM10", ""},
        {"LPT", ""},
        {"nul_.txt", ""},
        {"a.b.c", ""},
        {".profile", ""},
        {" lead", ""},
        // Double-byte characters whose second byte is '\\' or '|':
        // \x95\x5C is a kanji, \x83\x7C a katakana.
        {"\x95\x5C.txt", ""},
        {"\x83\x5C\x83\x7C", ""},
    };
    // A refused name need only contain the expected phrase, so the rest of the message's wording
    // may change without breaking the test.
    for (const Row& row : rows) {
        std::string problem = lzhpack::WindowsNameProblem(row.name);
        if (*row.problem == 0)
            EXPECT_EQ(problem, "") << row.name;
        else
            EXPECT_NE(problem.find(row.problem), std::string::npos) << row.name << ": " << problem;
    }
}

}  // namespace
