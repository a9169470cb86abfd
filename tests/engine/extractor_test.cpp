// CLzhExtractor as the installer drives it: the archive scan, the
// destination folder, the member walk with its filter, stored members,
// CRC checks, time stamps, Abort, and every failure's cleanup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/lzh_extractor.h"
#include "tests/support/archive_folder.h"
#include "tests/support/engine_probe.h"
#include "tests/support/extract_all.h"
#include "tests/support/greedy_lh5.h"
#include "tests/support/header_list.h"
#include "tests/support/lh5_blocks.h"
#include "tests/support/lzh_builder.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/run_command.h"

using namespace lzhtest;

namespace {

// Junk that holds no '-', so that no scan position in it is ever tested.
Bytes Junk(size_t size, uint32_t seed) {
    Bytes b = RandomBytes(size, seed);
    for (auto& x : b)
        if (x == '-') x = 0;
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A level-0 header with nothing after the name (D = 22): no data CRC.
Bytes Level0WithoutCrc(const Member& m) {
    Bytes h = Level0Header(m);
    h.resize(h.size() - 2);
    h[0] = (uint8_t)(h.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum = (uint8_t)(sum + h[i]);
    h[1] = sum;
    return h;
}

class ExtractorTest : public ArchiveFolderTest {
protected:
    int Run(const char* filter = nullptr) { return ExtractAll(e, archive, out, filter); }
    // A tool's run from the file's first byte, a header there, with folders
    // kept or dropped.
    int RunWithFolders(int32_t mode) {
        if (!e.BeginAt(archive.c_str(), out.c_str(), 0, -1, mode)) return e.m_error;
        return StepToEnd(e);
    }
    // Steps until done or failure; the number of Step calls made.
    int StepsToEnd(bool* ok) {
        long steps = 0;
        *ok = StepToEnd(e, &steps) == EXTRACT_OK;
        return (int)steps;
    }
    // The member under way is written here (the engine's path ends in its
    // ANSI form, "\\~0000.tmp").
    std::string TempOut() { return Out(strrchr(probe.TempPath(), '\\') + 1); }

    CLzhExtractor e;
    CLzhExtractorProbe probe{e};
};

TEST_F(ExtractorTest, ArchiveIsFoundAtTheExactOffsetOfItsFirstHeader) {
    // Small archives lie wholly in the last 511 bytes of the file; the
    // 40000-byte member puts the header far from the end.
    for (size_t memberSize : {10u, 40000u}) {
        for (size_t offset : {0u, 1u, 511u, 16383u, 16384u, 16385u, 40000u}) {
            Member m = Stored("a.bin", RandomBytes(memberSize, 5));
            Write(Concat(Junk(offset, 9), Archive({m})));
            ASSERT_TRUE(e.Begin(archive.c_str(), out.c_str(), nullptr));
            EXPECT_EQ(e.CurrentMember().headerPos, (int32_t)offset) << memberSize;
            bool ok;
            StepsToEnd(&ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(ReadWholeFile(Out("a.bin")), m.data);
        }
    }
}

// The smallest header (level 0, no name, no data CRC: 22 bytes) as the
// file's last bytes: the scan's last position, in the first window and
// after refills, found as the start of an archive without an end mark.
TEST_F(ExtractorTest, AHeaderInTheFilesLast22BytesIsFound) {
    const Bytes last = Level0WithoutCrc(Stored("", {}));
    ASSERT_EQ(last.size(), 22u);
    for (size_t offset : {0u, 1u, 490u, 16362u, 16363u, 40000u}) {
        SCOPED_TRACE(offset);
        Write(Concat(Junk(offset, 13), last));
        EXPECT_EQ(ArchiveStart(archive), (int64_t)offset);
        Bytes cut = Concat(Junk(offset, 13), last);
        cut.pop_back();
        Write(cut);
        EXPECT_EQ(ArchiveStart(archive), -1);
        EXPECT_FALSE(e.BeginTest(archive.c_str(), nullptr));
        EXPECT_EQ(e.m_error, EXTRACT_ERR_NO_ARCHIVE);
    }
}

TEST_F(ExtractorTest, ScanPassesOverSpotsThatAreNoHeader) {
    Member m = Stored("a.txt", Bytes{'h', 'i'});
    Bytes real = Level2Header(m);
    Bytes damaged = real;
    damaged[10] ^= 1;  // header CRC no longer matches
    Bytes file = Junk(100, 1);
    // Method ids stored as text after zero bytes look like an end mark.
    const char text[] = "\0\0-lh5-\0\0\0-lh0-xyz-lz4-";
    file.insert(file.end(), text, text + sizeof text);
    file = Concat(file, Junk(16384 - 100 - sizeof text - 3, 2));
    // A decoy across the first window refill.
    file.insert(file.end(), {0, 0, '-', 'l', 'h', '5', '-', 0});
    file = Concat(file, damaged);
    file = Concat(file, Junk(300, 3));
    const size_t at = file.size();
    file = Concat(file, Archive({m}));
    Write(file);
    ASSERT_TRUE(e.Begin(archive.c_str(), out.c_str(), nullptr));
    EXPECT_EQ(e.CurrentMember().headerPos, (int32_t)at);
}

TEST_F(ExtractorTest, NoArchive) {
    Bytes cutHeader = Level2Header(Stored("a", {1}));
    cutHeader.pop_back();
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"21 bytes", Bytes(21, '-')},
        {"only the end mark", Concat(Junk(1000, 4), Bytes{0})},
        {"a header cut short", cutHeader},
        {"junk across several windows", Junk(50000, 5)},
    };
    for (auto& c : cases) {
        Write(c.bytes);
        EXPECT_EQ(Run(), EXTRACT_ERR_NO_ARCHIVE) << c.what;
        EXPECT_FALSE(probe.In().IsOpen());
    }
    EXPECT_EQ(ExtractAll(e, dir + "/missing.exe", out), EXTRACT_ERR_OPEN_ARCHIVE);
}

TEST_F(ExtractorTest, FolderTextsEndWithOneBackslashAndMissingLevelsAreCreated) {
    Write(Archive({Stored("a.txt", {'x'})}));
    const struct {
        std::string given, folder, native;
    } cases[] = {
        {"\\one", "\\one\\", "/one"},
        {"\\two\\", "\\two\\", "/two"},
        {"\\three\\a\\b\\c", "\\three\\a\\b\\c\\", "/three/a/b/c"},
        {"\\four\\a\\b\\", "\\four\\a\\b\\", "/four/a/b"},
        // 0x5C as the trail byte of a double-byte character is no separator.
        {"\\\x95\x5C", "\\\x95\x5C\\", "/\xE8\xA1\xA8"},
        {"\\\x95\x5C\\\x95\x5C\\x", "\\\x95\x5C\\\x95\x5C\\x\\", "/\xE8\xA1\xA8/\xE8\xA1\xA8/x"},
    };
    for (auto& c : cases) {
        ASSERT_EQ(ExtractAll(e, archive, dir + c.given), EXTRACT_OK) << c.given;
        EXPECT_EQ(std::string(probe.Folder()), dir + c.folder);
        EXPECT_EQ(ReadWholeFile(dir + c.native + "/a.txt"), Bytes{'x'}) << c.given;
    }
}

TEST_F(ExtractorTest, ShortFolderTextsKeepTheirFinalBackslash) {
    Write(Archive({Stored("a.txt", {'x'})}));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Relative texts of up to 3 bytes that name an existing folder, like a
    // drive root.
    ASSERT_EQ(mkdir("a", 0755), 0);
    ASSERT_EQ(mkdir("ab", 0755), 0);
    const struct {
        const char *given, *folder;
    } cases[] = {{"a\\", "a\\"}, {"ab\\", "ab\\"}, {"abc\\", "abc\\"}, {"abcd", "abcd\\"}};
    for (auto& c : cases) {
        EXPECT_EQ(ExtractAll(e, archive, c.given), EXTRACT_OK) << c.given;
        EXPECT_STREQ(probe.Folder(), c.folder);
    }
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(FileExists(dir + "/ab/a.txt"));
}

TEST_F(ExtractorTest, FolderThatCannotBeUsed) {
    Write(Archive({Stored("a.txt", {'x'})}));
    WriteWholeFile(dir + "/file", {1});
    EXPECT_EQ(ExtractAll(e, archive, dir + "/file"), EXTRACT_ERR_CREATE_FOLDER);
    EXPECT_FALSE(probe.In().IsOpen());
    EXPECT_EQ(ExtractAll(e, archive, dir + "/file\\sub"), EXTRACT_ERR_CREATE_FOLDER);
    EXPECT_EQ(ExtractAll(e, archive, ""), EXTRACT_ERR_CREATE_FOLDER);
    EXPECT_FALSE(e.Begin(archive.c_str(), nullptr, nullptr));
    EXPECT_EQ(e.m_error, EXTRACT_ERR_CREATE_FOLDER);
}

// Texts are held in 260 bytes: what does not fit is refused, never cut.
TEST_F(ExtractorTest, TextsThatDoNotFitInTheirBuffers) {
    Write(Archive({Stored("a.txt", {'x'}), Stored("readme.txt", {'y'})}));
    std::string base = dir + "\\";
    // 259 bytes fit, but not with the backslash that is appended.
    std::string folder259 = base + std::string(259 - base.size(), 'f');
    EXPECT_EQ(ExtractAll(e, archive, folder259), EXTRACT_ERR_CREATE_FOLDER);
    EXPECT_EQ(ExtractAll(e, archive, folder259 + "g"), EXTRACT_ERR_CREATE_FOLDER);
    // 258 bytes plus the backslash fit; the member name then does not.
    std::string folder258 = base + std::string(258 - base.size(), 'f');
    EXPECT_EQ(ExtractAll(e, archive, folder258), EXTRACT_ERR_CREATE_FILE);
    EXPECT_FALSE(probe.In().IsOpen());
    // A filter longer than any member name.
    std::string filter(260, 'a');
    EXPECT_EQ(ExtractAll(e, archive, out, filter.c_str()), EXTRACT_ERR_NO_ARCHIVE);
    // Folder and name at exactly 259 bytes still work, for a name at least
    // as long as the temporary one (~0000.tmp) it is written under first.
    std::string exact = base + std::string(259 - base.size() - 1 - 10, 'e');
    EXPECT_EQ(ExtractAll(e, archive, exact, "readme.txt"), EXTRACT_OK);
    EXPECT_EQ(strlen(probe.OutPath()), 259u);
    // One byte more and the pair leaves no room for the terminator: the
    // path is refused before it is written, not cut or run past its end.
    EXPECT_EQ(ExtractAll(e, archive, exact + "e", "readme.txt"), EXTRACT_ERR_CREATE_FILE);
    EXPECT_LT(strnlen(probe.OutPath(), 260), 260u);
    // A shorter name fits, but its temporary name does not.
    std::string roomFor5 = base + std::string(259 - base.size() - 1 - 5, 'e');
    EXPECT_EQ(ExtractAll(e, archive, roomFor5, "a.txt"), EXTRACT_ERR_CREATE_FILE);
    // The temporary name (~0000.tmp, 9 bytes) just fits after 250 bytes of
    // folder, and a 9-byte name with it; after 251 an 8-byte name fits but
    // the temporary name does not.
    Write(Archive({Stored("abcde.txt", {'9'}), Stored("abcd.txt", {'8'})}));
    std::string folder250 = base + std::string(250 - base.size() - 1, 'g');
    EXPECT_EQ(ExtractAll(e, archive, folder250, "abcde.txt"), EXTRACT_OK);
    EXPECT_EQ(strlen(probe.OutPath()), 259u);
    std::string folder251 = base + std::string(251 - base.size() - 1, 'h');
    EXPECT_EQ(ExtractAll(e, archive, folder251, "abcd.txt"), EXTRACT_ERR_CREATE_FILE);
    // A filter of 259 bytes names a member of 259.
    const std::string longest(259, 'r');
    Write(Archive({Stored("a.txt", {1}), Stored(longest, {2})}));
    ASSERT_TRUE(e.BeginTest(archive.c_str(), longest.c_str()));
    EXPECT_EQ(std::string(e.CurrentName()), longest);
    e.Abort();
}

TEST_F(ExtractorTest, FilterSelectsOneMemberIgnoringTheCaseOfLetters) {
    Write(Archive({Stored("first.txt", {1}), Stored("ReadMe.txt", {2, 2}),
                   Stored("last.txt", {3})}));
    ASSERT_TRUE(e.Begin(archive.c_str(), out.c_str(), "readme.TXT"));
    EXPECT_STREQ(e.CurrentName(), "ReadMe.txt");
    bool ok;
    EXPECT_EQ(StepsToEnd(&ok), 1);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(probe.In().IsOpen());
    EXPECT_EQ(ReadWholeFile(Out("ReadMe.txt")), (Bytes{2, 2}));
    EXPECT_FALSE(FileExists(Out("first.txt")));
    EXPECT_FALSE(FileExists(Out("last.txt")));

    EXPECT_EQ(Run("ReadMe.tx"), EXTRACT_ERR_NO_ARCHIVE);
    EXPECT_EQ(Run(""), EXTRACT_OK);
    EXPECT_TRUE(FileExists(Out("first.txt")));
    EXPECT_TRUE(FileExists(Out("last.txt")));
}

TEST_F(ExtractorTest, StoredMemberTakesSixteenKilobytesPerStep) {
    Member m = Stored("big.bin", RandomBytes(40000, 6));
    Write(Archive({m}));
    ASSERT_TRUE(e.Begin(archive.c_str(), out.c_str(), nullptr));
    const int progress[] = {0, 40, 81};
    bool done = false;
    for (int step = 0; step < 3; ++step) {
        EXPECT_EQ(e.Progress(), progress[step]);
        EXPECT_FALSE(done);
        ASSERT_TRUE(e.Step(&done));
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(ReadWholeFile(Out("big.bin")), m.data);
}

// Progress is the share of the member produced, truncated, at every step:
// so it runs from 0 up and never falls, for members past 21 MB too, where
// the bytes produced times 100 no longer fit in 32 bits.
TEST_F(ExtractorTest, ProgressIsTheShareOfTheMemberProducedAtEveryStep) {
    const int32_t size = 22 << 20;
    // -lh5-: one literal, then a run of 256 bytes per step.
    std::vector<Token> tokens = {Lit('p')};
    while ((int64_t)(tokens.size() - 1) * 256 + 1 < size) tokens.push_back(Match(256, 1));
    BitWriter w;
    for (size_t i = 0; i < tokens.size(); i += 60000)
        PutBlock(w, std::vector<Token>(tokens.begin() + (long)i,
                                       tokens.begin() + (long)std::min(i + 60000, tokens.size())));
    const struct {
        Member member;
        int32_t first, perStep;  // bytes produced by the first step and each later one
    } cases[] = {
        {Stored("s.bin", Bytes((size_t)size, 0x5A)), 16384, 16384},
        {Lh5("p.bin", w.Finish(), Bytes((size_t)size, 'p')), 1, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member.name);
        Write(Archive({c.member}));
        ASSERT_TRUE(e.BeginTest(archive.c_str(), nullptr));
        EXPECT_EQ(e.Progress(), 0);
        int64_t produced = 0;
        for (long step = 0;; ++step) {
            bool done = false;
            ASSERT_TRUE(e.Step(&done));
            if (done) break;
            produced = std::min<int64_t>(size, produced + (step == 0 ? c.first : c.perStep));
            ASSERT_EQ(e.Progress(), (int)(produced * 100 / size)) << "step " << step;
        }
        EXPECT_EQ(produced * 100 / size, 99);  // the last step ends the member, then the run
    }
}

TEST_F(ExtractorTest, EmptyStoredMemberTakesOneStep) {
    Write(Archive({Stored("empty", {}), Stored("next", {7})}));
    ASSERT_TRUE(e.Begin(archive.c_str(), out.c_str(), nullptr));
    EXPECT_EQ(e.Progress(), 0);
    bool done = false;
    ASSERT_TRUE(e.Step(&done));
    EXPECT_FALSE(done);
    EXPECT_STREQ(e.CurrentName(), "next");
    EXPECT_TRUE(FileExists(Out("empty")));
    EXPECT_EQ(ReadWholeFile(Out("empty")).size(), 0u);
}

TEST_F(ExtractorTest, MembersLandInTheFolderWithoutTheirPaths) {
    Write(Archive({Stored("dir/sub\\same.txt", {1}), Stored("C:same.txt", {2, 2}),
                   Stored("x\\y\\other.txt", {3})}));
    ASSERT_EQ(Run(), EXTRACT_OK);
    EXPECT_EQ(ReadWholeFile(Out("same.txt")), (Bytes{2, 2}));  // the later one wins
    EXPECT_EQ(ReadWholeFile(Out("other.txt")), Bytes{3});
}

// The tools' ways with folders: kept below the destination (nothing lands
// outside it, whatever the stored path), or dropped as the installer
// drops them, with folder entries passed over. To the installer a folder
// entry is an invalid header: its scan passes over the first, and its walk
// stops at the last.
TEST_F(ExtractorTest, FolderModes) {
    Member nested = Stored("a.txt", {1});
    nested.extra = {Record{2, Bytes{'d', 0xFF, 'e', 0xFF}}};
    const Bytes archiveBytes = Concat(
        Concat(MemberBytes(LhdFolder("d"), 2), MemberBytes(nested, 2)),
        Archive({Stored("..\\..\\up.txt", {2}), Stored("/abs.txt", {3}),
                 Stored("C:\\w\\drive.txt", {4}), LhdFolder("empty")}));
    Write(archiveBytes);
    const struct {
        int32_t mode;
        int error;
        std::vector<std::string> tree;  // of dir, the archive left out
    } cases[] = {
        {FOLDERS_KEPT, EXTRACT_OK,
         {"out/", "out/abs.txt", "out/d/", "out/d/e/", "out/d/e/a.txt", "out/empty/", "out/up.txt",
          "out/w/", "out/w/drive.txt"}},
        {FOLDERS_SKIPPED, EXTRACT_OK,
         {"out/", "out/a.txt", "out/abs.txt", "out/drive.txt", "out/up.txt"}},
        {FOLDERS_NONE, EXTRACT_ERR_BAD_HEADER,
         {"out/", "out/a.txt", "out/abs.txt", "out/drive.txt", "out/up.txt"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
        // The member under way is written beside its own file.
        if (c.mode == FOLDERS_KEPT) {
            ASSERT_TRUE(e.BeginAt(archive.c_str(), out.c_str(), 0, -1, c.mode));
            bool done = false;
            ASSERT_TRUE(e.Step(&done));
            EXPECT_EQ(std::string(probe.TempPath()), out + "\\d\\e\\~0000.tmp");
        }
        EXPECT_EQ(c.mode == FOLDERS_NONE ? Run() : RunWithFolders(c.mode), c.error);
        std::vector<std::string> tree = ListTree(dir);
        tree.erase(std::remove(tree.begin(), tree.end(), "setup.exe"), tree.end());
        EXPECT_EQ(tree, c.tree);
    }
}

// A kept path that leaves a member of data no name of its own, or a folder
// entry where a file is, cannot be made; the members before stay.
TEST_F(ExtractorTest, KeptPathsThatCannotBeMade) {
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    WriteWholeFile(Out("file"), {9});
    const struct {
        const char* what;
        Member member;
    } cases[] = {
        {"a name that is a folder", Stored("d\\", {1})},
        {"a name that climbs", Stored("d\\..", {1})},
        {"a name that stays", Stored("d\\.", {1})},
        {"a folder entry on a file", LhdFolder("file")},
        {"longer than the engine's texts", Stored(std::string(250, 'n') + "\\x", {1})},
    };
    for (auto& c : cases) {
        Write(Archive({Stored("first.txt", {1}), c.member}));
        EXPECT_EQ(RunWithFolders(FOLDERS_KEPT), EXTRACT_ERR_CREATE_FILE) << c.what;
        EXPECT_TRUE(FileExists(Out("first.txt"))) << c.what;
        EXPECT_EQ(ReadWholeFile(Out("file")), Bytes{9}) << c.what;
    }
}

// A run from a given header (one a listing found) up to another: the
// members between, and those after when no end is given. No scan: the
// first header need not be the archive's first.
TEST_F(ExtractorTest, RunsFromOneHeaderToAnother) {
    const std::vector<Member> members = {Stored("m0", {0}), Stored("m1", {1}), Stored("m2", {2}),
                                         Stored("m3", {3})};
    std::vector<int32_t> at;
    Bytes bytes = Junk(700, 30);
    for (const Member& m : members) {
        at.push_back((int32_t)bytes.size());
        bytes = Concat(bytes, MemberBytes(m, 2));
    }
    bytes.push_back(0);
    Write(bytes);
    const struct {
        int from, end;  // member indexes; end -1: to the archive's end
        std::vector<std::string> extracted;
    } cases[] = {
        {0, -1, {"m0", "m1", "m2", "m3"}},
        {1, 3, {"m1", "m2"}},
        {2, 3, {"m2"}},
        {3, -1, {"m3"}},
    };
    for (bool test : {false, true}) {
        for (auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.end));
            ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
            const int32_t end = c.end < 0 ? -1 : at[(size_t)c.end];
            ASSERT_TRUE(test ? e.BeginTestAt(archive.c_str(), at[(size_t)c.from], end)
                             : e.BeginAt(archive.c_str(), out.c_str(), at[(size_t)c.from], end,
                                         FOLDERS_SKIPPED));
            long steps = 0;
            EXPECT_EQ(StepToEnd(e, &steps), EXTRACT_OK);
            EXPECT_EQ(steps, (long)c.extracted.size());
            EXPECT_EQ(ListFolder(out), test ? std::vector<std::string>{} : c.extracted);
        }
    }
    // Where no member header is, or none before the end.
    const int32_t kept = FOLDERS_SKIPPED;
    EXPECT_FALSE(e.BeginAt(archive.c_str(), out.c_str(), at[1] + 2, -1, kept));
    EXPECT_EQ(e.m_error, EXTRACT_ERR_BAD_HEADER);
    EXPECT_FALSE(e.BeginAt(archive.c_str(), out.c_str(), at[1], at[1], kept));
    EXPECT_EQ(e.m_error, EXTRACT_ERR_NO_ARCHIVE);
    EXPECT_FALSE(e.BeginAt(archive.c_str(), out.c_str(), (int32_t)bytes.size() - 1, -1, kept));
    EXPECT_EQ(e.m_error, EXTRACT_ERR_NO_ARCHIVE);
    EXPECT_FALSE(e.BeginAt(archive.c_str(), out.c_str(), -1, -1, kept));
    EXPECT_EQ(e.m_error, EXTRACT_ERR_NO_ARCHIVE);
    EXPECT_FALSE(probe.In().IsOpen());
}

// Headers the engine refuses for one fault it can name, as the walk reads
// them for a tool's message, with the sizes and name as stored; a header
// it reads, or one damaged besides, has no such fault.
TEST_F(ExtractorTest, UnsupportedHeadersFoundWithTheirReason) {
    Member lh7 = Stored("x7.bin", {7});
    lh7.method = "-lh7-";
    Member longName = Stored(std::string(300, 'n'), {1});
    Member big = Stored("big.bin", {});
    big.packedSize = 0xC0000000u;  // 3 GB
    big.originalSize = 0xC0000000u;
    Member bigOriginal = Stored("zeros.bin", {1, 2});
    bigOriginal.originalSize = 0x90000000u;
    Member bigLevel1 = big;
    bigLevel1.extra = {Record{0x54, Bytes(4, 0)}};  // a record of 7 bytes, counted in the packed size
    Bytes damaged = MemberBytes(lh7, 0);
    damaged[1] ^= 1;
    const struct {
        const char* what;
        Bytes header;
        bool found;
        const char* method;
        int64_t packed, original;
        int32_t nameLength;
    } cases[] = {
        {"unknown method", MemberBytes(lh7, 2), true, "-lh7-", 1, 1, 6},
        {"name of 300 bytes", MemberBytes(longName, 2), true, "-lh0-", 1, 1, 300},
        {"3 GB", Level2Header(big), true, "-lh0-", 0xC0000000ll, 0xC0000000ll, 7},
        {"3 GB at level 0", Level0Header(big), true, "-lh0-", 0xC0000000ll, 0xC0000000ll, 7},
        {"3 GB at level 1", Level1Header(bigLevel1), true, "-lh0-", 0xC0000000ll, 0xC0000000ll, 7},
        {"2.25 GB from 2 bytes", MemberBytes(bigOriginal, 2), true, "-lh0-", 2, 0x90000000ll, 9},
        {"a header the engine reads", MemberBytes(Stored("ok.txt", {1}), 2), false, "", 0, 0, 0},
        {"damaged as well", damaged, false, "", 0, 0, 0},
    };
    for (auto& c : cases) {
        Write(Concat(Junk(100, 31), c.header));
        CLzhHeader found;
        ASSERT_TRUE(FindHeader(archive, SCAN_ANY, &found)) << c.what;
        EXPECT_EQ(found.fault != HEADER_SOUND && found.fault != HEADER_DAMAGED, c.found) << c.what;
        if (!c.found) continue;
        EXPECT_EQ(found.headerPos, 100) << c.what;
        EXPECT_STREQ(found.methodId, c.method) << c.what;
        EXPECT_EQ(found.packedSize, c.packed) << c.what;
        EXPECT_EQ(found.originalSize, c.original) << c.what;
        EXPECT_EQ(found.nameLength, c.nameLength) << c.what;
        EXPECT_EQ(strlen(found.name), (size_t)std::min(c.nameLength, 259)) << c.what;
    }
}

// An engine that goes out of scope during a run ends it as Abort does:
// the member under way, still a temporary file, is removed, and the
// archive closed.
TEST_F(ExtractorTest, AnEngineDestroyedDuringARunEndsIt) {
    Write(Archive({Stored("a.bin", RandomBytes(40000, 1)), Stored("b.bin", {1})}));
    const int before = OpenDescriptors();
    {
        CLzhExtractor run;
        ASSERT_TRUE(run.Begin(archive.c_str(), out.c_str(), nullptr));
        bool done = false;
        ASSERT_TRUE(run.Step(&done));
        ASSERT_EQ(ListFolder(out), std::vector<std::string>{"~0000.tmp"});
    }
    EXPECT_EQ(ListFolder(out), std::vector<std::string>{});
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ExtractorTest, CrcMismatchDeletesOnlyThatMember) {
    Member bad = Stored("bad.bin", RandomBytes(20000, 7));
    bad.crc = Crc16(bad.data) ^ 1;
    Write(Archive({Stored("good.bin", {1, 2}), bad, Stored("after.bin", {3})}));
    EXPECT_EQ(Run(), EXTRACT_ERR_CRC);
    EXPECT_TRUE(FileExists(Out("good.bin")));
    EXPECT_FALSE(FileExists(Out("bad.bin")));
    EXPECT_FALSE(FileExists(Out("after.bin")));
    EXPECT_FALSE(probe.In().IsOpen());
    EXPECT_FALSE(probe.Out().IsOpen());
}

TEST_F(ExtractorTest, MemberWithoutDataCrcIsTakenAsProduced) {
    Member m = Stored("nocrc.bin", RandomBytes(100, 8));
    Write(Concat(Concat(Level0WithoutCrc(m), m.data), Bytes{0}));
    ASSERT_EQ(Run(), EXTRACT_OK);
    EXPECT_EQ(ReadWholeFile(Out("nocrc.bin")), m.data);
}

TEST_F(ExtractorTest, FileTimesAreTheMemberTime) {
    setenv("TZ", "UTC", 1);
    tzset();
    const struct {
        int level;
        uint32_t time;     // level 2
        int64_t expected;  // -1: left as it was
    } cases[] = {
        {2, 1234567890u, 1234567890},
        {2, 0u, 0},
        {0, 0u, 1609502400},  // DOS 2021-01-01 12:00:00, local = UTC here
        {1, 0u, 1609502400},
        {2, 0x80000000u, -1},  // no calendar form
    };
    for (auto& c : cases) {
        Member m = Stored("t.bin", {1, 2, 3});
        m.time = c.time;
        Write(Archive({m}, c.level));
        const time_t before = time(nullptr);
        ASSERT_EQ(Run(), EXTRACT_OK) << c.level;
        struct stat st;
        ASSERT_EQ(stat(Out("t.bin").c_str(), &st), 0);
        if (c.expected < 0) {
            EXPECT_GE(st.st_mtime, before - 5);
        } else {
            EXPECT_EQ(st.st_mtime, c.expected) << c.level;
            EXPECT_EQ(st.st_atime, c.expected) << c.level;
            EXPECT_EQ(st.st_mtim.tv_nsec, 0);
        }
    }
}

TEST_F(ExtractorTest, AbortDeletesThePartialMemberOnly) {
    Member big = Stored("big.bin", RandomBytes(40000, 9));
    Write(Archive({Stored("first.bin", {1}), big}));
    ASSERT_TRUE(e.Begin(archive.c_str(), out.c_str(), nullptr));
    bool done = false;
    ASSERT_TRUE(e.Step(&done));  // first.bin done, big.bin opened
    ASSERT_TRUE(e.Step(&done));
    ASSERT_TRUE(FileExists(TempOut()));  // written under its temporary name
    EXPECT_FALSE(FileExists(Out("big.bin")));
    e.Abort();
    EXPECT_FALSE(FileExists(TempOut()));
    EXPECT_FALSE(FileExists(Out("big.bin")));
    EXPECT_TRUE(FileExists(Out("first.bin")));
    EXPECT_EQ(e.m_error, EXTRACT_OK);
    EXPECT_FALSE(probe.In().IsOpen());
    EXPECT_FALSE(probe.Out().IsOpen());
}

// Outside the calling order nothing that is finished is ever touched.
TEST_F(ExtractorTest, CallsOutsideARunLeaveFinishedFilesAlone) {
    Write(Archive({Stored("a.bin", {1}), Stored("last.bin", {2})}));
    e.Abort();  // no run yet
    bool done = false;
    EXPECT_FALSE(e.Step(&done));
    ASSERT_EQ(Run(), EXTRACT_OK);
    e.Abort();
    EXPECT_TRUE(FileExists(Out("last.bin")));
    EXPECT_FALSE(e.Step(&done));
    EXPECT_FALSE(done);
    EXPECT_EQ(e.m_error, EXTRACT_OK);
    EXPECT_EQ(ReadWholeFile(Out("last.bin")), Bytes{2});

    // After a failed run too.
    EXPECT_EQ(ExtractAll(e, archive, ""), EXTRACT_ERR_CREATE_FOLDER);
    EXPECT_FALSE(e.Step(&done));
    EXPECT_EQ(e.m_error, EXTRACT_ERR_CREATE_FOLDER);
    EXPECT_TRUE(FileExists(Out("last.bin")));
}

TEST_F(ExtractorTest, BeginDuringARunAbortsItFirst) {
    Write(Archive({Stored("big.bin", RandomBytes(40000, 10))}));
    ASSERT_TRUE(e.Begin(archive.c_str(), out.c_str(), nullptr));
    bool done = false;
    ASSERT_TRUE(e.Step(&done));
    std::string other = dir + "/other";
    ASSERT_TRUE(e.Begin(archive.c_str(), other.c_str(), nullptr));
    EXPECT_FALSE(FileExists(Out("big.bin")));
    bool ok;
    StepsToEnd(&ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(FileExists(other + "/big.bin"));
}

// Failures after a member's file was created: the run ends, both files are
// closed and that file is gone; earlier members stay.
TEST_F(ExtractorTest, FailuresInsideAMemberRemoveItsFile) {
    Member good = Stored("good.bin", {1, 2, 3});
    Member lh5PastEnd;
    lh5PastEnd.name = "m.bin";
    lh5PastEnd.method = "-lh5-";
    lh5PastEnd.packedSize = 100;  // the file ends right after the header
    lh5PastEnd.originalSize = 50;
    Member lh1 = Stored("m.bin", {1, 2, 3});
    lh1.method = "-lh1-";
    Member storedCut = Stored("m.bin", RandomBytes(30000, 11));
    storedCut.packedSize = 30000;
    Bytes storedCutBytes = MemberBytes(storedCut, 2);
    storedCutBytes.resize(storedCutBytes.size() - 10);
    Member storedCutNoCrc = Stored("m.bin", RandomBytes(300, 12));
    Bytes noCrcCut = Concat(Level0WithoutCrc(storedCutNoCrc), storedCutNoCrc.data);
    noCrcCut.resize(noCrcCut.size() - 1);

    const struct {
        const char* what;
        Bytes tail;
        int error;
    } cases[] = {
        {"-lh5- data past the end of the file", Level2Header(lh5PastEnd), EXTRACT_ERR_BAD_DATA},
        {"unsupported method", Archive({lh1}), EXTRACT_ERR_METHOD},
        {"stored data cut by the end of the file", storedCutBytes, EXTRACT_ERR_BAD_DATA},
        {"stored data without CRC cut short", noCrcCut, EXTRACT_ERR_BAD_DATA},
    };
    for (auto& c : cases) {
        for (bool first : {true, false}) {
            Bytes file = first ? c.tail : Concat(MemberBytes(good, 2), c.tail);
            Write(file);
            EXPECT_EQ(Run(), c.error) << c.what << (first ? " (first member)" : "");
            EXPECT_FALSE(FileExists(Out("m.bin"))) << c.what;
            EXPECT_EQ(FileExists(Out("good.bin")), !first) << c.what;
            EXPECT_FALSE(probe.In().IsOpen()) << c.what;
            EXPECT_FALSE(probe.Out().IsOpen()) << c.what;
            unlink(Out("good.bin").c_str());
        }
    }
}

TEST_F(ExtractorTest, FollowingHeaders) {
    Member good = Stored("good.bin", {1, 2, 3});
    Member negative = Stored("n.bin", {1});
    negative.packedSize = 0xFFFFFF00u;  // would walk backwards
    Member longName = Stored(std::string(300, 'n'), {1});
    Bytes garbage = Level2Header(Stored("g.bin", {1}));
    garbage[3] = 'X';
    const struct {
        const char* what;
        Bytes tail;
        int error;
    } cases[] = {
        {"negative packed size", MemberBytes(negative, 2), EXTRACT_ERR_BAD_HEADER},
        {"name of 300 bytes", MemberBytes(longName, 2), EXTRACT_ERR_BAD_HEADER},
        {"no method id", garbage, EXTRACT_ERR_BAD_HEADER},
        {"file ends after the member: end of archive", {}, EXTRACT_OK},
        {"end mark, then fewer than 22 bytes", Concat({0}, Bytes(20, 0x55)), EXTRACT_OK},
        {"file cut 21 bytes into the next header", Bytes(21, 0x55), EXTRACT_ERR_BAD_HEADER},
        {"file cut 1 byte into the next header", Bytes(1, 0x55), EXTRACT_ERR_BAD_HEADER},
    };
    for (auto& c : cases) {
        Write(Concat(MemberBytes(good, 2), c.tail));
        EXPECT_EQ(Run(), c.error) << c.what;
        EXPECT_EQ(ReadWholeFile(Out("good.bin")), good.data) << c.what;
        EXPECT_FALSE(probe.In().IsOpen()) << c.what;
    }
}

// Known before the first member is written: nothing is.
TEST_F(ExtractorTest, OutputFileThatCannotBeCreated) {
    Write(Archive({Stored("a.bin", {1}), Stored("sub", {2})}));
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Out("sub").c_str(), 0755), 0);
    EXPECT_EQ(Run(), EXTRACT_ERR_CREATE_FILE);
    EXPECT_FALSE(FileExists(Out("a.bin")));
    EXPECT_FALSE(probe.In().IsOpen());
}

// An extraction over an earlier installation: whatever ends the run inside
// the second member, the first has its new contents and every other file of
// the earlier copy is left exactly as it was, with no temporary file beside.
// A name that cannot be replaced is refused before the first member: then
// not even the first is replaced.
TEST_F(ExtractorTest, AnEarlierCopyOutlivesEveryFailureAndStop) {
    const Bytes plain = SampleText(60000, 21);
    Member first = Stored("a.txt", {1, 2, 3});
    Member second = Packed("b.bin", plain);
    Member third = Stored("c.txt", {4, 5});
    const std::vector<Member> members = {first, second, third};
    const std::vector<Bytes> contents = {first.data, plain, third.data};
    const Bytes whole = Archive(members);
    const size_t secondAt = MemberBytes(first, 2).size();

    Member badCrc = second;
    badCrc.crc ^= 1;
    Member badTable = second;
    badTable.data = Bytes(100, 0xFF);  // a code-length count of 31
    badTable.packedSize = 100;
    Bytes badHeader = whole;
    badHeader[secondAt + 3] = 'X';
    Bytes cut = whole;
    cut.resize(secondAt + Level2Header(second).size() + second.data.size() / 2);

    // How the old second file refuses to be replaced.
    enum Block { NONE, READ_ONLY, IN_USE, FOLDER };
    struct Case {
        const char* what;
        Bytes archive;
        int stopAfter;  // Abort after this many steps; -1 never
        Block block;
        int error;
        size_t replaced;  // members whose files have their new contents
    };
    const Case cases[] = {
        {"Stop inside the second member", whole, 3, NONE, EXTRACT_OK, 1},
        {"CRC error", Archive({first, badCrc, third}), -1, NONE, EXTRACT_ERR_CRC, 1},
        {"corrupt data", Archive({first, badTable, third}), -1, NONE, EXTRACT_ERR_BAD_DATA, 1},
        {"archive cut inside the member", cut, -1, NONE, EXTRACT_ERR_BAD_DATA, 1},
        {"damaged header", badHeader, -1, NONE, EXTRACT_ERR_BAD_HEADER, 1},
        {"old file read-only", whole, -1, READ_ONLY, EXTRACT_ERR_CREATE_FILE, 0},
        {"old file in use", whole, -1, IN_USE, EXTRACT_ERR_CREATE_FILE, 0},
        {"a folder of that name", whole, -1, FOLDER, EXTRACT_ERR_CREATE_FILE, 0},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        out = dir + "/earlier" + std::to_string(run++);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        std::vector<Bytes> old;
        for (size_t m = 0; m < members.size(); ++m) {
            old.push_back(RandomBytes(500 + m, 30 + (uint32_t)m));
            WriteWholeFile(Out(members[m].name), old[m]);
            struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, Out(members[m].name).c_str(), times, 0), 0);
        }
        const std::string blocked = Out("b.bin");
        CLzhFile holder;
        if (c.block == READ_ONLY) chmod(blocked.c_str(), 0444);
        if (c.block == IN_USE) {
            ASSERT_TRUE(holder.OpenRead(blocked.c_str()));
        }
        if (c.block == FOLDER) {
            unlink(blocked.c_str());
            ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
        }
        Write(c.archive);

        int result = EXTRACT_OK;
        if (c.stopAfter < 0) {
            result = Run();
        } else {
            ASSERT_TRUE(e.Begin(archive.c_str(), out.c_str(), nullptr));
            bool done = false;
            for (int i = 0; i < c.stopAfter; ++i) ASSERT_TRUE(e.Step(&done));
            ASSERT_FALSE(done);
            e.Abort();
        }
        holder.Close();
        EXPECT_EQ(result, c.error);
        EXPECT_EQ(e.m_error, c.error);
        EXPECT_FALSE(probe.In().IsOpen());
        EXPECT_FALSE(probe.Out().IsOpen());

        if (c.replaced == 1) {
            EXPECT_EQ(ReadWholeFile(Out("a.txt")), contents[0]);
        }
        for (size_t m = c.replaced; m < members.size(); ++m) {
            const std::string path = Out(members[m].name);
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0) << members[m].name;
            if (m == 1 && c.block == FOLDER) {
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                continue;
            }
            EXPECT_EQ(ReadWholeFile(path), old[m]) << members[m].name;
            EXPECT_EQ(st.st_mtime, 1000000000) << members[m].name;
        }
        // The earlier copy's files and nothing else.
        EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"a.txt", "b.bin", "c.txt"}));
    }
}

