// The lzhx command line, run as a program: exit codes and the messages that
// go with them, code page 932 names as UTF-8 file names, folders kept by x
// and dropped by e, paths that would lead out of the destination, testing,
// the listing, archives inside other files, members the engine cannot read
// (their method, level, name or size), any path for ARCHIVE and DEST_DIR,
// interrupted runs, and progress on a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/archive_folder.h"
#include "tests/support/lzh_builder.h"
#include "tests/support/pe_builder.h"
#include "tests/support/run_command.h"

using namespace lzhtest;

namespace {

std::string ReadText(const std::string& path) {
    Bytes b = ReadWholeFile(path);
    return std::string(b.begin(), b.end());
}

// Runs `prefix lzhx args` in a shell and captures standard output, and
// standard error unless `errors` redirects it ("&1" merges the two, in
// the order they were written).
CommandResult Lzhx(const std::string& args, const std::string& prefix = "",
                   const std::string& errors = "") {
    return RunCommand(prefix + Quote(LZHX_PATH) + " " + args +
                      (errors.empty() ? "" : " 2>" + errors));
}

Member BadCrc(const std::string& name) {
    Member m = Stored(name, {1, 2, 3});
    m.crc = 0x1234;
    return m;
}

// An -lh5- member whose first block header has a code-length count of 20.
Member CorruptLh5() {
    BitWriter w;
    w.Put(1, 16);
    w.Put(20, 5);
    Member m;
    m.name = "bad.bin";
    m.method = "-lh5-";
    m.data = w.Finish();
    m.data.resize(8, 0);
    m.originalSize = 10;
    return m;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Columns a UTF-8 terminal gives the text, by the C library's own table.
int TerminalColumns(const std::string& utf8) {
    setlocale(LC_CTYPE, "C.UTF-8");
    mbstate_t state{};
    int columns = 0;
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    while (p < end) {
        wchar_t c;
        size_t n = mbrtowc(&c, p, (size_t)(end - p), &state);
        if (n == 0 || n > (size_t)(end - p)) return -1;
        columns += wcwidth(c);
        p += n;
    }
    return columns;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool HasControlBytes(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    return false;
}

// One member of an archive written sparsely: its data, or (empty data) as
// many zero bytes as its size says, which the file holds as a hole.
struct Span {
    std::string name;
    int64_t size;
    Bytes data;
};

// Level-2 members one after another, and the end mark, at offsets that may
// lie past 4 GB; returns where each header starts. Zero data has CRC 0.
std::vector<int64_t> WriteSparseArchive(const std::string& path, const std::vector<Span>& spans) {
    std::vector<int64_t> at;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return at;
    int64_t pos = 0;
    for (const Span& span : spans) {
        Member m = Stored(span.name, span.data);
        m.packedSize = m.originalSize = span.size;
        if (span.data.empty()) m.crc = 0;
        const Bytes header = Level2Header(m);
        at.push_back(pos);
        if (pwrite(fd, header.data(), header.size(), pos) != (ssize_t)header.size() ||
            pwrite(fd, span.data.data(), span.data.size(), pos + (int64_t)header.size()) !=
                (ssize_t)span.data.size())
            at.clear();
        pos += (int64_t)header.size() + span.size;
    }
    const uint8_t end = 0;
    if (pwrite(fd, &end, 1, pos) != 1) at.clear();
    close(fd);
    return at;
}

class LzhxTest : public ArchiveFolderTest {};

TEST_F(LzhxTest, ExitCodeAndMessageNameTheFailure) {
    Member good = Stored("good.txt", {'o', 'k'});
    Member lh1 = Stored("lh1.bin", {1});
    lh1.method = "-lh1-";
    Bytes first = MemberBytes(good, 2);
    Bytes garbage = Level2Header(Stored("x", {1}));
    garbage[20] = 7;  // level 7
    WriteWholeFile(dir + "/file", {1});
    mkdir(out.c_str(), 0755);
    mkdir((out + "/sub").c_str(), 0755);
    const std::string a = "lzhx: " + archive + ": ";

    const struct {
        const char* what;
        Bytes archive;
        std::string dest, member, prefix;
        int status;
        std::string message;  // the whole of standard error
    } cases[] = {
        {"success", Archive({good}), out, "", "", 0, ""},
        {"no archive file", {}, out, "", "", 1,
         "lzhx: " + dir + "/missing.lzh: cannot open: No such file or directory\n"},
        {"destination is a file", Archive({good}), dir + "/file", "", "", 2,
         a + "cannot create folder " + dir + "/file: not a folder\n"},
        {"member's file cannot be created", Archive({Stored("sub", {1})}), out + "/", "", "", 3,
         a + "cannot create " + out + "/sub: Is a directory\n"},
        // Writes beyond the file size limit fail (the signal is ignored).
        {"write fails", Archive({Stored("big.bin", RandomBytes(100000, 1))}), out, "",
         "trap '' XFSZ; ulimit -f 20; ", 4,
         a + "read or write failed in member big.bin: File too large\n"},
        {"no archive in the file", RandomBytes(3000, 2), out, "", "", 5, a + "no archive found\n"},
        {"no member of that name", Archive({good}), out, "nope.txt", "", 5,
         a + "no member named nope.txt\n"},
        {"bad following header", Concat(first, garbage), out, "", "", 6,
         a + "invalid member header at offset " + std::to_string(first.size()) +
             ", after member good.txt\n"},
        {"corrupt -lh5- data", Archive({CorruptLh5()}), out, "", "", 7,
         a + "data of member bad.bin is corrupt or cut short\n"},
        {"unsupported method", Archive({lh1}), out, "", "", 8,
         a + "unsupported method -lh1- in member lh1.bin\n"},
        {"CRC mismatch", Archive({BadCrc("crc.bin")}), out, "", "", 9,
         a + "CRC mismatch in member crc.bin\n"},
    };
    for (auto& c : cases) {
        std::string path = c.archive.empty() ? dir + "/missing.lzh" : archive;
        if (!c.archive.empty()) WriteWholeFile(path, c.archive);
        CommandResult r = Lzhx("x " + Quote(path) + " " + Quote(c.dest) + " " + c.member, c.prefix);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
    }
}

// Each member is printed once it is done and flushed, so that a log of
// both streams shows the members in order with the error after them.
TEST_F(LzhxTest, MembersPrintedInOrderWithTheError) {
    WriteWholeFile(archive, Archive({Stored("one.txt", {1}), Stored("two.txt", {2}), BadCrc("crc.bin")}));
    CommandResult r = Lzhx("x " + Quote(archive) + " " + Quote(out), "", "&1");
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, "one.txt\ntwo.txt\nlzhx: " + archive + ": CRC mismatch in member crc.bin\n");
}

TEST_F(LzhxTest, CommandLine) {
    WriteWholeFile(archive, Archive({Stored("a", {1})}));
    const std::string usage = "usage:\n  lzhx x ARCHIVE DEST_DIR [MEMBER]";
    const struct {
        std::string args;
        int status;
        std::string out, err;  // each must be found in its stream ("" matches)
    } cases[] = {
        {"--help", 0, usage, ""},
        {"-h", 0, usage, ""},
        {"--version", 0, "lzhx " LZHX_VERSION "\n", ""},
        {"", 64, "", "lzhx: no command given\n" + usage},
        {"z " + archive, 64, "", "lzhx: unknown command 'z'\n"},
        {"--verbose l " + archive, 64, "", "lzhx: unknown option '--verbose'\n"},
        {"--help x", 64, "", "lzhx: --help takes no arguments\n"},
        {"x", 64, "", "lzhx: x: missing ARCHIVE\n"},
        {"x " + archive, 64, "", "lzhx: x: missing DEST_DIR\n"},
        {"t", 64, "", "lzhx: t: missing ARCHIVE\n"},
        {"l", 64, "", "lzhx: l: missing ARCHIVE\n"},
        {"l " + archive + " extra", 64, "", "lzhx: l: unexpected argument 'extra'\n"},
        {"t " + archive + " a b", 64, "", "lzhx: t: unexpected argument 'b'\n"},
        {"x " + archive + " " + out + " a b", 64, "", "lzhx: x: unexpected argument 'b'\n"},
        {"e " + archive, 64, "", "lzhx: e: missing DEST_DIR\n"},
        {"e " + archive + " " + out + " a b", 64, "", "lzhx: e: unexpected argument 'b'\n"},
    };
    for (const auto& c : cases) {
        CommandResult r = Lzhx(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
        // Help goes to standard output only; errors to standard error only.
        EXPECT_EQ(r.status == 0, r.err.empty()) << c.args;
        EXPECT_EQ(r.status == 0, !r.out.empty()) << c.args;
    }
}

// Output lost on a full disk is a failure, whatever the command.
TEST_F(LzhxTest, OutputThatCannotBeWrittenFails) {
    WriteWholeFile(archive, Archive({Stored("a.txt", {1})}));
    for (const std::string& args : {"l " + Quote(archive), "t " + Quote(archive),
                                   "x " + Quote(archive) + " " + Quote(out), std::string("--help")}) {
        CommandResult r = Lzhx(args + " >/dev/full");
        EXPECT_EQ(r.status, 4) << args;
        EXPECT_EQ(r.err.find("lzhx: cannot write to standard output"), 0u) << args << "\n" << r.err;
    }
}

TEST_F(LzhxTest, Cp932NamesBecomeUtf8FileNames) {
    // 日本語.txt and 表.txt (whose second byte is 0x5C) in code page 932;
    // 表 is a folder too.
    Member jp = Stored("dir\\\x93\xfa\x96\x7b\x8c\xea.txt", {1, 2});
    Member hyo = Stored("\x95\x5C.txt", {3});
    Member inHyo = Stored("\x95\x5C\\in.txt", {4});
    WriteWholeFile(archive, Archive({jp, hyo, inHyo}));
    CommandResult r = Lzhx("x " + Quote(archive) + " " + Quote(out));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(ReadWholeFile(out + "/dir/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"), (Bytes{1, 2}));
    EXPECT_EQ(ReadWholeFile(out + "/\xE8\xA1\xA8.txt"), Bytes{3});
    EXPECT_EQ(ReadWholeFile(out + "/\xE8\xA1\xA8/in.txt"), Bytes{4});
    EXPECT_EQ(r.out, "dir/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt\n\xE8\xA1\xA8.txt\n"
                     "\xE8\xA1\xA8/in.txt\n");
    CommandResult flat = Lzhx("e " + Quote(archive) + " " + Quote(dir + "/flat"));
    ASSERT_EQ(flat.status, 0);
    EXPECT_EQ(ListFolder(dir + "/flat"),
              (std::vector<std::string>{"in.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",
                                        "\xE8\xA1\xA8.txt"}));

    // A member named on the command line in UTF-8.
    CommandResult one = Lzhx("x " + Quote(archive) + " " + Quote(dir + "/one") + " \xE8\xA1\xA8.TXT");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(ListTree(dir + "/one"), std::vector<std::string>{"\xE8\xA1\xA8.txt"});
}

// Every member decoded and checked, nothing written; the test goes on past
// a member that fails, stops at an invalid header, and exits with the
// first failure.
TEST_F(LzhxTest, TestCommand) {
    Member good = Stored("good.txt", {'o', 'k'});
    Member two = Stored("two.txt", {2, 2});
    Member lh1 = Stored("lh1.bin", {1});
    lh1.method = "-lh1-";
    Bytes garbage = Level2Header(Stored("x", {1}));
    garbage[20] = 7;
    const Bytes oneBad = MemberBytes(BadCrc("crc.bin"), 2);
    // Two members that are both same.txt once their paths are stripped,
    // shown by their paths.
    const Bytes sameNames = Archive({Stored("a\\same.txt", {1}), BadCrc("b\\same.txt"), two});
    // Members the engine's scan passes over, starting the archive after them.
    Member x7 = Stored("x7.bin", {7});
    x7.method = "-lh7-";
    Member x3 = Stored("x3.bin", {3});
    const Bytes passedOver = Concat(Concat(MemberBytes(x7, 0), Concat(Level3Header(x3), x3.data)),
                                    Archive({good}));
    const std::string a = "lzhx: " + archive + ": ";
    const std::string crcFailed = "FAILED  crc.bin\n" + a + "CRC mismatch in member crc.bin\n";

    const struct {
        const char* what;
        Bytes archive;
        std::string member;
        int status;
        std::string output;  // standard output and error, as written
    } cases[] = {
        {"all good", Archive({good, two}), "", 0,
         "OK      good.txt\nOK      two.txt\n2 of 2 members OK\n"},
        {"the test goes on after a CRC mismatch", Archive({good, BadCrc("crc.bin"), two}), "", 9,
         "OK      good.txt\n" + crcFailed + "OK      two.txt\n2 of 3 members OK\n"},
        {"the first failure's code", Archive({lh1, BadCrc("crc.bin")}), "", 8,
         "FAILED  lh1.bin\n" + a + "unsupported method -lh1- in member lh1.bin\n" + crcFailed +
             "0 of 2 members OK\n"},
        {"corrupt data", Archive({CorruptLh5(), good}), "", 7,
         "FAILED  bad.bin\n" + a + "data of member bad.bin is corrupt or cut short\n" +
             "OK      good.txt\n1 of 2 members OK\n"},
        {"members told apart by position, not name", sameNames, "", 9,
         "OK      a/same.txt\nFAILED  b/same.txt\n" + a + "CRC mismatch in member b/same.txt\n" +
             "OK      two.txt\n2 of 3 members OK\n"},
        {"an invalid header ends the test", Concat(MemberBytes(good, 2), garbage), "", 6,
         "OK      good.txt\n" + a + "invalid member header at offset " +
             std::to_string(MemberBytes(good, 2).size()) + ", after member good.txt\n" +
             "1 of 1 member OK\n"},
        {"a failure, then an invalid header", Concat(oneBad, garbage), "", 9,
         crcFailed + a + "invalid member header at offset " + std::to_string(oneBad.size()) +
             ", after member crc.bin\n0 of 1 member OK\n"},
        {"one member, named in another case", Archive({BadCrc("crc.bin"), good}), "GOOD.TXT", 0,
         "OK      good.txt\n"},
        {"one failing member", Archive({good, BadCrc("crc.bin")}), "crc.bin", 9, crcFailed},
        {"no member of that name", Archive({good}), "nope", 5, a + "no member named nope\n"},
        {"members the engine would pass over", passedOver, "", 8,
         "FAILED  x7.bin\n" + a + "unsupported method -lh7- in member x7.bin\n" +
             "FAILED  x3.bin\n" + a + "unsupported header level 3 in member x3.bin\n" +
             "OK      good.txt\n1 of 3 members OK\n"},
        {"inside another file", Concat(RandomBytes(5000, 3), Archive({good})), "", 0,
         "OK      good.txt\n1 of 1 member OK\n"},
        {"no archive", RandomBytes(3000, 2), "", 5, a + "no archive found\n"},
    };
    const std::string cwd = dir + "/cwd";
    mkdir(cwd.c_str(), 0755);
    for (const auto& c : cases) {
        WriteWholeFile(archive, c.archive);
        CommandResult r = Lzhx("t " + Quote(archive) + " " + c.member, "cd " + Quote(cwd) + " && ", "&1");
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.output) << c.what;
    }
    // Nothing was written, not even a temporary file.
    DIR* d = opendir(dir.c_str());
    int entries = 0;
    while (readdir(d) != nullptr) ++entries;
    closedir(d);
    EXPECT_EQ(entries, 4);  // ".", "..", a.lzh, cwd
    EXPECT_EQ(rmdir(cwd.c_str()), 0);

    // Archives made by a peer, at every header level.
    for (const char* level : {"0", "1", "2"}) {
        CommandResult r = Lzhx("t " + Quote(std::string(LZH_TEST_DATA_DIR) + "/level" + level + "_lh5.lzh"));
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("OK      ReadMe.txt\n"), std::string::npos) << r.out;
    }
}

// On an installer, t first checks the archive against the record the
// build left of it: a damaged payload is named on a line of its own, the
// members are tested after it, and the exit status is the check's.
TEST_F(LzhxTest, TestCommandOnInstallers) {
    Member good = Stored("good.txt", {'o', 'k'});
    Member two = Stored("two.txt", {2, 2});
    const Bytes archiveBytes = Archive({good, two});
    Bytes program = RandomBytes(5000, 7);
    for (auto& b : program)
        if (b == '-') b = 0;
    PeLayout layout;
    const Bytes installer = BuildPe(PeImage(program, archiveBytes), &layout);
    const size_t secondAt = layout.archiveAt + MemberBytes(good, 2).size();
    auto damaged = [&](size_t at) {
        Bytes b = installer;
        b[at] ^= 0x20;
        return b;
    };
    PeImage otherRecord(program, archiveBytes);
    otherRecord.record = PayloadRecordOf(archiveBytes);
    otherRecord.record[8] ^= 1;
    const std::string a = "lzhx: " + archive + ": damaged payload: ";
    const std::string bothOk = "OK      good.txt\nOK      two.txt\n2 of 2 members OK\n";

    const struct {
        const char* what;
        Bytes file;
        std::string member;
        int status;
        std::string output;
    } cases[] = {
        {"intact", installer, "", 0, bothOk},
        {"the first header damaged", damaged(layout.archiveAt + 24), "", 10,
         a + "invalid member header at offset " + std::to_string(layout.archiveAt) +
             ", where the installer's record puts its archive; the scan passed over it to "
             "offset " + std::to_string(secondAt) + "\nOK      two.txt\n1 of 1 member OK\n"},
        {"a data byte of the last member", damaged(secondAt + Level2Header(two).size()), "", 10,
         a + "the archive's CRC-32 differs from the installer's record\nOK      good.txt\n" +
             "FAILED  two.txt\nlzhx: " + archive + ": CRC mismatch in member two.txt\n" +
             "1 of 2 members OK\n"},
        {"a record that does not match", BuildPe(otherRecord), "", 10,
         a + "the archive's CRC-32 differs from the installer's record\n" + bothOk},
        {"one member named: the payload is checked too", damaged(layout.archiveAt + 24), "two.txt",
         10,
         a + "invalid member header at offset " + std::to_string(layout.archiveAt) +
             ", where the installer's record puts its archive; the scan passed over it to "
             "offset " + std::to_string(secondAt) + "\nOK      two.txt\n"},
    };
    for (const auto& c : cases) {
        WriteWholeFile(archive, c.file);
        CommandResult r = Lzhx("t " + Quote(archive) + " " + c.member, "", "&1");
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.output) << c.what;
    }
}

