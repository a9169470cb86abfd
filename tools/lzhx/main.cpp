// lzhx: extracts, tests or lists the LZH archive inside any file (an
// installer executable included) with the installer's own engine.
//
// Paths on the command line are UTF-8; the engine works in code page 932.
// The exit status is the engine's ExtractError (0 on success), or 64 for
// a usage error.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/lzh_extractor.h"
#include "tools/lzhx/shown.h"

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
    {"x", {"ARCHIVE", "DEST_DIR", "MEMBER"}, 2, "extract every member, or the one named"},
    {"t", {"ARCHIVE", "MEMBER", nullptr}, 1,
     "test every member, or the one named: decode\nit and check its CRC, writing nothing"},
    {"l", {"ARCHIVE", nullptr, nullptr}, 1, "list the members"},
};

const char* const kErrorText[] = {
    "success",
    "cannot open the archive file",
    "cannot create the destination folder",
    "cannot create a member's file",
    "a read or write failed",
    "no archive found, or no member of that name",
    "invalid member header",
    "member data is corrupt or cut short",
    "unsupported compression method",
    "CRC mismatch",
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
           "installer. Paths and member names are UTF-8; MEMBER is matched without\n"
           "regard to the case of A-Z. On a terminal, x and t show the member's\n"
           "progress on standard error.\n"
           "\nexit status:\n");
    for (int i = 0; i <= 9; ++i) printf("  %-3d %s\n", i, kErrorText[i]);
    printf("  %-3d usage error\n", kUsageError);
    return 0;
}

// What was wrong, then the usage, on standard error.
int UsageError(const std::string& what) {
    fprintf(stderr, "lzhx: %s\n", what.c_str());
    PrintUsage(stderr);
    return kUsageError;
}

bool ToAnsi(const char* what, const char* native, char* out, int size) {
    if (NativePathToAnsi(native, out, size)) return true;
    fprintf(stderr, "lzhx: %s '%s' has no code page 932 form or is too long\n", what,
            ShowText(native).c_str());
    return false;
}

// ---- Failures in words ----

// Where a failure happened, as far as it is known.
struct Where {
    const char* archive = nullptr;      // as given on the command line
    const char* ansiArchive = nullptr;  // as the engine opens it
    const char* folder = nullptr;       // x: the destination as given
    const char* filter = nullptr;       // the MEMBER given, if any
    std::string member;                 // the member concerned, shown
    std::string method;                 // its method id
    std::string after;                  // the member done just before, if any
    int32_t headerPos = -1;             // the member's header, or the invalid one
};

// The member the engine's last failure concerns, read right after it.
void Capture(const CLzhExtractor& engine, Where* where) {
    const CMemberInfo m = engine.CurrentMember();
    where->member = ShowName(m.name).text;
    where->method.assign(g_methodIds[m.method], 5);
    where->headerPos = m.headerPos;
}

std::string MemberText(const std::string& shown, int32_t headerPos) {
    if (!shown.empty()) return "member " + shown;
    return "the member at offset " + std::to_string(headerPos);
}

bool Extractable(const char* method) {
    for (int32_t i : {METHOD_LH0, METHOD_LH5, METHOD_LZ4})
        if (memcmp(method, g_methodIds[i], 5) == 0) return true;
    return false;
}

std::string UnsupportedText(const CUnsupportedHeader& h) {
    std::string what = "unsupported method " + std::string(h.method);
    if (h.level > 2) {
        what = Extractable(h.method) ? "unsupported header level " : what + " and header level ";
        what += std::to_string(h.level);
    }
    return what + " in " + MemberText(ShowName(h.name).text, h.headerPos);
}

// EXTRACT_ERR_NO_ARCHIVE: no member of the name given, an archive whose
// headers this engine does not read, or no archive at all.
std::string NoArchiveText(CLzhExtractor& engine, const Where& w) {
    if (w.filter != nullptr && engine.OpenArchive(w.ansiArchive)) {
        engine.Abort();
        return "no member named " + ShowText(w.filter);
    }
    CUnsupportedHeader found;
    if (engine.FindUnsupportedHeader(w.ansiArchive, 0, INT32_MAX, &found))
        return UnsupportedText(found);
    return "no archive found";
}

