// Runs shell command lines for tests: the tools under test (lzhx, lzhpack),
// the peer archivers and the small steps around them (touch, mkdir, rm).
#ifndef TESTS_SUPPORT_RUN_COMMAND_H
#define TESTS_SUPPORT_RUN_COMMAND_H

#include <string>

namespace lzhtest {

struct CommandResult {
    int status;       // exit code; -1 when the command did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error; empty when the command sent it elsewhere
};

// Runs `command` in sh and captures its standard output and error, each in
// a file of a folder removed afterwards: a redirection inside the command
// (2>&1, 2>FILE) still wins. Standard input is the test's unless the
// command redirects it.
CommandResult RunCommand(const std::string& command);

// Runs `command` in sh, its output left as it is; the exit code, -1 when
// it did not exit normally.
int Shell(const std::string& command);

// `s` in single quotes, for paths without a quote in them.
std::string Quote(const std::string& s);

}  // namespace lzhtest

#endif