// What would fail later at the destination is refused before the first
// member is written, with the code and the reason the failing step would
// give and the header fields on the member concerned; the earlier copy is
// left byte for byte, with nothing beside it. Room is counted in clusters
// of 4 KB, member by member: each temporary file beside the members
// before it, whose files have replaced the old ones. Here the new files
// take 8, 20 and 4 KB and the old ones 4, 100 and 4 KB: the run is at its
// fullest, 24 KB, while b.bin's temporary file stands beside the old one.
TEST_F(ExtractorTest, TheDestinationIsLookedAtBeforeTheFirstMember) {
    const std::vector<Member> members = {Stored("a.txt", RandomBytes(5000, 41)),
                                         Packed("b.bin", SampleText(20000, 42)),
                                         Stored("c.txt", RandomBytes(3000, 43))};
    const std::vector<Bytes> contents = {members[0].data, SampleText(20000, 42), members[2].data};
    const std::vector<size_t> oldSizes = {500, 100000, 700};
    auto folderOf = [&](int i) { return dir + "/earlier" + std::to_string(i); };

    // IN_USE: opened for reading; AS_LOG: as a running program holds its
    // log, for reading and writing, sharing both but not deletion.
    enum Block { NONE, FOLDER, READ_ONLY, IN_USE, AS_LOG };
    const struct {
        const char* what;
        int64_t space;  // the free space answered; -1: the file system's
        Block block;    // what b.bin's old file is
        std::vector<Member> archive;
        const char* filter;
        int error;
        uint32_t reason;
        const char* member;  // where the run stands after a refusal
    } cases[] = {
        {"room for the fullest moment", 24576, NONE, members, nullptr, EXTRACT_OK, 0, nullptr},
        {"a byte less", 24575, NONE, members, nullptr, EXTRACT_ERR_FILE_ACCESS, ENOSPC, "b.bin"},
        {"room only after b.bin has shrunk its file", 8191, NONE, members, nullptr,
         EXTRACT_ERR_FILE_ACCESS, ENOSPC, "a.txt"},
        {"a folder of b.bin's name", -1, FOLDER, members, nullptr, EXTRACT_ERR_CREATE_FILE, EISDIR,
         "b.bin"},
        {"b.bin read-only", -1, READ_ONLY, members, nullptr, EXTRACT_ERR_CREATE_FILE, EACCES,
         "b.bin"},
        {"b.bin open elsewhere", -1, IN_USE, members, nullptr, EXTRACT_ERR_CREATE_FILE, EBUSY,
         "b.bin"},
        {"b.bin open as a log", -1, AS_LOG, members, nullptr, EXTRACT_ERR_CREATE_FILE, EBUSY,
         "b.bin"},
        {"one member by name: the others are not looked at", 4096, FOLDER, members, "c.txt",
         EXTRACT_OK, 0, nullptr},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = folderOf(run++);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::vector<Bytes> old;
        for (size_t m = 0; m < members.size(); ++m) {
            old.push_back(RandomBytes(oldSizes[m], 50 + (uint32_t)m));
            WriteWholeFile(folder + "/" + members[m].name, old[m]);
            struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/" + members[m].name).c_str(), times, 0), 0);
        }
        const std::string b = folder + "/b.bin";
        CLzhFile holder;
        if (c.block == FOLDER) {
            unlink(b.c_str());
            ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
        }
        if (c.block == READ_ONLY) chmod(b.c_str(), 0444);
        if (c.block == IN_USE) {
            ASSERT_TRUE(holder.OpenRead(b.c_str()));
        }
        HANDLE log = INVALID_HANDLE_VALUE;
        if (c.block == AS_LOG) {
            log = CreateFileA(b.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(log, INVALID_HANDLE_VALUE);
        }
        Write(Archive(c.archive));
        SetFreeSpaceAnswer(c.space);
        const int result = ExtractAll(e, archive, folder, c.filter);
        SetFreeSpaceAnswer(-1);
        holder.Close();
        if (log != INVALID_HANDLE_VALUE) CloseHandle(log);

        EXPECT_EQ(result, c.error);
        EXPECT_EQ(e.SystemError(), c.reason);
        EXPECT_TRUE(probe.FilesClosed());
        EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"a.txt", "b.bin", "c.txt"}));
        for (size_t m = 0; m < members.size(); ++m) {
            const std::string path = folder + "/" + members[m].name;
            const bool replaced =
                c.error == EXTRACT_OK && (c.filter == nullptr || members[m].name == c.filter);
            if (c.block == FOLDER && m == 1) continue;
            EXPECT_EQ(ReadWholeFile(path), replaced ? contents[m] : old[m]) << members[m].name;
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            if (!replaced) {
                EXPECT_EQ(st.st_mtime, 1000000000) << members[m].name;
            }
        }
        if (c.member != nullptr) {
            EXPECT_STREQ(e.CurrentName(), c.member);
        }
    }
}