TEST_F(LzhxTest, ListingShowsEachMember) {
    const std::string data = LZH_TEST_DATA_DIR;
    // Archives inside other files are found: junk goes first.
    Bytes file = RandomBytes(5000, 3);
    for (auto& b : file)
        if (b == '-') b = 0;
    Bytes fixture = ReadWholeFile(data + "/level2_lh5.lzh");
    ASSERT_FALSE(fixture.empty());
    WriteWholeFile(archive, Concat(file, fixture));

    CommandResult r = Lzhx("l " + Quote(archive));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "name       method     packed   original  ratio crc  time (UTC)          level\n"
              "---------- ------ ---------- ---------- ------ ---- ------------------- -----\n"
              "ReadMe.txt -lh5-        2034      14295  14.2% 8863 2021-03-04 05:06:08     2\n"
              "data.bin   -lh5-        4560       6000  76.0% 8D5F 2021-03-04 05:06:08     2\n"
              "empty.txt  -lh0-           0          0      - 0000 2021-03-04 05:06:08     2\n"
              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt -lh5-          52        620   8.4% F4E0 "
              "2021-03-04 05:06:08     2\n"
              "noise.bin  -lh0-        3000       3000 100.0% 6DCD 2021-03-04 05:06:08     2\n"
              "---------- ------ ---------- ---------- ------ ---- ------------------- -----\n"
              "5 members               9646      23915  40.3%\n");

    for (const char* level : {"0", "1"}) {
        CommandResult l = Lzhx("l " + Quote(data + "/level" + level + "_lh5.lzh"));
        EXPECT_EQ(l.status, 0);
        EXPECT_NE(l.out.find(std::string("8863 2021-03-04 05:06:08     ") + level + "\n"),
                  std::string::npos)
            << l.out;
    }

    CommandResult x = Lzhx("x " + Quote(archive) + " " + Quote(out));
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(ReadWholeFile(out + "/data.bin").size(), 6000u);

    // The members before an invalid header are listed, then the error.
    Bytes garbage = Level2Header(Stored("x", {1}));
    garbage[20] = 7;
    const Bytes good = MemberBytes(Stored("good.txt", {1}), 2);
    WriteWholeFile(archive, Concat(good, garbage));
    CommandResult cut = Lzhx("l " + Quote(archive));
    EXPECT_EQ(cut.status, 6);
    EXPECT_NE(cut.out.find("good.txt"), std::string::npos);
    EXPECT_NE(cut.out.find("1 member"), std::string::npos);
    EXPECT_EQ(cut.err, "lzhx: " + archive + ": invalid member header at offset " +
                           std::to_string(good.size()) + ", after member good.txt\n");

    WriteWholeFile(dir + "/junk", RandomBytes(100, 4));
    EXPECT_EQ(Lzhx("l " + Quote(dir + "/junk")).status, 5);
    EXPECT_EQ(Lzhx("l " + Quote(dir + "/missing")).status, 1);
}