std::string BadHeaderText(CLzhExtractor& engine, const Where& w) {
    CUnsupportedHeader found;
    if (w.headerPos >= 0 && w.headerPos < INT32_MAX &&
        engine.FindUnsupportedHeader(w.ansiArchive, w.headerPos, w.headerPos + 1, &found))
        return UnsupportedText(found);
    return "invalid member header at offset " + std::to_string(w.headerPos);
}

// A folder refused with no system call failing.
std::string FolderRefusal(const char* folder) {
    struct stat st;
    if (stat(folder, &st) == 0 && !S_ISDIR(st.st_mode)) return ": not a folder";
    return ": path too long";
}

std::string OutputPath(const char* folder, const std::string& member) {
    std::string path = ShowText(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + "/" + member;
}

// The one place where a failure becomes words: one line on standard
// error naming the archive, the member where there is one, and the
// system's reason where a system call failed. Returns the exit status.
int Report(CLzhExtractor& engine, int32_t error, const Where& w) {
    // Read first: the look-ups below make system calls of their own.
    const uint32_t system = engine.SystemError();
    const std::string reason = system != 0 ? std::string(": ") + strerror((int)system) : "";
    const std::string after = w.after.empty() ? "" : ", after member " + w.after;
    const std::string member = MemberText(w.member, w.headerPos);
    const char* folder = w.folder ? w.folder : "";
    std::string text;
    switch (error) {
    case EXTRACT_ERR_OPEN_ARCHIVE:
        text = "cannot open" + reason;
        break;
    case EXTRACT_ERR_CREATE_FOLDER:
        text = "cannot create folder " + ShowText(folder) +
               (reason.empty() ? FolderRefusal(folder) : reason);
        break;
    case EXTRACT_ERR_CREATE_FILE:
        text = "cannot create " + OutputPath(folder, w.member) +
               (reason.empty() ? ": path too long" : reason);
        break;
    case EXTRACT_ERR_FILE_ACCESS:
        if (!w.after.empty())
            text = "read failed at offset " + std::to_string(w.headerPos) + after + reason;
        else
            text = std::string(w.folder ? "read or write" : "read") + " failed in " + member + reason;
        break;
    case EXTRACT_ERR_NO_ARCHIVE:
        text = NoArchiveText(engine, w);
        break;
    case EXTRACT_ERR_BAD_HEADER:
        text = BadHeaderText(engine, w) + after;
        break;
    case EXTRACT_ERR_BAD_DATA:
        text = "data of " + member + " is corrupt or cut short";
        break;
    case EXTRACT_ERR_METHOD:
        text = "unsupported method " + w.method + " in " + member;
        break;
    case EXTRACT_ERR_CRC:
        text = "CRC mismatch in " + member;
        break;
    default:
        text = "error " + std::to_string(error);
        break;
    }
    fprintf(stderr, "lzhx: %s: %s\n", ShowText(w.archive).c_str(), text.c_str());
    return error;
}

// ---- Runs ----

// The member's percentage on standard error when that is a terminal,
// redrawn in place a few times a second, and erased before anything else
// is printed so that neither the terminal nor a log keeps it.
class ProgressLine {
public:
    ProgressLine() : m_on(isatty(STDERR_FILENO) == 1), m_due(0), m_width(0) {}
    bool On() const { return m_on; }

    void Show(const Shown& name, int percent) {
        const int64_t now = NowMs();
        if (now < m_due) return;
        m_due = now + kRefreshMs;
        char line[16];
        snprintf(line, sizeof line, "%3d%%", percent);
        std::string text = line;
        int width = (int)text.size();
        // A line that wraps could not be redrawn in place.
        if (width + 1 + name.width < Columns()) {
            text += " " + name.text;
            width += 1 + name.width;
        }
        if (width < m_width) text += std::string((size_t)(m_width - width), ' ');
        m_width = std::max(width, m_width);
        fprintf(stderr, "\r%s", text.c_str());
    }

    void Erase() {
        if (m_width == 0) return;
        fprintf(stderr, "\r%s\r", std::string((size_t)m_width, ' ').c_str());
        m_width = 0;
    }

private:
    static const int64_t kRefreshMs = 200;

    static int64_t NowMs() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
    }

    static int Columns() {
        winsize size;
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
        return size.ws_col;
    }

    bool m_on;
    int64_t m_due;  // when the next redraw may be
    int m_width;    // columns drawn, to erase
};

