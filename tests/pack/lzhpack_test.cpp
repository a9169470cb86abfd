// The lzhpack command: archives that the engine and other LZH tools read
// alike, the same bytes on every run, failures that leave nothing behind,
// what it will not replace at ARCHIVE, and interrupted runs.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <set>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/lzh_extractor.h"
#include "tests/support/extract_all.h"
#include "tests/support/header_list.h"
#include "tests/support/lzh_builder.h"
#include "tests/support/run_command.h"
#include "tools/lzhpack/archive_writer.h"

using namespace lzhtest;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CommandResult RunLzhpack(const std::string& args) {
    return RunCommand(std::string(LZHPACK_PATH) + " " + args + " </dev/null");
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HaveTool(const char* name) {
    return Shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

struct Entry {
    std::string name;
    int32_t method;
    int32_t time;
};

// The members' headers as the engine reads them.
std::vector<Entry> Members(const std::string& archive) {
    std::vector<Entry> out;
    for (const CLzhHeader& h : ArchiveHeaders(archive)) out.push_back({h.name, h.method, h.time});
    return out;
}

// A folder of files the kinds an application ships; with big, also one
// of more than a chunk (1 MB), so that chunk joins are read too.
std::string MakeInputs(const TempDir& under, bool big = false) {
    std::string dir = under.Path() + "/in";
    mkdir(dir.c_str(), 0755);
    Bytes text;
    for (int i = 0; i < 3000; ++i) {
        std::string line = "line " + std::to_string(i % 37) + " of the read-me file\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    WriteWholeFile(dir + "/ReadMe.txt", text);
    WriteWholeFile(dir + "/b.bin", RandomBytes(30000, 1));
    WriteWholeFile(dir + "/c.dat", Bytes(20000, 0));
    WriteWholeFile(dir + "/empty", Bytes());
    WriteWholeFile(dir + "/\xE8\xAA\xAC\xE6\x98\x8E.txt", text);  // 説明.txt
    if (big) {
        // Records of words and numbers with stretches of random bytes.
        std::mt19937 rng(2);
        Bytes data;
        while (data.size() < 1300000) {
            if (rng() % 8 == 0) {
                Bytes r = RandomBytes(500 + rng() % 3000, rng());
                data.insert(data.end(), r.begin(), r.end());
            }
            std::string record = "item " + std::to_string(rng() % 5000) + ";size=" +
                                 std::to_string(rng() % 100000) + ";flags=" +
                                 std::to_string(rng() % 7) + "\n";
            data.insert(data.end(), record.begin(), record.end());
        }
        WriteWholeFile(dir + "/data.bin", data);
    }
    return dir;
}

// Each level's archive, read by the engine, lzhx and the peers (lhasa, 7z;
// a peer that is not installed makes the case a skip once the others
// passed); and the same bytes from one thread as from one per processor
// (the default) and from more threads than processors.
class EveryLevel : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryLevel, ArchiveExtractsIdenticallyWithEveryReader) {
    const TempDir inDir;
    std::string in = MakeInputs(inDir, true);
    const TempDir workDir;
    std::string work = workDir.Path();
    std::string archive = work + "/a.lzh";
    std::string level = GetParam();
    ASSERT_EQ(RunLzhpack(level + " --time=1094040000 " + archive + " " + in).status, 0);
    for (const char* threads : {"--threads=1", "--threads=5"}) {
        ASSERT_EQ(RunLzhpack(level + " " + threads + " --time=1094040000 " + work + "/t.lzh " + in)
                      .status,
                  0);
        EXPECT_EQ(ReadWholeFile(work + "/t.lzh"), ReadWholeFile(archive)) << threads;
    }

    std::vector<Entry> members = Members(archive);
    ASSERT_EQ(members.size(), 6u);
    EXPECT_EQ(members[0].name, "ReadMe.txt");  // name order
    EXPECT_EQ(members[5].name, "\x90\xE0\x96\xBE.txt");  // 説明.txt in code page 932
    for (const Entry& e : members) {
        EXPECT_EQ(e.method, METHOD_LH5) << e.name;
        EXPECT_EQ(e.time, 1094040000) << e.name;
    }
    Bytes bytes = ReadWholeFile(archive);
    EXPECT_EQ(bytes.back(), 0);

    CLzhExtractor engine;
    ASSERT_EQ(ExtractAll(engine, archive, work + "/engine"), EXTRACT_OK);
    struct Peer {
        const char* tool;
        std::string command;
    };
    const Peer peers[] = {
        {LZHX_PATH, std::string(LZHX_PATH) + " x " + archive + " " + work + "/lzhx"},
        {"lhasa", "cd " + work + "/lhasa && lhasa xq " + archive},
        {"7z", "7z x -y -o" + work + "/7z " + archive},
    };
    std::vector<std::string> outputs = {work + "/engine"};
    std::string absent;  // peers not installed here, reported as a skip
    for (const Peer& p : peers) {
        std::string name = BaseName(p.tool);
        if (!HaveTool(p.tool)) {
            absent += " " + name;
            continue;
        }
        mkdir((work + "/" + name).c_str(), 0755);
        ASSERT_EQ(Shell(p.command + " >/dev/null 2>&1"), 0) << p.tool;
        outputs.push_back(work + "/" + name);
    }
    for (const std::string& out : outputs) {
        for (const std::string& name : ListFolder(in)) {
            // The engine writes code page 932 names; peers may keep either form.
            std::string path = out + "/" + name;
            if (!FileExists(path) && name == "\xE8\xAA\xAC\xE6\x98\x8E.txt")
                path = out + "/\x90\xE0\x96\xBE.txt";
            ASSERT_TRUE(FileExists(path)) << out << " lacks " << name;
            EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(in + "/" + name)) << out << "/" << name;
        }
    }
    if (!absent.empty()) GTEST_SKIP() << "checked without" << absent << " (not installed)";
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevel, ::testing::Values("-1", "-2", "--best"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[1] == '-' ? "best" : "level") +
                                    (info.param[1] == '-' ? "" : info.param + 1);
                         });