// A temporary name in use, by a file of the user's or a leftover, is
// passed over and never touched.
TEST_F(ExtractorTest, TemporaryNamesInUseArePassedOver) {
    Write(Archive({Stored("a.txt", {1}), Stored("~0001.tmp", {2})}));
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    WriteWholeFile(Out("~0000.tmp"), {9, 9});
    ASSERT_EQ(Run(), EXTRACT_OK);
    EXPECT_EQ(ReadWholeFile(Out("~0000.tmp")), (Bytes{9, 9}));
    EXPECT_EQ(ReadWholeFile(Out("a.txt")), Bytes{1});
    EXPECT_EQ(ReadWholeFile(Out("~0001.tmp")), Bytes{2});
}

// With every one of the 256 names but the last in use the member is
// written under ~00FF.tmp; with all of them in use it cannot be made, and
// no other name is tried.
TEST_F(ExtractorTest, WhenEveryTemporaryNameIsInUseTheMemberCannotBeMade) {
    Write(Archive({Stored("a.txt", {1})}));
    for (int taken : {255, 256}) {
        SCOPED_TRACE(std::to_string(taken) + " names taken");
        out = dir + "/taken" + std::to_string(taken);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        std::vector<std::string> names;
        for (int n = 0; n < taken; ++n) {
            char name[16];
            snprintf(name, sizeof name, "~00%02X.tmp", n);
            WriteWholeFile(Out(name), {9});
            names.push_back(name);
        }
        if (taken < 256) names.push_back("a.txt");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(Run(), taken < 256 ? EXTRACT_OK : EXTRACT_ERR_CREATE_FILE);
        EXPECT_EQ(ListFolder(out), names);
        for (const std::string& name : names) {
            if (name != "a.txt") {
                EXPECT_EQ(ReadWholeFile(Out(name)), Bytes{9}) << name;
            }
        }
    }
}