// Each call decodes up to a window's chunk of an -lh5- member (64 KB, a
// fraction of a millisecond) or one 16 KB block of a stored one; a few go
// between looks at the clock.
const int32_t kBytesPerStep = CLzhExtractor::kOutputChunk;
const uint32_t kStepsPerLook = 4;

// Steps a started run to its end or its first failure. Each member is
// printed (after `prefix`) as soon as it is done, and flushed, so that a
// log shows the members in order with any error after them. A failure is
// described in *where and returned.
int32_t Run(CLzhExtractor& engine, const char* prefix, Where* where, int* done) {
    ProgressLine progress;
    int32_t at = engine.CurrentMember().headerPos;
    Shown name = ShowName(engine.CurrentName());
    for (;;) {
        bool ok = true, finished = false;
        int32_t now = at;
        for (uint32_t n = 0; n < kStepsPerLook && ok && !finished && now == at; ++n) {
            ok = engine.StepMany(&finished, kBytesPerStep);
            now = engine.CurrentMember().headerPos;
        }
        if (ok && !finished && now == at) {
            if (progress.On()) progress.Show(name, engine.Progress());
            continue;
        }
        progress.Erase();
        // The run moves to the next header only once a member is complete.
        if (ok || now != at) {
            printf("%s%s\n", prefix, name.text.c_str());
            fflush(stdout);
            ++*done;
        }
        if (!ok) {
            Capture(engine, where);
            if (now != at) where->after = name.text;
            return engine.m_error;
        }
        if (finished) return EXTRACT_OK;
        at = now;
        name = ShowName(engine.CurrentName());
    }
}

// A run that ended as it began.
int32_t Stopped(const CLzhExtractor& engine, Where* where) {
    Capture(engine, where);
    return engine.m_error;
}

// A command's operands in the ANSI form the engine opens, and the place a
// failure starts from. Not copied: `where` points into it.
struct Operands {
    char archive[4096];
    char folder[CLzhExtractor::kTextSize];
    char member[CLzhExtractor::kTextSize];
    Where where;
};

// False, with the reason printed, when one has no code page 932 form.
bool TakeOperands(const char* archive, const char* folder, const char* member, Operands* out) {
    if (!ToAnsi("archive path", archive, out->archive, sizeof out->archive) ||
        (folder && !ToAnsi("folder", folder, out->folder, sizeof out->folder)) ||
        (member && !ToAnsi("member name", member, out->member, sizeof out->member)))
        return false;
    out->where.archive = archive;
    out->where.ansiArchive = out->archive;
    out->where.folder = folder;
    out->where.filter = member;
    return true;
}

int Extract(CLzhExtractor& engine, const char* archive, const char* folder,
            const char* member) {
    Operands op;
    if (!TakeOperands(archive, folder, member, &op)) return kUsageError;
    Where where = op.where;
    int done = 0;
    const int32_t error = engine.Begin(op.archive, op.folder, member ? op.member : nullptr)
                              ? Run(engine, "", &where, &done)
                              : Stopped(engine, &where);
    if (error != EXTRACT_OK) return Report(engine, error, where);
    return 0;
}

const char kPassed[] = "OK      ";
const char kFailed[] = "FAILED  ";

// A failure of one member's data or method: the members after it can
// still be tested.
bool MemberFault(int32_t error) {
    return error == EXTRACT_ERR_BAD_DATA || error == EXTRACT_ERR_METHOD ||
           error == EXTRACT_ERR_CRC;
}

// The members before the first header the engine reads, which its scan
// passed over: headers of a method or level it does not read, chained one
// member after another up to that first header. None when no such chain
// reaches it.
std::vector<CUnsupportedHeader> PassedOver(CLzhExtractor& engine, const char* ansiArchive,
                                           int32_t first) {
    std::vector<CUnsupportedHeader> chain;
    CUnsupportedHeader h;
    if (!engine.FindUnsupportedHeader(ansiArchive, 0, first, &h)) return chain;
    for (;;) {
        chain.push_back(h);
        const int64_t next = (int64_t)h.headerPos + h.headerSize + h.packedSize;
        if (next == first) return chain;
        if (next > first ||
            !engine.FindUnsupportedHeader(ansiArchive, (int32_t)next, (int32_t)next + 1, &h))
            return {};
    }
}

// A failure in a test: the member's line when it is the member's, then
// the message.
int32_t TestFailure(CLzhExtractor& engine, int32_t error, const Where& where, bool ofMember) {
    if (ofMember) printf("%s%s\n", kFailed, where.member.c_str());
    fflush(stdout);
    return Report(engine, error, where);
}

