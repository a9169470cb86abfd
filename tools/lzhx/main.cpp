// lzhx: extracts, tests or lists the LZH archive inside any file (an
// installer executable included) with the installer's own engine.
//
// Paths on the command line are any the system takes (CHeldPath); member
// names are code page 932, shown as UTF-8. Every command works from the
// archive's catalogue (catalogue.h), so that each member it passes over
// is named with the reason. The exit status is the first failure's
// ExtractError (0 on success), or 64 for a usage error.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "engine/lzh_extractor.h"
#include "tools/lzhx/catalogue.h"
#include "tools/lzhx/held_path.h"
#include "tools/lzhx/interrupt_watch.h"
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
    {"x", {"ARCHIVE", "DEST_DIR", "MEMBER"}, 2,
     "extract every member, or those named, with\nthe archive's folders below DEST_DIR"},
    {"e", {"ARCHIVE", "DEST_DIR", "MEMBER"}, 2,
     "extract without folders, as the installer does"},
    {"t", {"ARCHIVE", "MEMBER", nullptr}, 1,
     "test every member, or those named: decode\nit and check its CRC, writing nothing"},
    {"l", {"ARCHIVE", nullptr, nullptr}, 1, "list the members"},
};

const char* const kErrorText[] = {
    "success",
    "cannot open the archive file",
    "cannot create the destination folder",
    "cannot create a member's file or folder",
    "a read or write failed",
    "no archive found, or no member of that name",
    "invalid member header, or one this tool does not read",
    "member data is corrupt or cut short",
    "unsupported compression method",
    "CRC mismatch",
    "an installer's archive differs from its record",
};

// Member names are code page 932, held by the engine in 259 bytes.
const int32_t kNameBytes = CLzhExtractor::kTextSize - 1;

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
    for (int i = 0; i < (int)(sizeof kErrorText / sizeof *kErrorText); ++i)
        printf("  %-3d %s\n", i, kErrorText[i]);
    printf("  %-3d usage error\n", kUsageError);
    return 0;
}

// What was wrong, then the usage, on standard error.
int UsageError(const std::string& what) {
    fprintf(stderr, "lzhx: %s\n", what.c_str());
    PrintUsage(stderr);
    return kUsageError;
}

// ---- A command's work ----

// How a command treats the members it runs.
enum Mode {
    MODE_KEPT,  // x: below DEST_DIR by their paths, folder entries made
    MODE_FLAT,  // e: in DEST_DIR by their names, folder entries passed over
    MODE_TEST,  // t: decoded and checked, nothing written
    MODE_LIST,  // l: only the headers read
};

// What a command works on, and the first failure's status.
struct Job {
    Mode mode;
    const char* archive = nullptr;  // as given on the command line
    const char* folder = nullptr;   // x, e: DEST_DIR as given
    const char* filter = nullptr;   // MEMBER as given, if any
    CHeldPath held;                 // the archive
    CHeldPath dest;                 // x, e: DEST_DIR, once made
    CCatalogue catalogue;
    std::vector<bool> selected;     // by MEMBER; every entry without one
    int status = 0;
};

// One line on standard error naming the archive; the status is noted as
// the command's when it is the first failure.
void Say(Job& job, int status, const std::string& text) {
    fflush(stdout);
    fprintf(stderr, "lzhx: %s: %s\n", ShowText(job.archive).c_str(), text.c_str());
    if (job.status == 0) job.status = status;
}

std::string SystemReason(uint32_t error) {
    return error != 0 ? std::string(": ") + strerror((int)error) : "";
}

// The first `bytes` bytes of a name (or fewer, to end on a whole
// character) and "...", for a name too long to show whole.
std::string ShownStart(const std::string& name, int bytes) {
    int end = 0;
    while (name[end] != 0 && end + CharLength(name.c_str(), end) <= bytes)
        end += CharLength(name.c_str(), end);
    return ShowName(name.substr(0, end).c_str()).text + "...";
}