// Level-2 times are UTC and shown in the host's zone; level-0/1 times are
// local fields and shown as written. Archives made by jlha in one zone,
// listed in another; the header line names the zone.
TEST_F(LzhxTest, ListingTimesInTheHostZone) {
    ASSERT_EQ(Shell("command -v jlha >/dev/null && command -v 7z >/dev/null"), 0)
        << "jlha or 7z is missing: install them with scripts/install-deps.sh";
    const std::string japan = "Asia/Tokyo", utc = "UTC", europe = "Europe/Berlin";
    const long march = 1614834368;  // 2021-03-04 05:06:08 UTC
    const long july = 1625140800;   // 2021-07-01 12:00:00 UTC, summer time in Europe
    const struct {
        const char* level;
        long mtime;
        std::string made, listed;
        std::string time;
    } cases[] = {
        {"0", march, japan, utc, "2021-03-04 14:06:08"},
        {"0", march, japan, japan, "2021-03-04 14:06:08"},
        {"1", march, japan, utc, "2021-03-04 14:06:08"},
        {"1", march, japan, japan, "2021-03-04 14:06:08"},
        {"2", march, japan, utc, "2021-03-04 05:06:08"},
        {"2", march, japan, japan, "2021-03-04 14:06:08"},
        {"2", july, utc, europe, "2021-07-01 14:00:00"},
        {"0", july, europe, europe, "2021-07-01 14:00:00"},
    };
    const std::string src = dir + "/src";
    mkdir(src.c_str(), 0755);
    WriteWholeFile(src + "/f.txt", {'h', 'i'});
    for (const auto& c : cases) {
        std::string what = std::string("level ") + c.level + " made in " + c.made + ", listed in " + c.listed;
        std::remove(archive.c_str());
        ASSERT_EQ(Shell("cd " + Quote(src) + " && touch -d @" + std::to_string(c.mtime) +
                        " f.txt && TZ=" + c.made + " jlha a" + c.level + "q " + Quote(archive) +
                        " f.txt"),
                  0);
        CommandResult r = Lzhx("l " + Quote(archive), "TZ=" + c.listed + " ");
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_NE(r.out.find("time (" + c.listed + ")"), std::string::npos) << what << "\n" << r.out;
        EXPECT_NE(r.out.find(" " + c.time + " "), std::string::npos) << what << "\n" << r.out;
        // 7z agrees where the zone has one offset all year (it gives every
        // time today's offset).
        if (c.listed == europe) continue;
        const std::string seven = RunCommand("TZ=" + c.listed + " 7z l " + Quote(archive)).out;
        EXPECT_NE(seven.find(c.time), std::string::npos) << what << "\n" << seven;
    }
}

