// lzhx: extracts, tests or lists the LZH archive inside any file (an
// installer executable included) with the installer's own engine.
//
// Paths on the command line are any the system takes (CHeldPath); member
// names are code page 932, shown as UTF-8. Every command works from the
// archive's catalogue (catalogue.h), so that each member it passes over
// is named with the reason. The exit status is the first failure's
// ExtractError (0 on success), or 64 for a usage error.
//
// Here the command line is read and handed on: commands.h runs x, e and
// t, listing.h prints l, and report.h holds every word of failure.
#include <cstdio>
#include <string>

#include "engine/lzh_extractor.h"
#include "tools/lzhx/commands.h"
#include "tools/lzhx/job.h"
#include "tools/lzhx/listing.h"
#include "tools/lzhx/report.h"
#include "tools/lzhx/shown.h"
#include "tools/lzhx/standard_streams.h"

namespace {

const int kUsageError = 64;

// The commands and their operands; the usage text is made from this table.
struct Command {
    const char* name;
    const char* operands[3];  // null after the last
    int required;             // how many operands must be given
    const char* what;
};

const Command kCommands[] = {
    {"x", {"ARCHIVE", "DEST_DIR", "MEMBER"}, 2,
     "extract every member, or those named, with\nthe archive's folders below DEST_DIR"},
    {"e", {"ARCHIVE", "DEST_DIR", "MEMBER"}, 2,
     "extract without folders, as the installer does"},
    {"t", {"ARCHIVE", "MEMBER", nullptr}, 1,
     "test every member, or those named: decode\nit and check its CRC, writing nothing"},
    {"l", {"ARCHIVE", nullptr, nullptr}, 1, "list the members"},
};

int OperandCount(const Command& c) {
    int n = 0;
    while (n < 3 && c.operands[n] != nullptr) ++n;
    return n;
}

void PrintUsage(FILE* out) {
    fprintf(out, "usage:\n");
    for (const Command& c : kCommands) {
        std::string synopsis = std::string("lzhx ") + c.name;
        for (int i = 0; i < OperandCount(c); ++i)
            synopsis += i < c.required ? std::string(" ") + c.operands[i]
                                       : std::string(" [") + c.operands[i] + "]";
        std::string what = c.what;
        for (size_t at = what.find('\n'); at != std::string::npos; at = what.find('\n', at + 1))
            what.insert(at + 1, 36, ' ');
        fprintf(out, "  %-33s %s\n", synopsis.c_str(), what.c_str());
    }
    fprintf(out, "  %-33s %s\n", "lzhx -h | --help", "show this text");
    fprintf(out, "  %-33s %s\n", "lzhx --version", "show the version");
}

int Help() {
    PrintUsage(stdout);
    printf("\nARCHIVE is an LZH archive or any file that holds one, such as an\n"
           "installer. Member names are shown in UTF-8; MEMBER is a member's path\n"
           "in the archive or its name alone, matched without regard to the case\n"
           "of A-Z. x and e replace files already in DEST_DIR; a member that would\n"
           "replace a file this run wrote is not extracted, and said so. On a\n"
           "terminal, x, e and t show the member's progress on standard error.\n"
           "\nexit status (the first failure's):\n");
    for (int i = 0; StatusText(i) != nullptr; ++i) printf("  %-3d %s\n", i, StatusText(i));
    printf("  %-3d usage error\n", kUsageError);
    return 0;
}

// What was wrong, then the usage, on standard error.
int UsageError(const std::string& what) {
    fprintf(stderr, "lzhx: %s\n", what.c_str());
    PrintUsage(stderr);
    return kUsageError;
}

int Dispatch(int argc, char** argv) {
    static CLzhExtractor engine;
    if (argc < 2) return UsageError("no command given");
    const std::string first = argv[1];
    if (first == "-h" || first == "--help" || first == "--version") {
        if (argc > 2) return UsageError(first + " takes no arguments");
        if (first != "--version") return Help();
        printf("lzhx %s\n", LZHX_VERSION);
        return 0;
    }
    if (first[0] == '-') return UsageError("unknown option '" + ShowText(argv[1]) + "'");

    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (first == c.name) command = &c;
    if (command == nullptr) return UsageError("unknown command '" + ShowText(argv[1]) + "'");
    const int given = argc - 2;
    if (given < command->required)
        return UsageError(first + ": missing " + command->operands[given]);
    if (given > OperandCount(*command))
        return UsageError(first + ": unexpected argument '" +
                          ShowText(argv[2 + OperandCount(*command)]) + "'");
    char** operand = argv + 2;
    Job job;
    job.archive = operand[0];
    if (first == "l") {
        job.mode = MODE_LIST;
    } else if (first == "t") {
        job.mode = MODE_TEST;
        job.filter = given == 2 ? operand[1] : nullptr;
    } else {
        job.mode = first == "x" ? MODE_KEPT : MODE_FLAT;
        job.folder = operand[1];
        job.filter = given == 3 ? operand[2] : nullptr;
    }
    // An empty MEMBER names every member, as an empty filter does for the engine.
    if (job.filter != nullptr && job.filter[0] == 0) job.filter = nullptr;
    if (!OpenJob(job)) return job.status;
    if (job.mode == MODE_LIST) return List(job);
    if (job.mode == MODE_TEST) TestPayload(engine, job);
    return RunMembers(engine, job);
}

}  // namespace

int main(int argc, char** argv) {
    if (!HoldStandardStreams()) {
        fprintf(stderr, "lzhx: cannot open /dev/null in place of a closed standard stream\n");
        return EXTRACT_ERR_FILE_ACCESS;
    }
    return Finish(Dispatch(argc, argv));
}