// A test run decodes and checks what an extraction would write, and
// writes nothing: no folder, no file, no temporary file.
TEST_F(ExtractorTest, ATestRunWritesNothing) {
    const Bytes plain = SampleText(40000, 22);
    Member packed = Packed("p.bin", plain);
    Member bad = Stored("bad.bin", {1, 2});
    bad.crc = Crc16(bad.data) ^ 1;
    Member lh1 = Stored("m.bin", {1});
    lh1.method = "-lh1-";
    const struct {
        const char* what;
        Bytes archive;
        const char* filter;
        int error;
    } cases[] = {
        {"stored and -lh5-", Archive({Stored("s.bin", RandomBytes(40000, 23)), packed}),
         nullptr, EXTRACT_OK},
        {"one member by name", Archive({Stored("s.bin", {1}), packed, bad}), "P.BIN", EXTRACT_OK},
        {"CRC mismatch", Archive({packed, bad}), nullptr, EXTRACT_ERR_CRC},
        {"unsupported method", Archive({packed, lh1}), nullptr, EXTRACT_ERR_METHOD},
        {"no such member", Archive({packed}), "q.bin", EXTRACT_ERR_NO_ARCHIVE},
    };
    for (auto& c : cases) {
        Write(c.archive);
        int result = EXTRACT_OK;
        if (!e.BeginTest(archive.c_str(), c.filter)) {
            result = e.m_error;
        } else {
            bool ok;
            StepsToEnd(&ok);
            if (!ok) result = e.m_error;
        }
        EXPECT_EQ(result, c.error) << c.what;
        EXPECT_FALSE(probe.In().IsOpen()) << c.what;
        EXPECT_EQ(ListFolder(dir), std::vector<std::string>{"setup.exe"}) << c.what;
    }
    // The same object extracts again afterwards.
    Write(Archive({packed}));
    ASSERT_EQ(Run(), EXTRACT_OK);
    EXPECT_EQ(ReadWholeFile(Out("p.bin")), plain);
}