// A member as the archive stores it: its path with '/' between levels, a
// folder entry ending in '/'. A path too long for the engine keeps only
// its name, after ".../".
Shown StoredShown(const CEntry& e) {
    if (!e.readable) {
        if (e.unsupported.nameLength > kNameBytes) {
            const std::string text = ShownStart(e.name, 40);
            return Shown{text, (int)text.size()};
        }
        return ShowName(e.name.c_str());
    }
    Shown shown = e.info.pathLength < CLzhExtractor::kTextSize ? ShowPath(e.path.c_str())
                                                               : ShowName(e.name.c_str());
    if (e.info.pathLength >= CLzhExtractor::kTextSize) {
        shown.text = ".../" + shown.text;
        shown.width += 4;
    }
    if (e.info.isFolder && (shown.text.empty() || shown.text.back() != '/')) {
        shown.text += '/';
        shown.width += 1;
    }
    return shown;
}

std::string MemberText(const CEntry& e) {
    const std::string shown = StoredShown(e).text;
    if (!shown.empty()) return "member " + shown;
    return "the member at offset " + std::to_string(e.headerPos);
}

// Where x writes a member below DEST_DIR: its stored path made safe.
// False when that does not fit the engine's texts.
bool KeptPath(const CEntry& e, std::string* path, uint32_t* dropped) {
    char safe[CLzhExtractor::kTextSize];
    if (e.info.pathLength >= CLzhExtractor::kTextSize ||
        !CLzhExtractor::SafePath(e.path.c_str(), safe, sizeof safe, dropped))
        return false;
    *path = safe;
    return true;
}

// The file or folder a member becomes below DEST_DIR, in code page 932
// ("" for none: a folder entry that e passes over).
std::string Destination(Mode mode, const CEntry& e) {
    if (mode == MODE_FLAT) return e.info.isFolder ? "" : e.name;
    std::string path;
    uint32_t dropped = 0;
    if (!KeptPath(e, &path, &dropped)) return "";
    return path;
}