// Every member header is found first, so that the test can go on from the
// member after one that fails; a header walk that fails ends the list
// with the invalid header, where the test stops. The exit status is the
// first failure's.
int Test(CLzhExtractor& engine, const char* archive, const char* member) {
    Operands op;
    if (!TakeOperands(archive, nullptr, member, &op)) return kUsageError;
    const char* ansiArchive = op.archive;
    const Where& base = op.where;
    int passed = 0;

    if (member != nullptr) {
        Where where = base;
        const int32_t error = engine.BeginTest(ansiArchive, op.member)
                                  ? Run(engine, kPassed, &where, &passed)
                                  : Stopped(engine, &where);
        if (error == EXTRACT_OK) return 0;
        return TestFailure(engine, error, where, MemberFault(error));
    }

    if (!engine.OpenArchive(ansiArchive)) return Report(engine, engine.m_error, base);
    std::vector<int32_t> headers;
    int members = 0;
    while (engine.CurrentMember().headerSize > 0) {
        headers.push_back(engine.CurrentMember().headerPos);
        ++members;
        if (!engine.ReadNextHeader()) {
            headers.push_back(engine.CurrentMember().headerPos);
            break;
        }
    }
    engine.Abort();

    // The engine would start after members it cannot read: they fail here.
    int32_t first = EXTRACT_OK;
    for (const CUnsupportedHeader& h : PassedOver(engine, ansiArchive, headers[0])) {
        Where where = base;
        where.member = ShowName(h.name).text;
        where.method = h.method;
        where.headerPos = h.headerPos;
        const int32_t error = h.level > 2 ? EXTRACT_ERR_BAD_HEADER : EXTRACT_ERR_METHOD;
        if (first == EXTRACT_OK) first = error;
        TestFailure(engine, error, where, true);
        ++members;
    }
    for (size_t next = 0; next < headers.size();) {
        Where where = base;
        const int32_t error = engine.BeginTestAt(ansiArchive, headers[next])
                                  ? Run(engine, kPassed, &where, &passed)
                                  : Stopped(engine, &where);
        if (error == EXTRACT_OK) break;
        if (first == EXTRACT_OK) first = error;
        TestFailure(engine, error, where, MemberFault(error));
        const auto failed = std::find(headers.begin() + next, headers.end(), where.headerPos);
        if (!MemberFault(error) || failed == headers.end()) break;
        next = (size_t)(failed - headers.begin()) + 1;
    }
    printf("%d of %d member%s OK\n", passed, members, members == 1 ? "" : "s");
    return first;
}

// ---- Listing ----

struct Row {
    Shown name;
    CMemberInfo info;  // its name pointer is the engine's, already reused
};