// Where a system call failed, the run keeps the system's reason for it;
// where none did, there is none.
TEST_F(ExtractorTest, FailuresKeepTheSystemsReason) {
    Member big = Stored("big.bin", RandomBytes(1000, 24));
    Member badCrc = big;
    badCrc.crc = Crc16(big.data) ^ 1;
    WriteWholeFile(dir + "/file", {1});
    const struct {
        const char* what;
        Bytes archive;
        std::string folder;
        int error;
        uint32_t reason;
    } cases[] = {
        {"folder below a file", Archive({big}), dir + "/file\\sub", EXTRACT_ERR_CREATE_FOLDER,
         ENOTDIR},
        {"replace refused: in use", Archive({big}), out, EXTRACT_ERR_CREATE_FILE, EBUSY},
        {"CRC mismatch", Archive({badCrc}), dir + "/other", EXTRACT_ERR_CRC, 0},
        {"not a folder", Archive({big}), dir + "/file", EXTRACT_ERR_CREATE_FOLDER, 0},
    };
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    WriteWholeFile(Out("big.bin"), {9});
    CLzhFile holder;
    ASSERT_TRUE(holder.OpenRead(Out("big.bin").c_str()));
    for (auto& c : cases) {
        Write(c.archive);
        EXPECT_EQ(ExtractAll(e, archive, c.folder), c.error) << c.what;
        EXPECT_EQ(e.SystemError(), c.reason) << c.what;
    }
    holder.Close();
    EXPECT_EQ(ExtractAll(e, dir + "/missing.exe", out), EXTRACT_ERR_OPEN_ARCHIVE);
    EXPECT_EQ(e.SystemError(), (uint32_t)ENOENT);
}

}  // namespace