// DEST_DIR as given, then a member's place below it.
std::string OutputShown(const Job& job, const std::string& relative) {
    std::string path = ShowText(job.folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + "/" + ShowPath(relative.c_str()).text;
}

// ---- Members passed over, and the end of the walk ----

bool KnownMethod(const char* method) {
    for (const char* id : g_methodIds)
        if (memcmp(method, id, 5) == 0) return true;
    return memcmp(method, g_folderMethodId, 5) == 0;
}

bool Extractable(const char* method) {
    for (int32_t i : {METHOD_LH0, METHOD_LH5, METHOD_LZ4})
        if (memcmp(method, g_methodIds[i], 5) == 0) return true;
    return false;
}

// Why a member cannot be run: a header the engine does not read, or data
// that ends past 2 GiB. The status is the one a run would have met.
std::string NotReadText(const CEntry& e, int* status) {
    const std::string member = MemberText(e);
    *status = EXTRACT_ERR_BAD_HEADER;
    if (e.readable) return member + " ends past 2 GiB into the file, which this tool does not read";
    const CUnsupportedHeader& h = e.unsupported;
    if (h.level > 2) {
        std::string what = Extractable(h.method) ? "unsupported header level "
                                                 : "unsupported method " + std::string(h.method) +
                                                       " and header level ";
        return what + std::to_string(h.level) + " in " + member;
    }
    if (!KnownMethod(h.method)) {
        *status = EXTRACT_ERR_METHOD;
        return "unsupported method " + std::string(h.method) + " in " + member;
    }
    if (h.packedSize > INT32_MAX || h.originalSize > INT32_MAX)
        return member + " is larger than 2 GiB, which this tool does not read";
    return member + " has a name of " + std::to_string(h.nameLength) + " bytes, longer than the " +
           std::to_string(kNameBytes) + " this tool reads";
}

// How the walk over the headers ended, when that was not the end of the
// archive. Data that the file does not hold is named here only where no
// run reads it (l); runs meet it as corrupt data.
void ReportWalkEnd(Job& job) {
    const CCatalogue& c = job.catalogue;
    const std::string after =
        c.entries.empty() ? "" : ", after " + MemberText(c.entries.back());
    if (c.cutShort && job.mode == MODE_LIST) {
        const CEntry& last = c.entries.back();
        const int64_t dataAt = last.headerPos + last.info.headerSize;
        Say(job, EXTRACT_ERR_BAD_DATA,
            "data of " + MemberText(last) + " is cut short: the file holds " +
                std::to_string(std::max<int64_t>(job.held.Size() - dataAt, 0)) + " of its " +
                std::to_string(last.info.packedSize) + " bytes");
    }
    if (c.pastLimit) {
        const std::string what =
            !c.pastLimitName.empty()
                ? "member " + ShowPath(c.pastLimitName.c_str()).text + ", and any after it, lies"
                : "the " + std::to_string(c.pastLimitBytes) + " bytes" + after.substr(1) + " lie";
        Say(job, EXTRACT_ERR_BAD_HEADER,
            what + " past 2 GiB into the file, which this tool does not read");
    }
    const std::string at = std::to_string(c.endPos);
    switch (c.error) {
    case EXTRACT_OK:
        break;
    case EXTRACT_ERR_NO_ARCHIVE:
        Say(job, c.error, "no archive found");
        break;
    case EXTRACT_ERR_BAD_HEADER:
        Say(job, c.error, "invalid member header at offset " + at + after);
        break;
    case EXTRACT_ERR_FILE_ACCESS:
        Say(job, c.error, "read failed at offset " + at + after + SystemReason(c.systemError));
        break;
    default:
        Say(job, c.error, "cannot open" + SystemReason(c.systemError));
        break;
    }
}

// ---- Starting a command ----

bool Matches(const std::string& stored, const char* filter) {
    std::string text = stored;
    for (size_t i = 0; i < text.size(); i += (size_t)CharLength(text.c_str(), (int)i))
        if (text[i] == '/' || text[i] == '\xFF') text[i] = '\\';
    return EqualAsciiNoCase(text.c_str(), filter);
}

// The archive opened and walked, and the members MEMBER names chosen.
// False, with the failure said, when there is nothing to work on.
bool OpenJob(CLzhExtractor& engine, Job& job) {
    if (!job.held.OpenFile(job.archive)) {
        const int error = errno;
        Say(job, EXTRACT_ERR_OPEN_ARCHIVE,
            error == EILSEQ ? "cannot open: no name by which the engine can open it"
                            : "cannot open" + SystemReason((uint32_t)error));
        return false;
    }
    engine.SetFolderMode(job.mode == MODE_KEPT ? FOLDERS_KEPT : FOLDERS_SKIPPED);
    job.catalogue = Walk(engine, job.held);
    const std::vector<CEntry>& entries = job.catalogue.entries;
    job.selected.assign(entries.size(), job.filter == nullptr);
    if (job.filter != nullptr) {
        // A name with no code page 932 form names no member.
        char ansi[1024];
        const bool named = NativePathToAnsi(job.filter, ansi, (int)sizeof ansi);
        for (size_t i = 0; named && i < entries.size(); ++i)
            job.selected[i] = Matches(entries[i].path, ansi) || Matches(entries[i].name, ansi);
    }
    if (std::find(job.selected.begin(), job.selected.end(), true) != job.selected.end())
        return true;
    // With nothing chosen, an end that is no end of the archive may be why.
    if (entries.empty() || job.catalogue.error != EXTRACT_OK || job.catalogue.pastLimit)
        ReportWalkEnd(job);
    else
        Say(job, EXTRACT_ERR_NO_ARCHIVE, "no member named " + ShowText(job.filter));
    return false;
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

const char kPassed[] = "OK      ";
const char kFailed[] = "FAILED  ";

// A failure of one member: the members after it can still be run. A read
// or write that fails (a full disk, a bad sector) ends the command.
bool MemberFault(int32_t error) {
    return error == EXTRACT_ERR_BAD_DATA || error == EXTRACT_ERR_METHOD ||
           error == EXTRACT_ERR_CRC || error == EXTRACT_ERR_CREATE_FILE;
}

// A member the run has finished, printed and flushed so that a log shows
// the members in order with any error after them: x prints where it
// wrote it (and says on standard error when its path had to be made safe),
// e its name, t its stored path. Folder entries count only where made.
void Done(Job& job, const CEntry& e, int* passed) {
    if (job.mode == MODE_TEST) {
        if (e.info.isFolder) return;
        printf("%s%s\n", kPassed, StoredShown(e).text.c_str());
        ++*passed;
    } else if (job.mode == MODE_FLAT) {
        if (e.info.isFolder) return;
        printf("%s\n", ShowName(e.name.c_str()).text.c_str());
    } else {
        std::string path;
        uint32_t dropped = 0;
        KeptPath(e, &path, &dropped);
        if (path.empty()) return;  // a folder entry for DEST_DIR itself
        printf("%s%s\n", ShowPath(path.c_str()).text.c_str(), e.info.isFolder ? "/" : "");
        if (dropped != 0) {
            std::string what;
            if (dropped & PATH_DROPPED_DRIVE) what = "its drive";
            if (dropped & PATH_DROPPED_ROOT) what += std::string(what.empty() ? "" : ", ") + "its root";
            if (dropped & PATH_DROPPED_UP) what += std::string(what.empty() ? "" : ", ") + "its '..' levels";
            Say(job, 0, MemberText(e) + " written as " + ShowPath(path.c_str()).text + " (" + what +
                            " dropped, to stay inside " + ShowText(job.folder) + ")");
        }
    }
    fflush(stdout);
}

// Why a member's file or folder was refused with no system call failing:
// under x, a member of data whose path ends in no name of its own, or a
// file where a folder entry's folder would be; else a path that does not
// fit the engine's texts with the destination's name before it.
std::string CreateRefusal(const Job& job, const CEntry& e) {
    const std::string& name = e.name;
    if (job.mode != MODE_KEPT) return ": path too long";
    if (!e.info.isFolder && (name.empty() || name == "." || name == ".."))
        return ": the member has no file name of its own";
    std::string path;
    uint32_t dropped = 0;
    const size_t prefix = strlen(job.dest.EngineName()) + 1;
    if (e.info.isFolder && KeptPath(e, &path, &dropped) && prefix + path.size() <= (size_t)kNameBytes)
        return ": not a folder";
    return ": path too long";
}

// A failure met by a run, in words, for the member concerned.
void ReportRunFailure(Job& job, CLzhExtractor& engine, int32_t error, const CEntry& e) {
    const std::string reason = SystemReason(engine.SystemError());
    const std::string member = MemberText(e);
    if (job.mode == MODE_TEST && MemberFault(error))
        printf("%s%s\n", kFailed, StoredShown(e).text.c_str());
    switch (error) {
    case EXTRACT_ERR_OPEN_ARCHIVE:
        Say(job, error, "cannot open" + reason);
        break;
    case EXTRACT_ERR_CREATE_FOLDER:
        Say(job, error, "cannot create folder " + ShowText(job.folder) + reason);
        break;
    case EXTRACT_ERR_CREATE_FILE: {
        const std::string place = OutputShown(job, Destination(job.mode, e));
        Say(job, error, "cannot create " + (e.info.isFolder ? place + "/" : place) +
                            (reason.empty() ? CreateRefusal(job, e) : reason));
        break;
    }
    case EXTRACT_ERR_FILE_ACCESS:
        Say(job, error, std::string(job.mode == MODE_TEST ? "read" : "read or write") +
                            " failed in " + member + reason);
        break;
    case EXTRACT_ERR_BAD_HEADER:
        Say(job, error, "invalid member header at offset " + std::to_string(e.headerPos));
        break;
    case EXTRACT_ERR_BAD_DATA:
        Say(job, error, "data of " + member + " is corrupt or cut short");
        break;
    case EXTRACT_ERR_METHOD:
        Say(job, error, "unsupported method " + std::string(g_methodIds[e.info.method], 5) +
                            " in " + member);
        break;
    case EXTRACT_ERR_CRC:
        Say(job, error, "CRC mismatch in " + member);
        break;
    default:
        Say(job, error, "error " + std::to_string(error));
        break;
    }
}

// A signal came during a run: the member under way is removed as Abort
// removes it, and the tool ends as the signal ends it. Its temporary file
// is named only when it could not be removed.
[[noreturn]] void EndInterrupted(Job& job, CLzhExtractor& engine, CInterruptWatch& watch) {
    if (!engine.Abort()) {
        const std::string temp = engine.TempPath();
        const size_t folder = strlen(job.dest.EngineName());
        Say(job, 0, "interrupted; cannot remove " +
                        OutputShown(job, temp.size() > folder + 1 ? temp.substr(folder + 1) : temp) +
                        SystemReason(errno));
    }
    fflush(stdout);
    watch.EndAsSignalled();
}

// Calls per look at the clock and for a signal: each decodes up to a
// window's chunk of an -lh5- member (64 KB, a fraction of a millisecond)
// or one 16 KB block of a stored one.
const int32_t kBytesPerStep = CLzhExtractor::kOutputChunk;
const uint32_t kStepsPerLook = 4;

// Steps a run begun at entries[*at] to its end or its first failure,
// *at following the member under way. Returns the failure, if any, of
// entries[*at].
int32_t Run(CLzhExtractor& engine, Job& job, size_t* at, int* passed, CInterruptWatch* watch) {
    const std::vector<CEntry>& entries = job.catalogue.entries;
    ProgressLine progress;
    int32_t pos = engine.CurrentHeaderPos();
    Shown name = StoredShown(entries[*at]);
    for (;;) {
        bool ok = true, finished = false;
        int32_t now = pos;
        for (uint32_t n = 0; n < kStepsPerLook && ok && !finished && now == pos; ++n) {
            ok = engine.StepMany(&finished, kBytesPerStep);
            now = engine.CurrentHeaderPos();
        }
        const bool interrupted = watch != nullptr && watch->Pending();
        if (ok && !finished && now == pos && !interrupted) {
            if (progress.On()) progress.Show(name, engine.Progress());
            continue;
        }
        progress.Erase();
        // The run moves to the next header only once a member is complete.
        if (now != pos || (ok && finished)) {
            Done(job, entries[*at], passed);
            if (*at + 1 < entries.size()) ++*at;
        }
        // Members done are printed first: they stay.
        if (interrupted) EndInterrupted(job, engine, *watch);
        if (!ok) return engine.m_error;
        if (finished) return EXTRACT_OK;
        pos = now;
        name = StoredShown(entries[*at]);
    }
}

// x and e: no member replaces a file this run writes. A later member
// bound for the same place is not run.
std::vector<int> FirstOfEachPlace(const Job& job) {
    const std::vector<CEntry>& entries = job.catalogue.entries;
    std::vector<int> first(entries.size(), -1);
    std::map<std::string, int> taken;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!job.selected[i] || !entries[i].readable || entries[i].info.isFolder) continue;
        const std::string place = Destination(job.mode, entries[i]);
        if (place.empty()) continue;
        const auto it = taken.find(place);
        if (it != taken.end()) first[i] = it->second;
        else taken[place] = (int)i;
    }
    return first;
}