// Columns line up by display width: a double-byte character takes two,
// half-width katakana and ASCII one, an escape four. Control characters
// and bytes that are not code page 932 are printed as escapes by every
// command, never raw.
TEST_F(LzhxTest, NamesAlignedAndEscaped) {
    const std::vector<std::string> names = {
        "a.txt",
        "\xB1\xB2\xB3.txt",           // ｱｲｳ.txt: half-width katakana
        "\x93\xfa\x96\x7b\x8c\xea",   // 日本語
        "a\x1b[2Jb.txt",              // clears the screen
        "\x07\x7f\x80\x81",           // bell, delete, no character, lone lead byte
    };
    std::vector<Member> members;
    for (const auto& n : names) members.push_back(Stored(n, {1}));
    WriteWholeFile(archive, Archive(members));

    CommandResult list = Lzhx("l " + Quote(archive));
    ASSERT_EQ(list.status, 0);
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 2 + names.size() + 2);
    const int methodColumn = TerminalColumns(lines[0].substr(0, lines[0].find("method")));
    for (size_t i = 2; i < 2 + names.size(); ++i)
        EXPECT_EQ(TerminalColumns(lines[i].substr(0, lines[i].find("-lh0-"))), methodColumn)
            << lines[i];
    for (const char* shown : {"\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3.txt",
                              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "a\\x1B[2Jb.txt",
                              "\\x07\\x7F\\x80\\x81"})
        EXPECT_NE(list.out.find(shown), std::string::npos) << shown;

    CommandResult test = Lzhx("t " + Quote(archive));
    EXPECT_EQ(test.status, 0);
    EXPECT_NE(test.out.find("OK      a\\x1B[2Jb.txt\n"), std::string::npos) << test.out;
    // Extraction prints the names it extracted and names the one it could
    // not create (bytes with no UTF-8 form).
    CommandResult x = Lzhx("x " + Quote(archive) + " " + Quote(out));
    EXPECT_EQ(x.status, 3);
    EXPECT_NE(x.out.find("a\\x1B[2Jb.txt\n"), std::string::npos) << x.out;
    EXPECT_NE(x.err.find("cannot create " + out + "/\\x07\\x7F\\x80\\x81: "), std::string::npos)
        << x.err;
    for (const CommandResult* r : {&list, &test, &x}) {
        EXPECT_FALSE(HasControlBytes(r->out)) << r->out;
        EXPECT_FALSE(HasControlBytes(r->err)) << r->err;
    }
}

// An archive of headers the engine does not read (a method it lacks, or
// header level 3) is named for what it is, by every command, with the
// exit code of a run that meets it; a header that is damaged as well is
// not.
TEST_F(LzhxTest, UnsupportedArchivesNamed) {
    ASSERT_EQ(Shell("command -v jlha >/dev/null && command -v lhasa >/dev/null"), 0)
        << "jlha or lhasa is missing: install them with scripts/install-deps.sh";
    const std::string src = dir + "/src";
    mkdir(src.c_str(), 0755);
    WriteWholeFile(src + "/b.txt", Bytes(3000, 'b'));
    const std::string lh7 = dir + "/lh7.lzh", lh6 = dir + "/lh6.lzh";
    ASSERT_EQ(Shell("cd " + Quote(src) + " && jlha a2o7q " + Quote(lh7) + " b.txt && jlha a0o6q " +
                    Quote(lh6) + " b.txt"),
              0);

    Member x = Stored("x.bin", {1, 2, 3});
    x.method = "-lh5-";
    Member x7 = x;
    x7.method = "-lh7-";
    Bytes level0 = Level0Header(x7);
    level0.insert(level0.end(), x7.data.begin(), x7.data.end());
    Bytes damaged = level0;
    damaged[1] ^= 1;  // the header sum
    const Bytes good = MemberBytes(Stored("good.txt", {1}), 2);
    const Bytes level3 = Concat(Level3Header(x), x.data);
    Member folder3 = Stored("d", {});
    folder3.method = "-lhd-";
    // A header size that leaves the last 4-byte record size half outside
    // the header (the CRC covers the size given): no header at all.
    Bytes cutLevel3 = Level3Header(x);
    const size_t cutSize = cutLevel3.size() - 2;
    Set16(cutLevel3, 24, (uint32_t)cutSize);
    Set16(cutLevel3, cutLevel3.size() - 6, 0);
    Set16(cutLevel3, cutLevel3.size() - 6,
          Crc16(Bytes(cutLevel3.begin(), cutLevel3.begin() + cutSize)));
    // lhasa reads level 3: the fixture is the real layout.
    WriteWholeFile(dir + "/level3.lzh", Concat(level3, {0}));
    const std::string listed = RunCommand("lhasa l " + Quote(dir + "/level3.lzh")).out;
    ASSERT_NE(listed.find("x.bin"), std::string::npos) << listed;

    const struct {
        const char* what;
        Bytes archive;
        int status;
        std::string message;
    } cases[] = {
        {"-lh7- by jlha", ReadWholeFile(lh7), 8, "unsupported method -lh7- in member b.txt"},
        {"-lh6- at level 0 by jlha", ReadWholeFile(lh6), 8, "unsupported method -lh6- in member b.txt"},
        {"-lh7- inside another file", Concat(RandomBytes(3000, 5), ReadWholeFile(lh7)), 8,
         "unsupported method -lh7- in member b.txt"},
        {"-lh7- made here", Concat(level0, {0}), 8, "unsupported method -lh7- in member x.bin"},
        {"level 3", Concat(level3, {0}), 6, "unsupported header level 3 in member x.bin"},
        {"level 3 whose records end past its size", Concat(Concat(cutLevel3, x.data), {0}), 5,
         "no archive found"},
        {"level 3 and -lh7-", Concat(Concat(Level3Header(x7), x7.data), {0}), 6,
         "unsupported method -lh7- and header level 3 in member x.bin"},
        {"a folder entry at level 3", Concat(Level3Header(folder3), {0}), 6,
         "unsupported header level 3 in member d"},
        {"after a member the engine reads", Concat(good, ReadWholeFile(lh7)), 8,
         "unsupported method -lh7- in member b.txt"},
        {"damaged as well", Concat(damaged, {0}), 5, "no archive found"},
        {"damaged as well, after a member", Concat(good, damaged), 6,
         "invalid member header at offset " + std::to_string(good.size()) +
             ", after member good.txt"},
    };
    for (const auto& c : cases) {
        WriteWholeFile(archive, c.archive);
        for (const std::string command : {"x", "t", "l"}) {
            CommandResult r = Lzhx(command + " " + Quote(archive) + (command == "x" ? " " + Quote(out) : ""));
            EXPECT_EQ(r.status, c.status) << c.what << ", " << command;
            EXPECT_EQ(r.err, "lzhx: " + archive + ": " + c.message + "\n") << c.what << ", " << command;
        }
    }
}

