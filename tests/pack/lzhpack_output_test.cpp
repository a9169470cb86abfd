// lzhpack's output lost: -v's lines are part of the run, so a closed
// standard output or a reader that has gone fails it, and leaves no archive.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/lzh_builder.h"
#include "tests/support/run_command.h"

using namespace lzhtest;

namespace {

// Runs lzhpack with `args`, its standard output a pipe whose reader has
// gone, as under `| head -1` once head has its line: the wait status.
int RunIntoGonePipe(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    close(fds[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        signal(SIGPIPE, SIG_DFL);  // as a shell starts it
        std::vector<char*> argv = {const_cast<char*>("lzhpack")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(LZHPACK_PATH, argv.data());
        _exit(127);
    }
    close(fds[1]);
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

// -v's lines are part of the run. Lost to a closed standard output (which
// must never become the archive's descriptor, or the lines are written
// into it) or to a pipe whose reader has gone, they fail the run, and no
// archive is left.
TEST(Lzhpack, OutputLostLeavesNoArchive) {
    const TempDir inDir;
    const std::string in = inDir.Path();
    // More -v lines than standard output buffers, written while the
    // archive is open.
    for (int i = 0; i < 300; ++i)
        WriteWholeFile(in + "/f" + std::to_string(i) + ".txt", Bytes(50, (uint8_t)i));
    const TempDir workDir;
    const std::string work = workDir.Path();
    const CommandResult closed =
        RunCommand(std::string(LZHPACK_PATH) + " -v " + work + "/a.lzh " + in + " >&-");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "lzhpack: cannot write to standard output: Bad file descriptor\n");
    EXPECT_TRUE(ListFolder(work).empty());

    // A few lines, still buffered when the archive is complete.
    const int status = RunIntoGonePipe({"-v", work + "/a.lzh", in + "/f1.txt"});
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_TRUE(ListFolder(work).empty());
}

}  // namespace