// x, e and t: every member chosen, in order. Members that can run one
// after another run as one engine run; each member passed over, each
// failure and each member that would replace another's file is named,
// and the command goes on past it where the members after it can still
// be read. t ends with a count when it tests the whole archive.
int RunMembers(CLzhExtractor& engine, Job& job) {
    const std::vector<CEntry>& entries = job.catalogue.entries;
    std::vector<int> firstOfPlace(entries.size(), -1);
    if (job.mode != MODE_TEST) {
        firstOfPlace = FirstOfEachPlace(job);
        if (!job.dest.OpenFolder(job.folder)) {
            const int error = errno;
            Say(job, EXTRACT_ERR_CREATE_FOLDER,
                "cannot create folder " + ShowText(job.folder) +
                    (error == ENOTDIR ? std::string(": not a folder")
                                      : SystemReason((uint32_t)error)));
            return job.status;
        }
    }
    auto runnable = [&](size_t i) {
        return job.selected[i] && entries[i].readable && !entries[i].PastLimit() &&
               firstOfPlace[i] < 0;
    };
    int passed = 0, members = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (job.selected[i] && !(entries[i].readable && entries[i].info.isFolder)) ++members;

    bool stopped = false;
    for (size_t i = 0; i < entries.size() && !stopped;) {
        const CEntry& e = entries[i];
        if (!job.selected[i]) {
            ++i;
            continue;
        }
        if (!runnable(i)) {
            if (firstOfPlace[i] >= 0) {
                Say(job, EXTRACT_ERR_CREATE_FILE,
                    MemberText(e) + " is not extracted: it would replace " +
                        OutputShown(job, Destination(job.mode, e)) + ", from " +
                        MemberText(entries[(size_t)firstOfPlace[i]]));
            } else {
                if (job.mode == MODE_TEST) printf("%s%s\n", kFailed, StoredShown(e).text.c_str());
                int status = 0;
                const std::string text = NotReadText(e, &status);
                Say(job, status, text);
            }
            ++i;
            continue;
        }
        size_t last = i;
        while (last + 1 < entries.size() && runnable(last + 1)) ++last;
        const int32_t end = (int32_t)entries[last].next;
        size_t at = i;
        std::optional<CInterruptWatch> watch;
        if (job.mode != MODE_TEST) watch.emplace();
        CInterruptWatch* writing = watch ? &*watch : nullptr;
        const bool begun = job.mode == MODE_TEST
                               ? engine.BeginTestAt(job.held.EngineName(), e.headerPos, end)
                               : engine.BeginAt(job.held.EngineName(), job.dest.EngineName(),
                                                e.headerPos, end);
        const int32_t error = begun ? Run(engine, job, &at, &passed, writing) : engine.m_error;
        if (writing != nullptr && writing->Pending()) EndInterrupted(job, engine, *writing);
        if (error == EXTRACT_OK) {
            i = last + 1;
            continue;
        }
        ReportRunFailure(job, engine, error, entries[at]);
        stopped = !MemberFault(error);
        i = at + 1;
    }
    // With MEMBER given, what lies past the members it named is no concern.
    if (!stopped && job.filter == nullptr) ReportWalkEnd(job);
    if (job.mode == MODE_TEST && job.filter == nullptr)
        printf("%d of %d member%s OK\n", passed, members, members == 1 ? "" : "s");
    return job.status;
}