TEST(Lzhpack, SameInputsGiveSameBytesWhateverTheClock) {
    const TempDir inDir;
    std::string in = MakeInputs(inDir);
    const TempDir workDir;
    std::string work = workDir.Path();
    ASSERT_EQ(RunLzhpack("--time=1094040000 " + work + "/1.lzh " + in).status, 0);
    ASSERT_EQ(Shell("touch -d 2021-01-01 " + in + "/*"), 0);
    ASSERT_EQ(RunLzhpack("--time=1094040000 " + work + "/2.lzh " + in).status, 0);
    EXPECT_EQ(ReadWholeFile(work + "/1.lzh"), ReadWholeFile(work + "/2.lzh"));
}

TEST(Lzhpack, TimesListGivesEachMemberItsTime) {
    const TempDir inDir;
    std::string in = MakeInputs(inDir);
    const TempDir workDir;
    std::string work = workDir.Path();
    std::string list = work + "/times.txt";
    std::ofstream(list) << "# comment\n2004-09-01 12:00:00 ReadMe.txt\n"
                           "1999-12-31 23:59:58 c.dat\n";
    ASSERT_EQ(RunLzhpack("--time=0 --times=" + list + " " + work + "/a.lzh " + in + "/ReadMe.txt " +
                         in + "/c.dat " + in + "/b.bin")
                  .status,
              0);
    std::vector<Entry> members = Members(work + "/a.lzh");
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].time, 1094040000);
    EXPECT_EQ(members[1].time, 946684798);
    EXPECT_EQ(members[2].time, 0);  // not listed: --time
}

