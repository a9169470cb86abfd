// lzhx where it meets the system around it: the folders it makes for
// DEST_DIR, the kind of file its archive is, the zone its listing shows
// times in, and the reader of its output going away.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/archive_folder.h"
#include "tests/support/lzh_builder.h"
#include "tests/support/run_command.h"

using namespace lzhtest;

namespace {

// Runs `prefix lzhx args` in a shell and captures both streams.
CommandResult Lzhx(const std::string& args, const std::string& prefix = "") {
    return RunCommand(prefix + Quote(LZHX_PATH) + " " + args);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class LzhxSurroundings : public ArchiveFolderTest {};

// A DEST_DIR that cannot be made: the level that failed is named with its
// reason, as mkdir -p names it, not the path's last level. Root writes
// into a read-only folder: that row runs lzhx as nobody.
TEST_F(LzhxSurroundings, FolderLevelThatFailsIsNamed) {
    WriteWholeFile(archive, Archive({Stored("a.txt", {1})}));
    const std::string ro = dir + "/ro", file = dir + "/file";
    ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    WriteWholeFile(file, {1});
    const bool root = geteuid() == 0;
    const bool nobody = root && Shell("setpriv --reuid=65534 --regid=65534 --clear-groups true") == 0;
    const std::string a = "lzhx: " + archive + ": cannot create folder ";
    const struct {
        const char* what;
        std::string dest, prefix, message;
    } cases[] = {
        {"a read-only folder", ro + "/sub/deeper",
         root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "",
         a + ro + "/sub: Permission denied\n"},
        {"a file in the way", file + "/sub/deeper", "", a + file + ": not a folder\n"},
        {"a file at the end", file, "", a + file + ": not a folder\n"},
    };
    for (const auto& c : cases) {
        if (root && !c.prefix.empty() && !nobody) continue;  // no setpriv to drop root
        const CommandResult r = Lzhx("x " + Quote(archive) + " " + Quote(c.dest), c.prefix);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
    }
    if (root && !nobody) GTEST_SKIP() << "no setpriv to run lzhx as a user who is not root";
}

// A pipe gives no way back, and lzhx moves about in its archive: each
// command refuses one with that reason, not at its first seek.
TEST_F(LzhxSurroundings, ArchiveFromAPipeRefused) {
    WriteWholeFile(archive, Archive({Stored("a.txt", {1})}));
    for (const std::string command : {"l", "t", "x"}) {
        const CommandResult r =
            Lzhx(command + " /dev/stdin" + (command == "x" ? " " + Quote(out) : ""),
                 "cat " + Quote(archive) + " | ");
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "lzhx: /dev/stdin: cannot read an archive from a pipe, which allows no "
                         "going back: save it to a file first\n")
            << command;
    }
}

// The time column is labelled with the zone its times are shown in. A TZ
// that is neither a zone nor a rule with an offset leaves the C library
// on UTC, whatever name it gives: UTC is what is shown, and named.
TEST_F(LzhxSurroundings, ListingNamesTheZoneItShows) {
    const std::string level2 = std::string(LZH_TEST_DATA_DIR) + "/level2_lh5.lzh";
    const struct {
        std::string tz, label, time;  // the first member's, 2021-03-04 05:06:08 UTC
    } cases[] = {
        {"Asia/Tokyo", "Asia/Tokyo", "2021-03-04 14:06:08"},
        {":Asia/Tokyo", "Asia/Tokyo", "2021-03-04 14:06:08"},
        {"JST-9", "JST-9", "2021-03-04 14:06:08"},
        {"Foo/Bar", "UTC", "2021-03-04 05:06:08"},
        {"garbage", "UTC", "2021-03-04 05:06:08"},
        {"", "UTC", "2021-03-04 05:06:08"},
    };
    for (const auto& c : cases) {
        const CommandResult r = Lzhx("l " + Quote(level2), "TZ=" + Quote(c.tz) + " ");
        EXPECT_EQ(r.status, 0) << c.tz;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_GT(lines.size(), 2u) << c.tz;
        EXPECT_NE(lines[0].find(" time (" + c.label + ")"), std::string::npos) << c.tz << "\n" << r.out;
        EXPECT_NE(lines[2].find(" " + c.time + " "), std::string::npos) << c.tz << "\n" << r.out;
    }
}

// lzhx's output to a pipe whose reader has gone (`lzhx x a.lzh out | head
// -1`): every write after the first raises one more SIGPIPE, and none is
// a second signal that ends lzhx at once. The member under way is
// removed, the members done stay, and lzhx ends by SIGPIPE. Small
// members: the engine begins the next one's file as it ends one, so a
// signal that ended lzhx at the next name printed would leave that file.
TEST_F(LzhxSurroundings, PipeThatClosesLeavesNoTemporaryFile) {
    std::vector<Member> members;
    for (int i = 0; i < 10; ++i)
        members.push_back(Stored("m" + std::to_string(i) + ".bin", RandomBytes(1000, (uint32_t)i)));
    WriteWholeFile(archive, Archive(members));
    for (const std::string command : {"x", "e"}) {
        ASSERT_EQ(Shell("rm -rf " + Quote(out)), 0);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            signal(SIGPIPE, SIG_DFL);  // as a shell starts it
            execl(LZHX_PATH, "lzhx", command.c_str(), archive.c_str(), out.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << command << ": " << status;
        const std::vector<std::string> left = ListFolder(out);
        ASSERT_FALSE(left.empty()) << command;
        for (const std::string& name : left) EXPECT_NE(name[0], '~') << command << ": " << name;
    }
}

}  // namespace