// Where a walk over the headers goes wrong unless it keeps to the
// installer's rule of where an archive starts and names what it passes
// over: each row's archive under one command, its status, and what its
// output and error must hold (and, for x, must not make).
TEST_F(LzhxTest, TheWalkNamesWhatItPassesOver) {
    const Bytes good = MemberBytes(Stored("good.txt", {1}), 2);
    Bytes damagedFirst = MemberBytes(Stored("first.txt", {7, 7}), 2);
    damagedFirst[16] ^= 1;  // a byte of the time: the header CRC differs
    // A folder entry in an executable stub, then more of the stub.
    const Bytes stub = Concat(Concat(RandomBytes(2000, 3), MemberBytes(LhdFolder("bin"), 2)),
                              RandomBytes(1000, 4));
    // As Unix writers store a link: a folder entry named "name|target".
    Member link = Stored("latest|v2/data", {});
    link.method = "-lhd-";
    // A level-2 header without its header-CRC record (the last record).
    Bytes noCrc = Level2Header(Stored("old.txt", {5}));
    noCrc.resize(noCrc.size() - 5);
    Set16(noCrc, noCrc.size() - 2, 0);
    Set16(noCrc, 0, (uint32_t)noCrc.size());
    noCrc.push_back(5);
    const Bytes first = Archive({Stored("one.txt", {1})});
    const struct {
        const char* what;
        Bytes archive;
        const char* command;
        int status;
        std::string out, err, notMade;
    } cases[] = {
        {"a damaged first header", Concat(Concat(damagedFirst, good), {0}), "t", 6,
         "FAILED  first.txt\nOK      good.txt\n1 of 2 members OK\n",
         "member first.txt has a damaged header at offset 0 (its checksum differs), which this "
         "tool does not read", ""},
        {"a damaged first header, listed", Concat(Concat(damagedFirst, good), {0}), "l", 6,
         "good.txt", "member first.txt has a damaged header at offset 0", ""},
        {"a folder entry in the stub", Concat(stub, Archive({Stored("good.txt", {1})})), "x", 0,
         "good.txt\n", "", "bin"},
        {"a symbolic link", Archive({link, Stored("good.txt", {1})}), "x", 3, "good.txt\n",
         "member latest|v2/data/ is a symbolic link, which this tool does not make",
         "latest|v2"},
        {"an archive after the end mark", Concat(first, Archive({Stored("two.txt", {2})})), "t",
         0, "OK      one.txt\n1 of 1 member OK\n",
         "the archive ends at offset " + std::to_string(first.size() - 1) +
             ", and a member header follows at offset " + std::to_string(first.size()) +
             ": what follows the end is not read", ""},
        {"no header CRC, first", Concat(Concat(noCrc, good), {0}), "t", 6, "OK      good.txt\n",
         "member old.txt has a level-2 header without a header CRC, which this tool does not "
         "read", ""},
        {"no header CRC, after a member", Concat(Concat(good, noCrc), {0}), "x", 6,
         "good.txt\n", "member old.txt has a level-2 header without a header CRC", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
        WriteWholeFile(archive, c.archive);
        const std::string command = std::string(c.command) + " " + Quote(archive);
        CommandResult r = Lzhx(command + (c.command[0] == 'x' ? " " + Quote(out) : ""));
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (!c.notMade.empty()) {
            EXPECT_FALSE(FileExists(out + "/" + c.notMade));
        }
    }
}

// Folders made by jlha, with and without its -lhd- folder entries, at each
// header level: x gives the tree lhasa gives; e gives the installer's flat
// files and names the second README instead of writing it over the first;
// l shows the paths and the folder entries.
TEST_F(LzhxTest, FoldersKeptByXDroppedByE) {
    ASSERT_EQ(Shell("command -v jlha >/dev/null && command -v lhasa >/dev/null"), 0)
        << "jlha or lhasa is missing: install them with scripts/install-deps.sh";
    const std::string src = dir + "/src";
    ASSERT_EQ(Shell("mkdir -p " + Quote(src) + "/a " + Quote(src) + "/b " + Quote(src) +
                    "/d/e && printf A >" + Quote(src) + "/a/README && printf B >" + Quote(src) +
                    "/b/README && printf F >" + Quote(src) + "/d/e/f.txt"),
              0);
    const std::string a = "lzhx: " + archive + ": ";
    for (const char* level : {"0", "1", "2"}) {
        for (const std::string inputs : {"a/README b/README d/e/f.txt", "a b d"}) {
            SCOPED_TRACE(std::string("level ") + level + ": " + inputs);
            const bool entries = inputs == "a b d";
            std::remove(archive.c_str());
            ASSERT_EQ(Shell("cd " + Quote(src) + " && jlha a" + level + "q " + Quote(archive) +
                            " " + inputs),
                      0);
            const std::string x = dir + "/x", e = dir + "/e", peer = dir + "/lhasa";
            ASSERT_EQ(Shell("rm -rf " + Quote(x) + " " + Quote(e) + " " + Quote(peer) +
                            " && mkdir " + Quote(peer) + " && cd " + Quote(peer) +
                            " && lhasa xq " + Quote(archive)),
                      0);

            CommandResult kept = Lzhx("x " + Quote(archive) + " " + Quote(x));
            EXPECT_EQ(kept.status, 0);
            EXPECT_EQ(kept.err, "");
            EXPECT_EQ(ListTree(x), ListTree(peer));
            EXPECT_EQ(ReadText(x + "/a/README") + ReadText(x + "/b/README"), "AB");

            CommandResult flat = Lzhx("e " + Quote(archive) + " " + Quote(e));
            EXPECT_EQ(flat.status, 3);
            EXPECT_EQ(flat.out, "README\nf.txt\n");
            EXPECT_EQ(flat.err, a + "member b/README is not extracted: it would replace " + e +
                                    "/README, from member a/README\n");
            EXPECT_EQ(ListTree(e), (std::vector<std::string>{"README", "f.txt"}));
            EXPECT_EQ(ReadText(e + "/README"), "A");

            CommandResult list = Lzhx("l " + Quote(archive));
            EXPECT_EQ(list.status, 0);
            for (const char* row : {"\na/README ", "\nb/README ", "\nd/e/f.txt "})
                EXPECT_NE(list.out.find(row), std::string::npos) << row << "\n" << list.out;
            EXPECT_EQ(list.out.find("\nd/e/      -lhd-") != std::string::npos, entries) << list.out;

            CommandResult test = Lzhx("t " + Quote(archive));
            EXPECT_EQ(test.status, 0);
            EXPECT_EQ(test.out, "OK      a/README\nOK      b/README\nOK      d/e/f.txt\n"
                                "3 of 3 members OK\n");
        }
    }
}

// A stored path that would lead out of DEST_DIR (a root, a drive, ".."
// levels) is written inside it with those parts dropped, and said so on
// standard error; nothing lands outside.
TEST_F(LzhxTest, PathsThatWouldLeadOutStayInside) {
    const struct {
        std::string stored, written, dropped;  // "": nothing dropped
    } cases[] = {
        {"ok/fine.txt", "ok/fine.txt", ""},
        {"..\\..\\up.txt", "up.txt", "its '..' levels"},
        {"a/../../b.txt", "a/b.txt", "its '..' levels"},
        {"/etc/abs.txt", "etc/abs.txt", "its root"},
        {"\\\\server\\share\\unc.txt", "server/share/unc.txt", "its root"},
        {"C:\\w\\drive.txt", "w/drive.txt", "its drive, its root"},
        {"c:rel.txt", "rel.txt", "its drive"},
    };
    std::vector<Member> members;
    std::string out_lines, err_lines;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        members.push_back(Stored(c.stored, {(uint8_t)i}));
        out_lines += c.written + "\n";
        std::string shown = c.stored;
        for (char& ch : shown)
            if (ch == '\\') ch = '/';
        if (!c.dropped.empty())
            err_lines += "lzhx: " + archive + ": member " + shown + " written as " + c.written +
                         " (" + c.dropped + " dropped, to stay inside " + out + ")\n";
    }
    for (int level : {0, 2}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
        WriteWholeFile(archive, Archive(members, level));
        CommandResult r = Lzhx("x " + Quote(archive) + " " + Quote(out));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, out_lines);
        EXPECT_EQ(r.err, err_lines);
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
            EXPECT_EQ(ReadWholeFile(out + "/" + cases[i].written), Bytes{(uint8_t)i}) << cases[i].stored;
        EXPECT_EQ(ListFolder(dir), (std::vector<std::string>{"out", "setup.exe"}));
    }
}