TEST(Lzhpack, FailuresLeaveNoArchiveBehind) {
    const TempDir inDir;
    std::string in = MakeInputs(inDir);
    const TempDir badDir;
    std::string bad = badDir.Path();
    WriteWholeFile(bad + "/ok.txt", Bytes{1});
    mkdir((bad + "/sub").c_str(), 0755);
    const TempDir casesDir;
    std::string cases = casesDir.Path();
    WriteWholeFile(cases + "/A.txt", Bytes{1});
    WriteWholeFile(cases + "/a.TXT", Bytes{2});
    WriteWholeFile(cases + "/\xF0\x9F\x98\x80.txt", Bytes{3});  // no code page 932 form
    std::string big = cases + "/big.bin";
    ASSERT_EQ(truncate((WriteWholeFile(big, Bytes()), big.c_str()), 0x80000000ll), 0);
    WriteWholeFile(cases + "/times_bad.txt", Bytes{'x', '\n'});
    std::ofstream(cases + "/times_other.txt") << "2004-01-01 00:00:00 nothere.txt\n";
    // A day the month lacks would otherwise come out as a day of the next.
    std::ofstream(cases + "/times_feb30.txt") << "2004-02-30 00:00:00 ReadMe.txt\n";
    ASSERT_EQ(Shell("touch -d 1969-12-31 " + cases + "/old.txt"), 0);
    std::ofstream(cases + "/times_1969.txt") << "1969-12-31 23:59:59 ReadMe.txt\n";
    WriteWholeFile(cases + "/a\xC2\xA5" "b", Bytes{7});  // a¥b
    // Names Windows cannot create; one of them in a folder with good files.
    for (const char* name : {"nul.txt", "a:b", "trail.", "ctl\x01x", "p|q"})
        WriteWholeFile(cases + "/" + name, Bytes{4});
    const TempDir withDeviceDir;
    std::string withDevice = withDeviceDir.Path();
    WriteWholeFile(withDevice + "/a.txt", Bytes{5});
    WriteWholeFile(withDevice + "/Com3.log", Bytes{6});
    // What a killed run of "lzhpack DIR/a.lzh DIR" leaves in DIR.
    const TempDir withLeftoverDir;
    const std::string withLeftover = withLeftoverDir.Path();
    WriteWholeFile(withLeftover + "/a.txt", Bytes{5});
    WriteWholeFile(withLeftover + "/a.lzh.part4242", Bytes{0x1F, 0});
    // Names whose code page 932 form Windows reads as another name:
    // U+301C, U+2212, U+00A2, U+2014 (as U+FF5E, U+FF0D, U+FFE0, U+2015).
    for (const char* name : {"a\xE3\x80\x9C" "b.txt", "minus\xE2\x88\x92.txt", "cent\xC2\xA2.txt",
                             "dash\xE2\x80\x94.txt"})
        WriteWholeFile(cases + "/" + name, Bytes{8});
    // Names NTFS takes for one: Greek, full-width Latin, Cyrillic.
    for (const char* name : {"\xCE\xB1.txt", "\xCE\x91.txt", "\xEF\xBD\x81.txt",
                             "\xEF\xBC\xA1.txt", "\xD1\x91.txt", "\xD0\x81.txt"})
        WriteWholeFile(cases + "/" + name, Bytes{9});

    struct Row {
        const char* what;
        std::string arguments;  // the options and inputs after ARCHIVE's place
        const char* message;
    };
    const Row rows[] = {
        {"missing input", in + "/nothere", "cannot read"},
        {"folder inside a folder", bad, "inside an input"},
        {"names differing in case", cases + "/A.txt " + cases + "/a.TXT", "two members"},
        {"Greek letters differing in case", cases + "/\xCE\xB1.txt " + cases + "/\xCE\x91.txt",
         "two members would be named \xCE\x91.txt on Windows"},
        {"full-width letters differing in case",
         cases + "/\xEF\xBD\x81.txt " + cases + "/\xEF\xBC\xA1.txt", "two members"},
        {"Cyrillic letters differing in case", cases + "/\xD1\x91.txt " + cases + "/\xD0\x81.txt",
         "two members"},
        {"wave dash read back as full-width tilde", cases + "/a\xE3\x80\x9C" "b.txt",
         "the name a\xE3\x80\x9C" "b.txt comes back from code page 932 as a\xEF\xBD\x9E" "b.txt"},
        {"minus sign read back as full-width hyphen-minus", cases + "/minus\xE2\x88\x92.txt",
         "as minus\xEF\xBC\x8D.txt"},
        {"cent sign read back as full-width cent", cases + "/cent\xC2\xA2.txt",
         "as cent\xEF\xBF\xA0.txt"},
        {"em dash read back as horizontal bar", cases + "/dash\xE2\x80\x94.txt",
         "as dash\xE2\x80\x95.txt"},
        {"a killed run's temporary archive in a folder", withLeftover,
         "a.lzh.part4242 has the name of the temporary archive a killed lzhpack leaves"},
        {"name without code page 932 form", cases + "/\xF0\x9F\x98\x80.txt", "code page 932"},
        {"file over 2 GiB - 1", big, "larger than 2147483647 bytes (2 GiB - 1)"},
        {"bad times list", "--times=" + cases + "/times_bad.txt " + in, "expected"},
        {"times list names no input", "--times=" + cases + "/times_other.txt " + in, "not an input"},
        {"times list with 02-30", "--times=" + cases + "/times_feb30.txt " + in, "a real date"},
        {"device name", cases + "/nul.txt", "device name NUL"},
        {"device name in a folder", withDevice, "device name COM3"},
        {"colon", in + "/ReadMe.txt '" + cases + "/a:b'", "':'"},
        {"bar", "'" + cases + "/p|q'", "'|'"},
        {"trailing dot", cases + "/trail.", "ends in a dot"},
        {"control character", "'" + cases + "/ctl\x01x'", "0x01"},
        {"yen sign", "'" + cases + "/a\xC2\xA5" "b'", "contains '\xC2\xA5', which code page 932 stores as '\\'"},
        {"file time before 1970", cases + "/old.txt", "outside 1970-2038"},
        {"times list before 1970", "--times=" + cases + "/times_1969.txt " + in, "1970-2038"},
        {"unknown option", "--fast-please " + in, "unknown option --fast-please"},
        {"bad number", "--chain=many " + in, "bad value for --chain: 'many'"},
    };
    for (const Row& row : rows) {
        const TempDir workDir;
        std::string work = workDir.Path();
        std::string archive = work + "/a.lzh";
        std::string options, inputs = row.arguments;
        if (inputs.compare(0, 2, "--") == 0) {
            options = inputs.substr(0, inputs.find(' ') + 1);
            inputs = inputs.substr(options.size());
        }
        CommandResult run = RunLzhpack(options + archive + " " + inputs);
        EXPECT_NE(run.status, 0) << row.what;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << row.what << ": " << run.err;
        for (unsigned char c : run.err)
            EXPECT_TRUE(c >= 0x20 || c == '\n') << row.what << ": a control character in " << run.err;
        EXPECT_TRUE(ListFolder(work).empty()) << row.what << ": something was left in " << work;
    }

    // An archive that was there before stays as it was.
    const TempDir workDir;
    std::string work = workDir.Path();
    WriteWholeFile(work + "/a.lzh", Bytes{'o', 'l', 'd'});
    EXPECT_NE(RunLzhpack(work + "/a.lzh " + in + "/nothere " + in).status, 0);
    EXPECT_EQ(ReadWholeFile(work + "/a.lzh"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ListFolder(work).size(), 1u);
}

// Writing the archive fails: in the middle (the file size limit reached
// by a large member, which stops the run before the next member is
// reported), or only when it is closed (a small archive still in the
// stream's buffer). Each run fails, says why, and leaves nothing behind.
TEST(Lzhpack, WriteFailuresLeaveNothingBehind) {
    const TempDir inDir;
    const std::string in = inDir.Path();
    WriteWholeFile(in + "/big.bin", RandomBytes(200000, 3));
    WriteWholeFile(in + "/later.bin", RandomBytes(200000, 5));
    WriteWholeFile(in + "/small.bin", RandomBytes(3000, 4));
    const struct {
        const char* what;
        const char* inputs;
    } rows[] = {
        {"a write fails", "big.bin later.bin"},
        {"the close fails", "small.bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const TempDir workDir;
        const std::string work = workDir.Path();
        std::string inputs;
        for (std::istringstream names(row.inputs); names;) {
            std::string name;
            if (names >> name) inputs += " " + in + "/" + name;
        }
        // 1 KB in 512-byte blocks (2 KB where the shell counts 1 KB ones);
        // the signal ignored, so that the write fails instead.
        const CommandResult run = RunCommand("trap '' XFSZ; ulimit -f 2; " +
                                             std::string(LZHPACK_PATH) + " -v " + work + "/a.lzh" +
                                             inputs);
        EXPECT_GT(run.status, 0) << run.status;
        const std::string said = run.err, shown = run.out;
        EXPECT_NE(said.find("cannot write"), std::string::npos) << said;
        EXPECT_EQ(shown.find("later.bin"), std::string::npos) << shown;
        EXPECT_TRUE(ListFolder(work).empty());
    }

    // The archive cannot take its name: a folder came there while it was
    // written. Commit says why, and the temporary file goes.
    const TempDir workDir;
    const std::string work = workDir.Path();
    const std::string archive = work + "/a.lzh";
    {
        lzhpack::CArchiveWriter writer;
        writer.Open(archive);
        writer.Write(Bytes(100, 1));
        ASSERT_EQ(mkdir(archive.c_str(), 0755), 0);
        try {
            writer.Commit();
            ADD_FAILURE() << "committed over a folder";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot rename"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(ListFolder(work), std::vector<std::string>{"a.lzh"});
}

// What the command says for help, version and usage errors, and where.
TEST(Lzhpack, CommandLineAnswers) {
    struct Row {
        std::string arguments;
        int status;
        const char* out;  // in standard output ("" : nothing there)
        const char* err;  // in standard error ("" : nothing there)
    };
    const std::string version = "lzhpack " + std::string(QUORVALINEX_VERSION) + "\n";
    const Row rows[] = {
        {"--help", 0, "usage: lzhpack [options] ARCHIVE INPUT...", ""},
        {"-h", 0, "--times=FILE", ""},
        {"--version", 0, version.c_str(), ""},
        {"--bogus a.lzh x", 64, "", "unknown option --bogus"},
        {"-4 a.lzh x", 64, "", "unknown option -4"},
        {"--chain=abc a.lzh x", 64, "", "bad value for --chain: 'abc' (a number 1..65536)"},
        {"--threads=0 a.lzh x", 64, "", "bad value for --threads: '0'"},
        {"--nice=300 a.lzh x", 64, "", "bad value for --nice: '300'"},
        {"-1 --block=70000 a.lzh x", 64, "", "bad value for --block: '70000'"},
        {"--time=soon a.lzh x", 64, "", "bad value for --time: 'soon'"},
        {"--time=-1 a.lzh x", 64, "", "bad value for --time: '-1' (seconds since 1970, 0..2147483647"},
        {"--time a.lzh x", 64, "", "--time needs a value"},
        {"--chain 5 a.lzh x", 64, "", "--chain needs a value"},
        {"", 64, "", "no ARCHIVE and no INPUT"},
        {"a.lzh", 64, "", "no INPUT"},
    };
    for (const Row& row : rows) {
        CommandResult run = RunLzhpack(row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments;
        if (*row.out)
            EXPECT_NE(run.out.find(row.out), std::string::npos) << row.arguments << ": " << run.out;
        else
            EXPECT_EQ(run.out, "") << row.arguments;
        if (*row.err) {
            EXPECT_NE(run.err.find(row.err), std::string::npos) << row.arguments << ": " << run.err;
            EXPECT_NE(run.err.find("--help"), std::string::npos) << row.arguments;
        } else {
            EXPECT_EQ(run.err, "") << row.arguments;
        }
    }
}

// Options named in a text: "-v", "--times", ... (a leading "-" after a
// space, a backtick or a comma).
std::set<std::string> OptionsIn(const std::string& text) {
    std::set<std::string> options;
    std::regex option("(^|[ `,(])(--[a-z][a-z-]*|-[0-9a-z])(?![a-zA-Z0-9-])");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        options.insert((*it)[2]);
    return options;
}

// The usage text and README.md's lzhpack section name the same options.
TEST(Lzhpack, ReadmeAndUsageNameTheSameOptions) {
    CommandResult run = RunLzhpack("--help");
    ASSERT_EQ(run.status, 0);
    std::string readme = Slurp(std::string(SOURCE_DIR) + "/README.md");
    size_t start = readme.find("\n## `lzhpack`");
    ASSERT_NE(start, std::string::npos) << "README.md has no lzhpack section";
    size_t end = readme.find("\n## ", start + 1);
    std::string section = readme.substr(start, end == std::string::npos ? end : end - start);
    std::set<std::string> usage = OptionsIn(run.out);
    EXPECT_TRUE(usage.count("--times") && usage.count("--best") && usage.count("-v"));
    EXPECT_EQ(OptionsIn(section), usage);
}

// Progress goes to standard error on a terminal only.
TEST(Lzhpack, ProgressOnlyOnATerminal) {
    const TempDir inDir;
    std::string in = inDir.Path();
    Bytes data;
    std::mt19937 rng(3);
    while (data.size() < 6u << 20) {
        std::string line = "row " + std::to_string(rng() % 100000) + " value " +
                           std::to_string(rng() % 1000) + "\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    WriteWholeFile(in + "/big.txt", data);
    const TempDir workDir;
    std::string work = workDir.Path();
    // --threads=1 --chain=64: slow enough to last past the first refresh.
    std::string args = "--threads=1 --chain=64 " + work + "/a.lzh " + in + "/big.txt";
    CommandResult plain = RunLzhpack(args);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    if (!HaveTool("script")) GTEST_SKIP() << "no script(1) to give lzhpack a terminal";
    std::string log = work + "/tty.log";
    EXPECT_EQ(Shell("script -qec '" + std::string(LZHPACK_PATH) + " " + args + "' /dev/null >" +
                    log + " 2>&1 </dev/null"),
              0);
    std::string shown = Slurp(log);
    EXPECT_NE(shown.find("% of 6.0 MB"), std::string::npos) << shown;
}

// What is at ARCHIVE is replaced only when it is an LZH archive (the
// arguments swapped would turn a text into an archive), or with -f; never
// when it is also an INPUT, a folder, or no regular file. A folder packed
// again leaves out the archive that lies in it.
TEST(Lzhpack, WhatArchiveReplaces) {
    const TempDir inDir;
    std::string in = MakeInputs(inDir);
    const TempDir workDir;
    const std::string work = workDir.Path();
    const std::string notes = work + "/notes.txt", other = work + "/other.txt";
    const Bytes text = {'n', 'o', 't', 'e', 's'};
    ASSERT_EQ(mkfifo((work + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(Shell("cd " + work + " && printf x >b.txt && jlha a2o7q lh7.lzh b.txt >/dev/null"), 0);
    WriteWholeFile(work + "/setup.exe", RandomBytes(3000, 5));
    // Other writers' headers count: level 3, which the engine does not read.
    WriteWholeFile(work + "/level3.lzh", Archive({Stored("x.bin", {1, 2, 3})}, 3));
    struct Row {
        const char* what;
        std::string arguments;
        int status;
        const char* message;  // in standard error; "" for none
        std::string untouched;  // a file that must keep its bytes, if any
    };
    const Row rows[] = {
        {"a text as ARCHIVE", notes + " " + other, 64,
         "exists and is not an LZH archive (-f replaces it)", notes},
        {"an executable as ARCHIVE", work + "/setup.exe " + other, 64, "is not an LZH archive (-f replaces it)",
         work + "/setup.exe"},
        {"ARCHIVE is an INPUT", work + "/a.lzh " + work + "/a.lzh", 64, "is also an INPUT", work + "/a.lzh"},
        {"ARCHIVE is a link to an INPUT", work + "/link.lzh " + other, 64, "is also an INPUT", other},
        {"a folder as ARCHIVE", in + " " + other, 64, "is a folder", ""},
        {"a FIFO as ARCHIVE", work + "/fifo " + other, 64, "is not a regular file", ""},
        {"an archive lzhpack made", work + "/a.lzh " + other, 0, "", ""},
        {"an archive of a method the engine lacks", work + "/lh7.lzh " + other, 0, "", ""},
        {"an archive of header level 3", work + "/level3.lzh " + other, 0, "", ""},
        {"a text with -f", "-f " + notes + " " + other, 0, "", ""},
    };
    for (const Row& row : rows) {
        WriteWholeFile(notes, text);
        WriteWholeFile(other, Bytes{'o'});
        std::remove((work + "/link.lzh").c_str());
        ASSERT_EQ(RunLzhpack(work + "/a.lzh " + in + "/c.dat").status, 0);
        ASSERT_EQ(link(other.c_str(), (work + "/link.lzh").c_str()), 0);
        const Bytes before = row.untouched.empty() ? Bytes() : ReadWholeFile(row.untouched);
        CommandResult run = RunLzhpack(row.arguments);
        EXPECT_EQ(run.status, row.status) << row.what << ": " << run.err;
        if (*row.message)
            EXPECT_NE(run.err.find(row.message), std::string::npos) << row.what << ": " << run.err;
        else
            EXPECT_EQ(run.err, "") << row.what;
        if (!row.untouched.empty()) {
            EXPECT_EQ(ReadWholeFile(row.untouched), before) << row.what;
        }
        if (row.status == 0) {
            const std::string archive = row.arguments.substr(row.arguments.find(work),
                                                             row.arguments.find(' ', row.arguments.find(work)) -
                                                                 row.arguments.find(work));
            ASSERT_EQ(Members(archive).size(), 1u) << row.what;
            EXPECT_EQ(Members(archive)[0].name, "other.txt") << row.what;
        }
    }
    EXPECT_EQ(ListFolder(in).size(), 5u);  // nothing written into the folder given as ARCHIVE

    // A folder packed again: its last archive is no member of the next.
    const std::string again = in + "/again.lzh";
    ASSERT_EQ(RunLzhpack(again + " " + in).status, 0);
    CommandResult run = RunLzhpack(again + " " + in);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "lzhpack: leaving out " + again + ": it is the ARCHIVE\n");
    EXPECT_EQ(Members(again).size(), 5u);
}

// Options may follow ARCHIVE and the inputs; "--" ends them, so that a file
// named like an option can be packed.
TEST(Lzhpack, OptionsAnywhereUntilDoubleDash) {
    const TempDir inDir;
    std::string in = MakeInputs(inDir);
    const TempDir workDir;
    const std::string work = workDir.Path();
    CommandResult after = RunLzhpack(work + "/a.lzh " + in + "/c.dat -v --time=1094040000");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("1 member: 20000 ->"), std::string::npos) << after.out;
    EXPECT_EQ(Members(work + "/a.lzh")[0].time, 1094040000);
    WriteWholeFile(work + "/-v", Bytes{1});
    ASSERT_EQ(Shell("cd " + work + " && " + LZHPACK_PATH + " -- b.lzh -v"), 0);
    ASSERT_EQ(Members(work + "/b.lzh").size(), 1u);
    EXPECT_EQ(Members(work + "/b.lzh")[0].name, "-v");
}

// Help and -v's lines that cannot be written make a failure.
TEST(Lzhpack, StandardOutputThatCannotBeWrittenFails) {
    const TempDir inDir;
    std::string in = MakeInputs(inDir);
    const TempDir workDir;
    const std::string work = workDir.Path();
    for (const std::string& args : {std::string("--help"), "-v " + work + "/a.lzh " + in + "/c.dat"}) {
        EXPECT_EQ(Shell(std::string(LZHPACK_PATH) + " " + args + " >/dev/full 2>" + work + "/err"), 1)
            << args;
        EXPECT_EQ(Slurp(work + "/err"), "lzhpack: cannot write to standard output: No space left on device\n")
            << args;
    }
}

// SIGINT, SIGTERM or SIGHUP while packing: the temporary archive goes, an
// archive that was there stays, and lzhpack ends by the signal, saying
// nothing; only a temporary file that cannot be removed is named.
TEST(Lzhpack, InterruptedPackingLeavesNothing) {
    const TempDir inDir;
    std::string in = inDir.Path();
    Bytes data;
    std::mt19937 rng(4);
    while (data.size() < 8u << 20) {
        std::string line = "row " + std::to_string(rng() % 100000) + " value " +
                           std::to_string(rng() % 1000) + "\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    WriteWholeFile(in + "/big.txt", data);
    const TempDir workDir;
    const std::string work = workDir.Path();
    const std::string archive = work + "/a.lzh";
    auto interrupt = [&](int signal, bool lockFolder) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open((in + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            execl(LZHPACK_PATH, "lzhpack", "--best", "--threads=1", archive.c_str(),
                  (in + "/big.txt").c_str(), (char*)nullptr);
            _exit(127);
        }
        const std::string part = archive + ".part" + std::to_string(pid);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!FileExists(part) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool locked = lockFolder && Shell("chattr +i " + work + " 2>/dev/null") == 0;
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        if (lockFolder) Shell("chattr -i " + work + " 2>/dev/null");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        const std::string log = Slurp(in + "/log");
        if (locked)
            EXPECT_EQ(log, "lzhpack: interrupted; cannot remove " + part + "\n");
        else
            EXPECT_EQ(log, "");
        std::remove(part.c_str());
        return locked || !lockFolder;
    };
    WriteWholeFile(archive, Bytes{'o', 'l', 'd'});
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ASSERT_EQ(RunLzhpack("-f " + archive + " " + in + "/big.txt --chain=1 -1").status, 0);
        const Bytes before = ReadWholeFile(archive);
        interrupt(signal, false);
        EXPECT_EQ(ListFolder(work), std::vector<std::string>{"a.lzh"});
        EXPECT_EQ(ReadWholeFile(archive), before);
    }
    if (!interrupt(SIGINT, true)) GTEST_SKIP() << "no immutable folders here (chattr)";
}

// The sample application's data files, packed as the build does, on one
// thread and on all: the same bytes.
TEST(Lzhpack, SamplePayloadPacksReproducibly) {
    std::string files = std::string(PAYLOAD_SOURCE_DIR) + "/files";
    std::string times = std::string(PAYLOAD_SOURCE_DIR) + "/times.txt";
    const TempDir workDir;
    std::string work = workDir.Path();
    std::string args = "--time=1094040000 --times=" + times + " ";
    // times.txt also names Quorval.exe, which only the Windows build makes.
    WriteWholeFile(work + "/Quorval.exe", Bytes{'M', 'Z'});
    std::string inputs = " " + work + "/Quorval.exe " + files;
    ASSERT_EQ(RunLzhpack("--threads=1 " + args + work + "/1.lzh" + inputs).status, 0);
    ASSERT_EQ(RunLzhpack(args + work + "/2.lzh" + inputs).status, 0);
    EXPECT_EQ(ReadWholeFile(work + "/1.lzh"), ReadWholeFile(work + "/2.lzh"));
    EXPECT_EQ(Members(work + "/1.lzh").size(), 15u);
}

// The archive of the Windows build: what the installer expects of it, and
// the same bytes when its members are packed again.
TEST(Lzhpack, WindowsBuildArchive) {
    std::string build = WINDOWS_BUILD_DIR;
    std::string archive = build + "/payload/quorvalinex.lzh";
    if (!FileExists(archive)) GTEST_SKIP() << "no Windows build at " << build;
    std::vector<Entry> members = Members(archive);
    ASSERT_EQ(members.size(), 15u);
    bool readMe = false, program = false;
    for (const Entry& e : members) {
        EXPECT_EQ(e.method, METHOD_LH5) << e.name;
        readMe |= e.name == "ReadMe.txt";
        program |= e.name == "Quorval.exe";
    }
    EXPECT_TRUE(readMe && program);
    EXPECT_LT(ReadWholeFile(archive).size(), 1000000u);

    std::string stage = build + "/payload/stage";
    if (!FileExists(stage + "/ReadMe.txt")) GTEST_SKIP() << "built from another payload folder";
    std::string inputs = build + "/payload/app/Quorval.exe";
    for (const Entry& e : members) {
        if (e.name == "Quorval.exe") continue;
        std::string path = stage + "/" + e.name;
        if (!FileExists(path)) path = std::string(PAYLOAD_SOURCE_DIR) + "/files/" + e.name;
        inputs += " " + path;
    }
    const TempDir workDir;
    std::string work = workDir.Path();
    ASSERT_EQ(RunLzhpack("--time=1094040000 --times=" + std::string(PAYLOAD_SOURCE_DIR) +
                         "/times.txt " + work + "/again.lzh " + inputs)
                  .status,
              0);
    EXPECT_EQ(ReadWholeFile(work + "/again.lzh"), ReadWholeFile(archive));
}

// At the size limit, with inputs of about 2 GiB (sparse where they can be):
// the most a member holds, 2^31 - 1 bytes, and just under pack at every
// level and read back whole; a byte more is refused before any work; data
// that would take the archive past the limit is refused unless it may be
// stored. Each takes from a second to two minutes and up to 4.5 GB of memory:
// ctest runs them under their own label, "large", one at a time.
const int64_t kLimit = 0x7FFFFFFF;

// Zeros with a line of text at each end: no disk space, and a wrong first
// or last chunk shows.
void WriteSparse(const std::string& path, int64_t size) {
    const std::string head = "the first line\n", tail = "\nthe last line, up to the limit";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, head.data(), head.size(), 0), (ssize_t)head.size());
    EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), size - (int64_t)tail.size()),
              (ssize_t)tail.size());
    close(fd);
}

// The only member's method and size as the engine reads them, and whether
// lzhx finds its data whole (CRC and size).
void ExpectReadsBack(const std::string& archive, int32_t method, int64_t size) {
    const std::vector<CLzhHeader> headers = ArchiveHeaders(archive);
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers[0].method, method);
    EXPECT_EQ(headers[0].originalSize, size);
    EXPECT_EQ(Shell(std::string(LZHX_PATH) + " t " + archive + " >/dev/null"), 0);
}

class SizeLimit : public ::testing::TestWithParam<std::tuple<const char*, int64_t>> {};

TEST_P(SizeLimit, PacksAtEveryLevel) {
    const std::string level = std::get<0>(GetParam());
    const int64_t size = std::get<1>(GetParam());
    const TempDir work;
    WriteSparse(work.Path() + "/big.bin", size);
    CommandResult run = RunLzhpack(level + " " + work.Path() + "/a.lzh " + work.Path() + "/big.bin");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ListFolder(work.Path()).size(), 2u);
    ExpectReadsBack(work.Path() + "/a.lzh", METHOD_LH5, size);
}

