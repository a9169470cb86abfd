#include "tests/support/run_command.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "tests/support/lzh_builder.h"

namespace lzhtest {

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CommandResult RunCommand(const std::string& command) {
    const TempDir scratch;
    const std::string out = scratch.Path() + "/out", err = scratch.Path() + "/err";
    // A group, so that the command's own redirections apply after ours; the
    // newline ends a command that ends in `&` or a comment.
    const int status = Shell("{ " + command + "\n} >" + Quote(out) + " 2>" + Quote(err));
    return CommandResult{status, ReadText(out), ReadText(err)};
}

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace lzhtest