// No member is written over a file that the same run wrote: the later one
// is named and left out, and the exit status says so. MEMBER names a
// member by its path or by its name alone.
TEST_F(LzhxTest, NoMemberReplacesAnotherOfTheSameRun) {
    WriteWholeFile(archive, Archive({Stored("a\\same.txt", {1}), Stored("b\\same.txt", {2}),
                                Stored("a\\same.txt", {3}), Stored("./c.txt", {4}),
                                Stored("c.txt", {5})}));
    const std::string a = "lzhx: " + archive + ": ";
    const struct {
        std::string command, member;
        int status;
        std::vector<std::string> tree;
        std::string out, err;
    } cases[] = {
        {"x", "", 3, {"a/", "a/same.txt", "b/", "b/same.txt", "c.txt"},
         "a/same.txt\nb/same.txt\nc.txt\n",
         a + "member a/same.txt is not extracted: it would replace " + out +
             "/a/same.txt, from member a/same.txt\n" + a +
             "member c.txt is not extracted: it would replace " + out +
             "/c.txt, from member ./c.txt\n"},
        {"e", "", 3, {"c.txt", "same.txt"}, "same.txt\nc.txt\n",
         a + "member b/same.txt is not extracted: it would replace " + out +
             "/same.txt, from member a/same.txt\n" + a +
             "member a/same.txt is not extracted: it would replace " + out +
             "/same.txt, from member a/same.txt\n" + a +
             "member c.txt is not extracted: it would replace " + out +
             "/c.txt, from member ./c.txt\n"},
        {"x", "B/SAME.TXT", 0, {"b/", "b/same.txt"}, "b/same.txt\n", ""},
        {"x", "same.txt", 3, {"a/", "a/same.txt", "b/", "b/same.txt"}, "a/same.txt\nb/same.txt\n",
         a + "member a/same.txt is not extracted: it would replace " + out +
             "/a/same.txt, from member a/same.txt\n"},
        {"x", "a", 5, {}, "", a + "no member named a\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.member);
        ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
        CommandResult r = Lzhx(c.command + " " + Quote(archive) + " " + Quote(out) + " " + c.member);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(ListTree(out), c.tree);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    Lzhx("x " + Quote(archive) + " " + Quote(out));
    EXPECT_EQ(ReadWholeFile(out + "/a/same.txt"), Bytes{1});  // the first of the two stays
}

// A first member the engine's scan would pass over is named with the
// reason by every command, the exit status says it was not extracted, and
// the members after it are read; a folder entry is no failure.
TEST_F(LzhxTest, FirstMembersTheEngineDoesNotReadAreNamed) {
    ASSERT_EQ(Shell("command -v jlha >/dev/null"), 0)
        << "jlha is missing: install it with scripts/install-deps.sh";
    const std::string src = dir + "/src";
    mkdir(src.c_str(), 0755);
    WriteWholeFile(src + "/b.txt", Bytes(3000, 'b'));
    const std::string lh7 = dir + "/lh7.lzh";
    ASSERT_EQ(Shell("cd " + Quote(src) + " && jlha a2o7q " + Quote(lh7) + " b.txt"), 0);
    Bytes jlhaFirst = ReadWholeFile(lh7);
    jlhaFirst.pop_back();  // its end mark

    Member x7 = Stored("x7.bin", {7});
    x7.method = "-lh7-";
    Member x6 = Stored("x6.bin", {6});
    x6.method = "-lh6-";
    Member x3 = Stored("x3.bin", {3});
    const std::string longName(300, 'n');
    const std::string longShown = "member " + std::string(40, 'n') + "...";
    const Bytes good = Archive({Stored("good.txt", {'g'})});
    const std::string a = "lzhx: " + archive + ": ";
    const struct {
        const char* what;
        Bytes first;
        std::string shown;  // as t names it
        int status;
        std::string message;  // "": none
    } cases[] = {
        {"-lh7- by jlha", jlhaFirst, "b.txt", 8, "unsupported method -lh7- in member b.txt"},
        {"-lh7-", MemberBytes(x7, 2), "x7.bin", 8, "unsupported method -lh7- in member x7.bin"},
        {"-lh6- at level 0", MemberBytes(x6, 0), "x6.bin", 8,
         "unsupported method -lh6- in member x6.bin"},
        {"level 3", Concat(Level3Header(x3), x3.data), "x3.bin", 6,
         "unsupported header level 3 in member x3.bin"},
        {"a name of 300 bytes", MemberBytes(Stored(longName, {1}), 2), longShown.substr(7), 6,
         longShown + " has a name of 300 bytes, longer than the 259 this tool reads"},
        {"a folder entry", MemberBytes(LhdFolder("first"), 2), "", 0, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(archive, Concat(c.first, good));
        const std::string err = c.message.empty() ? "" : a + c.message + "\n";
        for (const std::string command : {"x", "e"}) {
            ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
            CommandResult r = Lzhx(command + " " + Quote(archive) + " " + Quote(out));
            EXPECT_EQ(r.status, c.status) << command;
            EXPECT_EQ(r.err, err) << command;
            EXPECT_EQ(ReadText(out + "/good.txt"), "g") << command;
        }
        EXPECT_EQ(ListTree(out), (std::vector<std::string>{"good.txt"}));  // e makes no folder
        CommandResult t = Lzhx("t " + Quote(archive), "", "&1");
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.out, c.message.empty()
                             ? "OK      good.txt\n1 of 1 member OK\n"
                             : "FAILED  " + c.shown + "\n" + err + "OK      good.txt\n1 of 2 members OK\n");
        CommandResult l = Lzhx("l " + Quote(archive));
        EXPECT_EQ(l.status, c.status);
        EXPECT_EQ(l.err, err);
        EXPECT_NE(l.out.find("\ngood.txt "), std::string::npos) << l.out;
    }
}

// Level-2 sizes reach 4 GB; the engine's offsets and sizes are signed
// 32-bit. A member of 2 GiB or more, one whose data ends past 2 GiB into
// the file, and what lies after such a member are each named for what
// they are, never as a wrong offset, and nothing after them goes unsaid.
// Sparse files: the gigabytes are holes.
TEST_F(LzhxTest, SizesPast2GiBAreNamed) {
    const int64_t gib = 1ll << 30;
    const std::string bigTo = dir + "/big3.lzh", nearTo = dir + "/near.lzh",
                      nearAlone = dir + "/near_alone.lzh", twoTo = dir + "/two.lzh",
                      wideTo = dir + "/wide.lzh", onlyTo = dir + "/only.lzh";
    const Span a{"a.txt", 2, {'h', 'i'}}, c{"c.txt", 2, {'y', 'o'}};
    ASSERT_FALSE(WriteSparseArchive(bigTo, {a, {"big.bin", 3 * gib, {}}, c}).empty());
    ASSERT_FALSE(WriteSparseArchive(nearTo, {{"near.bin", 2 * gib - 40, {}}, c}).empty());
    ASSERT_FALSE(WriteSparseArchive(nearAlone, {{"near.bin", 2 * gib - 40, {}}}).empty());
    ASSERT_FALSE(WriteSparseArchive(twoTo, {{"a.bin", 3 * gib / 2, {}}, {"b.bin", 3 * gib / 2, {}}, c}).empty());
    ASSERT_FALSE(WriteSparseArchive(onlyTo, {{"big.bin", 3 * gib, {}}}).empty());
    // 3 GB of zeros in a few bytes: the header after it is within reach.
    Member wide = Stored("wide.bin", {1, 2});
    wide.originalSize = 3 * gib;
    WriteWholeFile(wideTo, Archive({wide, Stored("c.txt", {'y', 'o'})}));

    const std::string big = "member big.bin is larger than 2 GiB, which this tool does not read\n";
    const std::string cPast =
        "member c.txt, and any after it, lies past 2 GiB into the file, which this tool does not read\n";
    const std::string nearPast =
        "member near.bin ends past 2 GiB into the file, which this tool does not read\n";
    const struct {
        std::string archive, command;
        int status;
        std::string out;  // "*" before a text: it is found in standard output
        std::vector<std::string> errors;
    } cases[] = {
        {bigTo, "l", 6, "*\na.txt ", {big, cPast}},
        {bigTo, "x", 6, "a.txt\n", {big, cPast}},
        {bigTo, "t", 6, "OK      a.txt\nFAILED  big.bin\n1 of 2 members OK\n", {big, cPast}},
        {nearTo, "l", 6, "*\nnear.bin -lh0-  2147483608", {cPast}},
        {nearTo, "t", 6, "FAILED  near.bin\n0 of 1 member OK\n", {nearPast, cPast}},
        {nearAlone, "l", 0, "*\nnear.bin ", {}},
        {nearAlone, "x", 6, "", {nearPast}},
        {twoTo, "l", 6, "*\nb.bin ", {cPast}},
        {twoTo, "x c.txt", 6, "", {cPast}},
        {wideTo, "x", 6, "c.txt\n", {"member wide.bin is larger than 2 GiB, which this tool does not read\n"}},
        {onlyTo, "l", 6, "", {big}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.archive + " " + c.command);
        ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
        const std::string command = c.command.substr(0, 1), member = c.command.substr(1);
        const bool writes = command == "x";
        CommandResult r = Lzhx(command + " " + Quote(c.archive) + (writes ? " " + Quote(out) : "") + member);
        EXPECT_EQ(r.status, c.status);
        if (!c.out.empty() && c.out[0] == '*')
            EXPECT_NE(r.out.find(c.out.substr(1)), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, c.out);
        std::string errors;
        for (const std::string& e : c.errors) errors += "lzhx: " + c.archive + ": " + e;
        EXPECT_EQ(r.err, errors);
    }
}

// ARCHIVE and DEST_DIR may be any path the system takes: names that code
// page 932 lacks (é, Hangul), and far more than 260 bytes. What stays
// limited is a member's path below DEST_DIR, which the engine holds in its
// 260-byte texts with the folder's own short name.
TEST_F(LzhxTest, AnyPathTheSystemTakes) {
    const std::string base = dir + "/Jos\xC3\xA9/\xED\x95\x9C/" + std::string(150, 'd') + "/" +
                             std::string(150, 'e');
    ASSERT_EQ(Shell("mkdir -p " + Quote(base)), 0);
    const std::string held = base + "/\xEC\x95\x84.lzh";
    const std::string dest = base + "/out/\xC3\xA9";
    const std::string fits = std::string(190, 'p') + "\\q.txt";
    const std::string tooLong = std::string(240, 'r') + "\\x.txt";
    WriteWholeFile(held, Archive({Stored("d\\f.txt", {1}), Stored(fits, {2}), Stored(tooLong, {3})}));
    ASSERT_GT(dest.size(), 330u);
    const std::string shownTooLong = std::string(240, 'r') + "/x.txt";

    CommandResult l = Lzhx("l " + Quote(held));
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("\n" + shownTooLong + " "), std::string::npos) << l.out;
    EXPECT_EQ(Lzhx("t " + Quote(held)).status, 0);

    CommandResult x = Lzhx("x " + Quote(held) + " " + Quote(dest));
    EXPECT_EQ(x.status, 3);
    EXPECT_EQ(x.err, "lzhx: " + held + ": cannot create " + dest + "/" + shownTooLong +
                         ": path too long\n");
    EXPECT_EQ(ReadWholeFile(dest + "/d/f.txt"), Bytes{1});
    EXPECT_EQ(ReadWholeFile(dest + "/" + std::string(190, 'p') + "/q.txt"), Bytes{2});

    CommandResult e = Lzhx("e " + Quote(held) + " " + Quote(dest + "2"));
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(ListFolder(dest + "2"), (std::vector<std::string>{"f.txt", "q.txt", "x.txt"}));
}

// x goes on past a member it cannot extract, as t does, naming each
// failure; the exit status is the first failure's.
TEST_F(LzhxTest, ExtractionGoesOnPastDamagedMembers) {
    Member lh1 = Stored("lh1.bin", {1});
    lh1.method = "-lh1-";
    WriteWholeFile(archive, Archive({Stored("one.txt", {1}), BadCrc("crc.bin"), CorruptLh5(),
                                Stored("two.txt", {2}), lh1, Stored("three.txt", {3})}));
    const std::string a = "lzhx: " + archive + ": ";
    for (const std::string command : {"x", "e"}) {
        ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
        CommandResult r = Lzhx(command + " " + Quote(archive) + " " + Quote(out), "", "&1");
        EXPECT_EQ(r.status, 9) << command;
        EXPECT_EQ(r.out, "one.txt\n" + a + "CRC mismatch in member crc.bin\n" + a +
                             "data of member bad.bin is corrupt or cut short\ntwo.txt\n" + a +
                             "unsupported method -lh1- in member lh1.bin\nthree.txt\n")
            << command;
        EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"one.txt", "three.txt", "two.txt"}));
    }
}