// t on an installer: its archive checked first against the record its
// build left of it, as the installer checks it, and a damaged payload
// named on a line of its own (a first header passed over by the offset
// where the record puts it). A file without a record has nothing to check.
void TestPayload(CLzhExtractor& engine, Job& job) {
    CPayloadRecord record;
    const char* archive = job.held.EngineName();
    if (ReadPayloadRecord(archive, &record) == PAYLOAD_RECORD_NONE) return;
    bool done = false;
    if (engine.BeginPayloadCheck(archive))
        while (engine.Step(&done) && !done) {
        }
    if (done) return;
    const int32_t error = engine.m_error;
    std::string what = "damaged payload";
    switch (error != EXTRACT_ERR_PAYLOAD ? PAYLOAD_OK : engine.PayloadFault()) {
    case PAYLOAD_BAD_RECORD: what += ": the installer's record of its archive cannot be read"; break;
    case PAYLOAD_MISPLACED:
        what += ": invalid member header at offset " + std::to_string(record.start) +
                ", where the installer's record puts its archive; the scan passed over it to "
                "offset " + std::to_string(engine.CurrentHeaderPos());
        break;
    case PAYLOAD_CUT: what += ": the file ends inside the archive"; break;
    case PAYLOAD_CRC: what += ": the archive's CRC-32 differs from the installer's record"; break;
    default:
        what = "read failed in the installer's archive" + SystemReason(engine.SystemError());
        break;
    }
    Say(job, error, what);
}