INSTANTIATE_TEST_SUITE_P(
    Sparse, SizeLimit,
    ::testing::Combine(::testing::Values("-1", "-2", "--best"),
                       ::testing::Values(kLimit, kLimit - 999)),
    [](const ::testing::TestParamInfo<SizeLimit::ParamType>& info) {
        const std::string level = std::get<0>(info.param);
        return (level == "--best" ? std::string("best") : "level" + level.substr(1)) +
               (std::get<1>(info.param) == kLimit ? "_2GiB_less_1" : "_2GiB_less_1000");
    });

TEST(SizeLimitRefusal, OneByteMoreBeforeAnyWork) {
    const TempDir work;
    WriteSparse(work.Path() + "/big.bin", kLimit + 1);
    for (const char* level : {"-1", "-2", "--best"}) {
        CommandResult run = RunLzhpack(std::string(level) + " " + work.Path() + "/a.lzh " + work.Path() +
                                 "/big.bin");
        EXPECT_EQ(run.status, 1) << level;
        EXPECT_NE(run.err.find("big.bin is larger than 2147483647 bytes (2 GiB - 1)"),
                  std::string::npos)
            << level << ": " << run.err;
        EXPECT_EQ(ListFolder(work.Path()).size(), 1u) << level << ": something was left";
    }
}