// An archive whose file ends inside a member's data: the listing says so
// as the other commands do, and none exits 0.
TEST_F(LzhxTest, ArchiveCutShort) {
    const Bytes good = MemberBytes(Stored("good.txt", {1}), 2);
    const Member big = Stored("big.bin", RandomBytes(5000, 7));
    const Bytes bigHeader = Level2Header(big);
    Bytes cut = Concat(Concat(good, bigHeader), big.data);
    cut.resize(good.size() + bigHeader.size() + 1000);
    WriteWholeFile(archive, cut);
    const std::string a = "lzhx: " + archive + ": ";
    CommandResult l = Lzhx("l " + Quote(archive));
    EXPECT_EQ(l.status, 7);
    EXPECT_NE(l.out.find("\nbig.bin "), std::string::npos) << l.out;
    EXPECT_EQ(l.err, a + "data of member big.bin is cut short: the file holds 1000 of its 5000 bytes\n");
    for (const std::string command : {"t", "x"}) {
        CommandResult r = Lzhx(command + " " + Quote(archive) + (command == "x" ? " " + Quote(out) : ""));
        EXPECT_EQ(r.status, 7) << command;
        EXPECT_EQ(r.err, a + "data of member big.bin is corrupt or cut short\n") << command;
    }
    EXPECT_EQ(ListFolder(out), std::vector<std::string>{"good.txt"});

    // Data that would also end past 2 GiB: cut short to every command.
    Member huge = Stored("huge.bin", RandomBytes(100, 8));
    huge.packedSize = huge.originalSize = 0x7FFFFFF0;
    WriteWholeFile(archive, Concat(Level2Header(huge), huge.data));
    for (const std::string command : {"l", "t", "x"}) {
        CommandResult r = Lzhx(command + " " + Quote(archive) + (command == "x" ? " " + Quote(out) : ""));
        EXPECT_EQ(r.status, 7) << command;
        EXPECT_EQ(r.err, a + "data of member huge.bin is cut short: the file holds 100 of its " +
                             std::to_string(0x7FFFFFF0) + " bytes\n")
            << command;
    }
}

