// An installer's archive checked against the record its build left of it,
// before anything is written: the CRC-32, the record's lookup through the
// PE resource table, and the runs that check (BeginVerified,
// BeginPayloadCheck) on installers built here with damages of every kind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/crc32.h"
#include "engine/lzh_extractor.h"
#include "engine/payload_record.h"
#include "tests/support/archive_folder.h"
#include "tests/support/engine_probe.h"
#include "tests/support/extract_all.h"
#include "tests/support/greedy_lh5.h"
#include "tests/support/pe_builder.h"

using namespace lzhtest;

namespace {

// Program bytes that hold no '-', so that no scan position in them passes.
Bytes Program(size_t size) {
    Bytes b = RandomBytes(size, 77);
    for (auto& x : b)
        if (x == '-') x = 0;
    return b;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Every length, alignment and running value gives the CRC of the plain
// bit-by-bit definition, whichever form (tables, or carry-less folding of
// 64 and then 16 bytes at a time for longer runs) computes it.
TEST(Crc32, FastFormsAgreeWithTheDefinition) {
    auto bitwise = [](uint32_t crc, const uint8_t* p, size_t n) {
        uint32_t c = ~crc;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320 : c >> 1;
        }
        return ~c;
    };
    EXPECT_EQ(Crc32Update(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    const Bytes data = RandomBytes(70000, 18);
    for (uint32_t start : {0x00000000u, 0x00000001u, 0xFFFFFFFFu, 0xCBF43926u}) {
        for (size_t offset : {0, 1, 7, 15}) {
            for (size_t n = 0; n < 400; ++n)
                ASSERT_EQ(Crc32Update(start, &data[offset], n), bitwise(start, &data[offset], n))
                    << start << " " << offset << " " << n;
            for (size_t n : {4095, 65536, 69984})
                ASSERT_EQ(Crc32Update(start, &data[offset], n), bitwise(start, &data[offset], n)) << n;
        }
    }
}

class PayloadTest : public ArchiveFolderTest {
protected:
    void SetUp() override {
        ArchiveFolderTest::SetUp();
        plain = {SampleText(3000, 1), SampleText(150000, 2), SampleText(5000, 3)};
        members = {Stored("first.txt", plain[0]), Packed("middle.bin", plain[1]),
                   Stored("last.txt", plain[2])};
        archiveBytes = Archive(members);
        size_t at = 0;
        for (const Member& m : members) {
            headerAt.push_back(at);
            dataAt.push_back(at + Level2Header(m).size());
            at += MemberBytes(m, 2).size();
        }
        installer = BuildPe(PeImage(Program(30000), archiveBytes), &layout);
        out = dir + "/new\\folder";  // two levels the run would make
    }

    // The run's ExtractError, and the steps it took.
    int RunVerified(long* steps = nullptr) {
        if (!e.BeginVerified(archive.c_str(), out.c_str(), nullptr)) return e.m_error;
        return StepToEnd(e, steps);
    }

    std::vector<Bytes> plain;
    std::vector<Member> members;
    std::vector<size_t> headerAt, dataAt;  // in the archive
    Bytes archiveBytes;
    Bytes installer;
    PeLayout layout;
    CLzhExtractor e;
};

TEST_F(PayloadTest, RecordIsFoundThroughTheResourceTable) {
    CPayloadRecord r;
    Write(installer);
    ASSERT_EQ(ReadPayloadRecord(archive.c_str(), &r), PAYLOAD_RECORD_FOUND);
    EXPECT_EQ(r.start, (int32_t)layout.archiveAt);
    EXPECT_EQ(r.length, (int32_t)archiveBytes.size());
    EXPECT_EQ(r.crc, Crc32(archiveBytes));

    // Malformed files are answered without reading outside them (the
    // sanitizer build runs this too).
    PeImage noRecord(Program(100), archiveBytes);
    noRecord.withRecord = false;
    auto withRecord = [&](Bytes record) {
        PeImage image(Program(100), archiveBytes);
        image.record = record;
        return BuildPe(image);
    };
    Bytes shortRecord = PayloadRecordOf(archiveBytes);
    shortRecord.pop_back();
    Bytes otherForm = PayloadRecordOf(archiveBytes);
    otherForm[3] = '2';
    Bytes otherLength = PayloadRecordOf(archiveBytes);
    otherLength[4] ^= 1;
    PeLayout at;
    const Bytes good = BuildPe(PeImage(Program(100), archiveBytes), &at);
    Bytes renamedType = good;  // "ARCHIVES" becomes "ARCHIVEX"
    renamedType[at.resourceTableAt + 160 + 2 + 2 * 7] = 'X';
    Bytes noResourceTable = good;
    noResourceTable[0x40 + 24 + 96 + 16 + 3] = 0x77;  // an RVA outside every section
    Bytes manySections = good;
    manySections[0x40 + 6] = 97;
    Bytes loopingTable = good;  // the type's directory points at the root
    loopingTable[at.resourceTableAt + 16 + 4] = 0;
    Bytes cutHeaders = good;
    cutHeaders.resize(0x100);
    // The resource table is the third data directory: a count of 2 has none.
    Bytes twoDirectories = good, threeDirectories = good;
    twoDirectories[0x40 + 24 + 92] = 2;
    threeDirectories[0x40 + 24 + 92] = 3;
    // Header fields that disagree. The count promises the resource entry,
    // but the optional header ends inside it (its RVA in, its size out):
    // the section table follows at once, and is moved up to lie there.
    const size_t sectionTable = 0x40 + 24 + 224, cutOptional = 96 + 2 * 8 + 4;
    Bytes shortOptional = good;
    std::copy(good.begin() + sectionTable, good.begin() + sectionTable + 2 * 40,
              shortOptional.begin() + 0x40 + 24 + cutOptional);
    Set16(shortOptional, 0x40 + 20, cutOptional);
    // The resource section's file part ends where the record starts, its
    // size in memory goes on over it, and the file holds the bytes after.
    Bytes recordPastRawPart = good;
    const uint32_t rawPart = (uint32_t)(at.recordAt - at.resourceTableAt);
    Set16(recordPastRawPart, sectionTable + 40 + 16, rawPart & 0xFFFF);
    Set16(recordPastRawPart, sectionTable + 40 + 18, rawPart >> 16);

    const struct {
        const char* what;
        Bytes file;
        PayloadRecordLookup expected;
    } cases[] = {
        {"a plain archive", archiveBytes, PAYLOAD_RECORD_NONE},
        {"a program without a record", BuildPe(noRecord), PAYLOAD_RECORD_NONE},
        {"a record of 11 bytes", withRecord(shortRecord), PAYLOAD_RECORD_DAMAGED},
        {"a record of another form", withRecord(otherForm), PAYLOAD_RECORD_DAMAGED},
        {"a record of another length", withRecord(otherLength), PAYLOAD_RECORD_DAMAGED},
        {"no resource ARCHIVES", renamedType, PAYLOAD_RECORD_DAMAGED},
        {"a resource table outside the sections", noResourceTable, PAYLOAD_RECORD_NONE},
        {"more sections than the format allows", manySections, PAYLOAD_RECORD_NONE},
        {"a resource directory that points back", loopingTable, PAYLOAD_RECORD_DAMAGED},
        {"a file cut inside its headers", cutHeaders, PAYLOAD_RECORD_NONE},
        {"two data directories", twoDirectories, PAYLOAD_RECORD_NONE},
        {"three data directories", threeDirectories, PAYLOAD_RECORD_FOUND},
        {"an optional header too short for the entry its count promises", shortOptional,
         PAYLOAD_RECORD_NONE},
        {"a record beyond its section's part of the file", recordPastRawPart, PAYLOAD_RECORD_NONE},
        {"an empty file", {}, PAYLOAD_RECORD_NONE},
    };
    for (const auto& c : cases) {
        Write(c.file);
        EXPECT_EQ(ReadPayloadRecord(archive.c_str(), &r), c.expected) << c.what;
    }
    EXPECT_EQ(ReadPayloadRecord((dir + "/missing.exe").c_str(), &r), PAYLOAD_RECORD_NONE);
}

// The installer's run with the archive as built: the check takes a step
// per 64 KB and nothing exists at the destination until it has passed;
// then the run extracts as Begin does. The bar stands at 0 meanwhile.
TEST_F(PayloadTest, AnIntactArchiveIsCheckedBeforeAnythingIsWritten) {
    Write(installer);
    ASSERT_TRUE(e.BeginVerified(archive.c_str(), out.c_str(), nullptr));
    const long pieces = ((long)archiveBytes.size() + 0xFFFF) / 0x10000;
    bool done = false;
    for (long i = 1; i < pieces; ++i) {
        ASSERT_TRUE(e.Step(&done));
        EXPECT_FALSE(Exists(dir + "/new")) << "after piece " << i;
        EXPECT_EQ(e.Progress(), 0);
        EXPECT_STREQ(e.CurrentName(), "first.txt");
    }
    ASSERT_TRUE(e.Step(&done));  // the last piece: the folder, the first member opened
    EXPECT_TRUE(Exists(dir + "/new/folder"));
    EXPECT_STREQ(e.CurrentName(), "first.txt");
    ASSERT_EQ(StepToEnd(e), EXTRACT_OK);
    for (size_t m = 0; m < members.size(); ++m)
        EXPECT_EQ(ReadWholeFile(dir + "/new/folder/" + members[m].name), plain[m]);

    // StepMany checks a piece per call, as Step does.
    const std::string batch = dir + "/batch";
    ASSERT_TRUE(e.BeginVerified(archive.c_str(), batch.c_str(), nullptr));
    for (long i = 1; i < pieces; ++i) {
        ASSERT_TRUE(e.StepMany(&done, CLzhExtractor::kOutputChunk));
        EXPECT_FALSE(Exists(batch));
    }
    while (!done) ASSERT_TRUE(e.StepMany(&done, CLzhExtractor::kOutputChunk));
    for (size_t m = 0; m < members.size(); ++m)
        EXPECT_EQ(ReadWholeFile(batch + "/" + members[m].name), plain[m]);

    // The read-me branch checks the whole archive too, then extracts one.
    const std::string readme = dir + "/readme";
    ASSERT_TRUE(e.BeginVerified(archive.c_str(), readme.c_str(), "LAST.TXT"));
    ASSERT_EQ(StepToEnd(e), EXTRACT_OK);
    EXPECT_EQ(ListFolder(readme), std::vector<std::string>{"last.txt"});
}

// Every damage is refused before anything exists at the destination, not
// even its folder, with the code that gives message 2016 and a fault that
// says which.
TEST_F(PayloadTest, DamagedPayloadsAreRefusedBeforeAnyFileExists) {
    auto flipped = [&](size_t inArchive) {
        Bytes b = installer;
        b[layout.archiveAt + inArchive] ^= 0x20;
        return b;
    };
    auto withRecord = [&](const Bytes& record, bool recordFirst) {
        PeImage image(Program(30000), archiveBytes);
        image.record = record;
        image.recordFirst = recordFirst;
        return BuildPe(image);
    };
    auto cut = [&](bool recordFirst) {
        PeLayout l;
        PeImage image(Program(30000), archiveBytes);
        image.recordFirst = recordFirst;
        Bytes b = BuildPe(image, &l);
        b.resize(l.archiveAt + dataAt[2] + 100);
        return b;
    };
    PeImage none(Program(30000), archiveBytes);
    none.withRecord = false;
    Bytes otherCrc = PayloadRecordOf(archiveBytes);
    otherCrc[8] ^= 1;
    // A valid member before the archive: the scan would extract it instead.
    Bytes decoyProgram = Program(30000);
    const Bytes decoy = Archive({Stored("decoy.txt", {1})});
    std::copy(decoy.begin(), decoy.end(), decoyProgram.begin() + 1000);

    const struct {
        const char* what;
        Bytes file;
        int fault;
    } cases[] = {
        {"a name byte of the first header", flipped(headerAt[0] + 30), PAYLOAD_MISPLACED},
        {"the first header's size field", flipped(headerAt[0] + 7), PAYLOAD_MISPLACED},
        {"a middle header", flipped(headerAt[1] + 30), PAYLOAD_CRC},
        {"a data byte of the first member", flipped(dataAt[0] + 10), PAYLOAD_CRC},
        {"a data byte of the middle member", flipped(dataAt[1] + 5000), PAYLOAD_CRC},
        {"a data byte of the last member", flipped(dataAt[2] + 4999), PAYLOAD_CRC},
        {"the end mark", flipped(archiveBytes.size() - 1), PAYLOAD_CRC},
        {"the archive cut, the record before it", cut(true), PAYLOAD_CUT},
        {"the archive cut, the record after it", cut(false), PAYLOAD_BAD_RECORD},
        {"a record of another CRC", withRecord(otherCrc, false), PAYLOAD_CRC},
        {"no record", BuildPe(none), PAYLOAD_NO_RECORD},
        {"a plain archive", archiveBytes, PAYLOAD_NO_RECORD},
        {"a valid header before the archive", BuildPe(PeImage(decoyProgram, archiveBytes)),
         PAYLOAD_MISPLACED},
    };
    for (const auto& c : cases) {
        Write(c.file);
        EXPECT_EQ(RunVerified(), EXTRACT_ERR_PAYLOAD) << c.what;
        EXPECT_EQ(e.PayloadFault(), c.fault) << c.what;
        EXPECT_EQ(ListFolder(dir), std::vector<std::string>{"setup.exe"}) << c.what;
        EXPECT_TRUE(CLzhExtractorProbe(e).FilesClosed()) << c.what;
    }
    // The same engine extracts an intact installer afterwards.
    Write(installer);
    EXPECT_EQ(RunVerified(), EXTRACT_OK);
    EXPECT_EQ(e.PayloadFault(), PAYLOAD_OK);
}

// The check alone, as lzhx t runs it: done once the archive has passed,
// nothing written; a damage fails it as it fails the installer's run.
TEST_F(PayloadTest, TheCheckAloneWritesNothing) {
    Write(installer);
    ASSERT_TRUE(e.BeginPayloadCheck(archive.c_str()));
    long steps = 0;
    EXPECT_EQ(StepToEnd(e, &steps), EXTRACT_OK);
    EXPECT_EQ(steps, ((long)archiveBytes.size() + 0xFFFF) / 0x10000);
    Bytes damaged = installer;
    damaged[layout.archiveAt + dataAt[2]] ^= 1;
    Write(damaged);
    ASSERT_TRUE(e.BeginPayloadCheck(archive.c_str()));
    EXPECT_EQ(StepToEnd(e), EXTRACT_ERR_PAYLOAD);
    EXPECT_EQ(e.PayloadFault(), PAYLOAD_CRC);
    EXPECT_EQ(ListFolder(dir), std::vector<std::string>{"setup.exe"});
}

}  // namespace