// Random bytes do not shrink: 2 GiB - 1000 of them end past the limit as
// -lh5- data, and within it when stored.
TEST(SizeLimitRefusal, ArchivePastTheLimitUnlessStored) {
    const int64_t size = kLimit - 999;
    const TempDir work;
    const std::string input = work.Path() + "/random.bin";
    {
        std::ofstream out(input, std::ios::binary);
        std::mt19937_64 rng(4);
        std::vector<uint64_t> block(1 << 17);
        for (int64_t left = size; left > 0; left -= (int64_t)(block.size() * 8)) {
            for (uint64_t& v : block) v = rng();
            out.write((const char*)block.data(), std::min<int64_t>(left, block.size() * 8));
        }
        ASSERT_TRUE(out.good());
    }
    CommandResult refused = RunLzhpack("-1 " + work.Path() + "/a.lzh " + input);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the archive would pass 2147483647 bytes (2 GiB - 1) with " + input),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--allow-stored"), std::string::npos) << refused.err;
    EXPECT_EQ(ListFolder(work.Path()).size(), 1u) << "something was left";

    CommandResult stored = RunLzhpack("-1 --allow-stored " + work.Path() + "/a.lzh " + input);
    ASSERT_EQ(stored.status, 0) << stored.err;
    ExpectReadsBack(work.Path() + "/a.lzh", METHOD_LH0, size);
}

}  // namespace