// A member that failed wrote nothing: a later member of its place is
// extracted. Only a file this run wrote stops a later one.
TEST_F(LzhxTest, AFailedMemberLeavesItsPlaceToTheNext) {
    Member bad = Stored("a", {1, 2});
    bad.crc = Crc16(bad.data) ^ 1;
    WriteWholeFile(archive, Archive({bad, Stored("a", {3})}));
    for (const std::string command : {"x", "e"}) {
        ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
        CommandResult r = Lzhx(command + " " + Quote(archive) + " " + Quote(out));
        EXPECT_EQ(r.status, 9) << command;
        EXPECT_EQ(r.out, "a\n") << command;
        EXPECT_EQ(r.err, "lzhx: " + archive + ": CRC mismatch in member a\n") << command;
        EXPECT_EQ(ReadWholeFile(out + "/a"), Bytes{3}) << command;
    }
}

// Every temporary name beside a member's place in use: the member cannot
// be made, and the reason says which names are in the way.
TEST_F(LzhxTest, NoFreeTemporaryNameIsSaid) {
    WriteWholeFile(archive, Archive({Stored("a.txt", {1})}));
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    for (int n = 0; n < 256; ++n) {
        char name[16];
        snprintf(name, sizeof name, "/~00%02X.tmp", n);
        WriteWholeFile(out + name, {9});
    }
    CommandResult r = Lzhx("x " + Quote(archive) + " " + Quote(out));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "lzhx: " + archive + ": cannot create " + out +
                         "/a.txt: no free temporary name beside it (~0000.tmp to ~00FF.tmp are "
                         "all in the way)\n");
}

// An archive whose file ends with its last member's data, no end mark
// after it (a writer that leaves it out): every command reads every member
// and succeeds.
TEST_F(LzhxTest, ArchiveWithoutItsEndMark) {
    Bytes file = Archive({Stored("one.txt", {'1'}), Stored("two.txt", {'2', '2'})});
    file.pop_back();
    WriteWholeFile(archive, file);
    CommandResult l = Lzhx("l " + Quote(archive));
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.err, "");
    EXPECT_NE(l.out.find("\ntwo.txt "), std::string::npos) << l.out;
    CommandResult t = Lzhx("t " + Quote(archive), "", "&1");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, "OK      one.txt\nOK      two.txt\n2 of 2 members OK\n");
    CommandResult x = Lzhx("x " + Quote(archive) + " " + Quote(out));
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(x.err, "");
    EXPECT_EQ(ReadText(out + "/one.txt") + ReadText(out + "/two.txt"), "122");
}

// lzhx started with its standard output and error in files, not waited for.
pid_t StartLzhx(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    std::vector<char*> argv = {const_cast<char*>("lzhx")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(LZHX_PATH, argv.data());
    _exit(127);
}

// Stops lzhx while it writes `temp`, the member under way, once `done` is
// there (every member is written as a temporary file first): false when
// the run ended first.
bool StopWhileWriting(pid_t pid, const std::string& temp, const std::string& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (FileExists(done) && FileExists(temp)) {
            kill(pid, SIGSTOP);
            if (FileExists(temp)) return true;
            kill(pid, SIGCONT);
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// SIGINT, SIGTERM or SIGHUP while x or e writes a member: its temporary
// file goes, the members done stay, and lzhx ends by the signal, saying
// nothing. Only a temporary file that cannot be removed is named.
TEST_F(LzhxTest, InterruptedRunsLeaveNoTemporaryFile) {
    ASSERT_FALSE(WriteSparseArchive(archive, {{"small.txt", 1, {'s'}}, {"big.bin", 256 << 20, {}}})
                     .empty());
    const std::string log = dir + "/log", temp = out + "/~0000.tmp";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const std::string command : {"x", "e"}) {
            SCOPED_TRACE(command + " " + strsignal(signal));
            ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
            const pid_t pid = StartLzhx({command, archive, out}, log);
            ASSERT_TRUE(StopWhileWriting(pid, temp, out + "/small.txt")) << ReadText(log);
            kill(pid, signal);
            kill(pid, SIGCONT);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_EQ(ListFolder(out), std::vector<std::string>{"small.txt"});
            EXPECT_EQ(ReadText(log), "small.txt\n");
        }
    }

    // A folder that keeps its files (immutable, as root can make it).
    ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
    const pid_t pid = StartLzhx({"x", archive, out}, log);
    ASSERT_TRUE(StopWhileWriting(pid, temp, out + "/small.txt"));
    const bool locked = Shell("chattr +i " + Quote(out) + " 2>/dev/null") == 0;
    kill(pid, SIGINT);
    kill(pid, SIGCONT);
    int status = 0;
    waitpid(pid, &status, 0);
    Shell("chattr -i " + Quote(out) + " 2>/dev/null");
    if (!locked) GTEST_SKIP() << "no immutable folders here (chattr)";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(ReadText(log), "small.txt\nlzhx: " + archive + ": interrupted; cannot remove " + temp +
                                 ": Operation not permitted\n");
}

// The member's percentage goes to standard error when it is a terminal,
// and is erased before the member's name is printed; nothing when it is
// not a terminal.
TEST_F(LzhxTest, ProgressOnATerminalOnly) {
    // A stored member is copied 16 KB per step: 8 MB take 512.
    WriteWholeFile(archive, Archive({Stored("big.bin", RandomBytes(8 << 20, 6)), Stored("small.txt", {1})}));
    for (const std::string command : {"x", "t"}) {
        const std::string args = command + " " + Quote(archive) + (command == "x" ? " " + Quote(out) : "");
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string terminal = ptsname(master);
        CommandResult r = Lzhx(args, "", Quote(terminal));
        EXPECT_EQ(r.status, 0) << command;
        fcntl(master, F_SETFL, O_NONBLOCK);
        std::string shown;
        char buffer[4096];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, (size_t)n);
        close(master);
        EXPECT_EQ(shown.find('\r'), 0u) << command << ": " << shown;
        EXPECT_NE(shown.find("% big.bin"), std::string::npos) << command << ": " << shown;
        // Erased at the end: the line's last character is a return.
        ASSERT_FALSE(shown.empty()) << command;
        EXPECT_EQ(shown.back(), '\r') << command;
        EXPECT_EQ(r.out.find('%'), std::string::npos) << command;

        CommandResult quiet = Lzhx(args);
        EXPECT_EQ(quiet.status, 0) << command;
        EXPECT_EQ(quiet.err, "") << command;
        EXPECT_EQ(quiet.out, r.out) << command;
    }
}

}  // namespace