// Seconds since 1970 UTC in the host's zone. Level-2 times are UTC; the
// engine made the local fields of levels 0 and 1 into UTC in this same
// zone, so those come back as they were written.
std::string LocalTime(int32_t time) {
    const time_t t = time;
    struct tm tm;
    char text[32];
    if (time < 0 || localtime_r(&t, &tm) == nullptr ||
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return "-";
    return text;
}

// The host's zone as it was chosen: TZ, else the zone /etc/localtime
// links to, else the abbreviation the C library gives (for a zone that
// once had daylight saving time, the pair of abbreviations would mislead).
std::string ZoneName() {
    tzset();
    std::string name;
    if (const char* tz = getenv("TZ")) {
        name = tz[0] == ':' ? tz + 1 : tz;
    } else {
        char link[4096];
        const ssize_t n = readlink("/etc/localtime", link, sizeof link);
        if (n > 0 && n < (ssize_t)sizeof link) name.assign(link, (size_t)n);
    }
    const size_t folder = name.find("zoneinfo/");
    if (folder != std::string::npos) name.erase(0, folder + strlen("zoneinfo/"));
    if (name.empty()) name = tzname[0];
    return ShowText(name.c_str());
}

// Packed size as a share of the original, as the peers show it.
std::string Ratio(int64_t packed, int64_t original) {
    if (original <= 0) return "-";
    const int64_t permille = (packed * 1000 + original / 2) / original;
    char text[32];
    snprintf(text, sizeof text, "%lld.%lld%%", (long long)(permille / 10),
             (long long)(permille % 10));
    return text;
}

struct Columns {
    int name;
    int time;
};

// One line of the table; a name is padded by its display width.
void PrintLine(const Columns& c, const Shown& name, const std::string& method,
               const std::string& packed, const std::string& original,
               const std::string& ratio, const std::string& crc, const std::string& time,
               const std::string& level) {
    char line[512];
    snprintf(line, sizeof line, " %-6s %10s %10s %6s %-4s %-*s %5s", method.c_str(),
             packed.c_str(), original.c_str(), ratio.c_str(), crc.c_str(), c.time,
             time.c_str(), level.c_str());
    std::string text = name.text + std::string((size_t)(c.name - name.width), ' ') + line;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    printf("%s\n", text.c_str());
}

void PrintListing(const std::vector<Row>& rows) {
    const Shown count{std::to_string(rows.size()) + (rows.size() == 1 ? " member" : " members"), 0};
    const Shown heading{"name", 4};
    const Shown total{count.text, (int)count.text.size()};
    const std::string timeHeading = "time (" + ZoneName() + ")";
    Columns c{std::max(heading.width, total.width), std::max(19, (int)timeHeading.size())};
    for (const Row& r : rows) c.name = std::max(c.name, r.name.width);

    PrintLine(c, heading, "method", "packed", "original", "ratio", "crc", timeHeading, "level");
    const Shown rule{std::string((size_t)c.name, '-'), c.name};
    auto dashes = [](int n) { return std::string((size_t)n, '-'); };
    PrintLine(c, rule, dashes(6), dashes(10), dashes(10), dashes(6), dashes(4), dashes(c.time),
              dashes(5));
    int64_t packed = 0, original = 0;
    for (const Row& r : rows) {
        const CMemberInfo& m = r.info;
        char crc[8] = "-";
        if (m.hasCrc) snprintf(crc, sizeof crc, "%04X", m.crc);
        PrintLine(c, r.name, std::string(g_methodIds[m.method], 5), std::to_string(m.packedSize),
                  std::to_string(m.originalSize), Ratio(m.packedSize, m.originalSize), crc,
                  LocalTime(m.time), std::to_string(m.level));
        packed += m.packedSize;
        original += m.originalSize;
    }
    PrintLine(c, rule, dashes(6), dashes(10), dashes(10), dashes(6), dashes(4), dashes(c.time),
              dashes(5));
    PrintLine(c, total, "", std::to_string(packed), std::to_string(original),
              Ratio(packed, original), "", "", "");
}

// The members up to the end of the archive or an invalid header; the
// table comes first, then the error.
int List(CLzhExtractor& engine, const char* archive) {
    Operands op;
    if (!TakeOperands(archive, nullptr, nullptr, &op)) return kUsageError;
    Where where = op.where;
    const char* ansiArchive = op.archive;
    if (!engine.OpenArchive(ansiArchive)) return Report(engine, engine.m_error, where);
    std::vector<Row> rows;
    int32_t error = EXTRACT_OK;
    while (error == EXTRACT_OK && engine.CurrentMember().headerSize > 0) {
        rows.push_back(Row{ShowName(engine.CurrentName()), engine.CurrentMember()});
        if (!engine.ReadNextHeader()) error = engine.m_error;
    }
    where.headerPos = engine.CurrentMember().headerPos;
    if (!rows.empty()) where.after = rows.back().name.text;
    engine.Abort();
    PrintListing(rows);
    fflush(stdout);
    if (error != EXTRACT_OK) return Report(engine, error, where);
    return 0;
}

// Output that could not be written (a full disk, a closed stream) makes a
// failure of a success. The system's reason is known only when this last
// flush fails; an earlier one that failed left just the error mark.
int Finish(int status) {
    const bool flushed = fflush(stdout) == 0;
    const int reason = errno;
    if (flushed && !ferror(stdout)) return status;
    fprintf(stderr, "lzhx: cannot write to standard output%s%s\n", flushed ? "" : ": ",
            flushed ? "" : strerror(reason));
    return status != 0 ? status : EXTRACT_ERR_FILE_ACCESS;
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
    if (first == "x") return Extract(engine, operand[0], operand[1], given == 3 ? operand[2] : nullptr);
    if (first == "t") return Test(engine, operand[0], given == 2 ? operand[1] : nullptr);
    return List(engine, operand[0]);
}

}  // namespace

int main(int argc, char** argv) { return Finish(Dispatch(argc, argv)); }