// ---- Listing ----

struct Row {
    Shown name;
    CMemberInfo info;  // its name and path pointers are cleared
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
        if (m.hasCrc && !m.isFolder) snprintf(crc, sizeof crc, "%04X", m.crc);
        const std::string method(m.isFolder ? g_folderMethodId : g_methodIds[m.method], 5);
        PrintLine(c, r.name, method, std::to_string(m.packedSize),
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

// The members the engine reads, folders shown, as a table; then each
// header it does not read and how the walk ended, on standard error.
int List(CLzhExtractor& engine, Job& job) {
    if (!OpenJob(engine, job)) return job.status;
    std::vector<Row> rows;
    for (const CEntry& e : job.catalogue.entries)
        if (e.readable) rows.push_back(Row{StoredShown(e), e.info});
    if (!rows.empty()) PrintListing(rows);
    for (const CEntry& e : job.catalogue.entries) {
        if (e.readable) continue;
        int status = 0;
        const std::string text = NotReadText(e, &status);
        Say(job, status, text);
    }
    ReportWalkEnd(job);
    return job.status;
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
    Job job;
    job.archive = operand[0];
    if (first == "l") {
        job.mode = MODE_LIST;
        return List(engine, job);
    }
    if (first == "t") {
        job.mode = MODE_TEST;
        job.filter = given == 2 ? operand[1] : nullptr;
    } else {
        job.mode = first == "x" ? MODE_KEPT : MODE_FLAT;
        job.folder = operand[1];
        job.filter = given == 3 ? operand[2] : nullptr;
    }
    // An empty MEMBER names every member, as an empty filter does for the engine.
    if (job.filter != nullptr && job.filter[0] == 0) job.filter = nullptr;
    if (!OpenJob(engine, job)) return job.status;
    if (job.mode == MODE_TEST) TestPayload(engine, job);
    return RunMembers(engine, job);
}

}  // namespace

int main(int argc, char** argv) { return Finish(Dispatch(argc, argv)); }
