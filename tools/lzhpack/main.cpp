// lzhpack: writes an LZH archive in the form the installer carries: level-2
// headers, "-lh5-" members, one 0 byte at the end.
//
//   lzhpack [options] ARCHIVE INPUT...
//
// An INPUT is a file, or a folder whose files are taken in name order
// (names starting with '.' are left out).
// Member names are the bare file names in code page 932. On any failure
// nothing is left at ARCHIVE (an older file there stays as it was). An
// existing ARCHIVE is replaced only when it is an LZH archive, or with -f,
// and never when it is one of the inputs; options may stand anywhere
// before "--".
//
// Errors: every failure in lzhpack (here, in the header and archive
// writers, the encoder and the member packer) is thrown as an exception
// whose text is the whole message; Run() alone turns it into the one line
// on standard error and exit status 1 (main() adds only the check that
// standard output took every line). Files and folders are held by
// scoped handles, so nothing stays open on the way out. Usage errors are
// not failures: ParseArguments reports them and returns 64 before any work.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/lzh_extractor.h"
#include "platform/calendar.h"
#include "tools/lzhpack/archive_writer.h"
#include "tools/lzhpack/lh5_encoder.h"
#include "tools/lzhpack/member_names.h"
#include "tools/lzhpack/member_packer.h"
#include "tools/lzhx/shown.h"
#include "tools/lzhx/standard_streams.h"

namespace {

const int kUsageError = 64;
// Members are read and packed this many bytes at a time (or one member,
// if larger), so that many files need not all be in memory at once.
const uint64_t kBatchBytes = 64u << 20;
// Inputs of this size or more show their progress on a terminal.
const uint64_t kProgressBytes = 4u << 20;

const char kUsage[] =
    "usage: lzhpack [options] ARCHIVE INPUT...\n"
    "Packs files into an LZH archive: level-2 headers, -lh5- members.\n"
    "  INPUT           a file, or a folder whose files are packed in name order\n"
    "                  (names starting with '.' are left out)\n"
    "  -1              fast: lazy matching\n"
    "  -2              the default: a cost-based parse\n"
    "  -3, --best      smallest, never larger than -2: blocks planned where the\n"
    "                  statistics change, each parsed once more with its own\n"
    "                  prices, kept if smaller; each 1 MB packed as -2 packs it\n"
    "                  where that is smaller\n"
    "  --threads=N     threads packing at once, 1..256 (default: one per\n"
    "                  processor); the archive is the same for every N\n"
    "  -f              replace ARCHIVE even when it is not an LZH archive\n"
    "  --time=SECS     give every member this time (seconds since 1970 UTC,\n"
    "                  up to 2038)\n"
    "  --times=FILE    member times from FILE: lines \"YYYY-MM-DD HH:MM:SS NAME\"\n"
    "                  (UTC); '#' starts a comment. Members not listed take\n"
    "                  --time, or else their file's modification time\n"
    "  --allow-stored  store a member as -lh0- when -lh5- would not shrink it\n"
    "  --chain=N       match candidates tried per position, 1..65536\n"
    "  --nice=N        take a match of N bytes or more at once, 3..256\n"
    "  --block=N       with -1: codes gathered before they are written, 1..65535;\n"
    "                  otherwise input bytes parsed at a time, 1..1048576\n"
    "  -v              the level's figures, a line per member and the totals\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"
    "Names Windows cannot create (CON, nul.txt, a:b, a name ending in a dot or\n"
    "a space...) are refused, and so are times before 1970, which LZH tools read\n"
    "differently. Options may follow ARCHIVE; \"--\" ends them. On a terminal,\n"
    "inputs of 4 MB or more show their progress on standard error.\n";

// Messages name the user's files, whose names may hold control
// characters: those are shown as escapes, as lzhx shows them.
int UsageError(const std::string& message) {
    fprintf(stderr, "lzhpack: %s\n(lzhpack --help lists the options)\n",
            ShowText(message.c_str()).c_str());
    return kUsageError;
}

struct Input {
    std::string path;
    std::string nativeName;  // UTF-8 base name
    int64_t modified = 0;
    uint64_t size = 0;
};

struct Settings {
    bool force = false;  // -f: replace an ARCHIVE that is not an LZH archive
    bool haveTime = false;
    int64_t time = 0;
    std::map<std::string, int64_t> times;  // by UTF-8 name
    bool allowStored = false;
    bool verbose = false;
    int level = 2;
    int threads = 0;  // 0: one per processor
    // Figures that replace the level's; 0: the level's own.
    int32_t chain = 0, nice = 0, block = 0;
};

// Files and folders closed on scope exit.
typedef std::unique_ptr<FILE, int (*)(FILE*)> CFileHandle;
typedef std::unique_ptr<DIR, int (*)(DIR*)> CFolderHandle;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string SystemReason() { return strerror(errno); }

std::string BaseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool ParseNumber(const char* text, int64_t low, int64_t high, int64_t* out) {
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (errno || end == text || *end != 0 || v < low || v > high) return false;
    *out = v;
    return true;
}

// "YYYY-MM-DD HH:MM:SS" in UTC.
bool ParseUtc(const char* text, int64_t* out) {
    int y, mo, d, h, mi, s;
    char tail;
    if (sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return false;
    if (y < 1601 || !IsCivilDate(y, mo, d) || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59)
        return false;
    // The calendar's own days, so no time zone is involved.
    *out = DaysFromCivil(y, (unsigned)mo, (unsigned)d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

// Level-2 times are signed 32-bit seconds since 1970. Earlier ones are
// read as they are by some tools, as times after 2038 by others, and left
// alone by the installer, so they are refused.
const char kTimeRange[] = "the time must lie in 1970-2038, which every LZH tool reads alike";

void ReadTimes(const char* path, Settings& settings) {
    CFileHandle f(fopen(path, "r"), fclose);
    if (!f) Fail(std::string("cannot read ") + path + ": " + SystemReason());
    char line[1024];
    int number = 0;
    while (fgets(line, sizeof line, f.get())) {
        ++number;
        std::string text(line);
        if (text.size() == sizeof line - 1 && text.back() != '\n')
            Fail(std::string(path) + ":" + std::to_string(number) + ": line too long");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#') continue;
        text = text.substr(start);
        int64_t t = 0;
        if (text.size() < 21 || text[19] != ' ' || !ParseUtc(text.substr(0, 19).c_str(), &t))
            Fail(std::string(path) + ":" + std::to_string(number) +
                 ": expected \"YYYY-MM-DD HH:MM:SS NAME\" (a real date, UTC)");
        if (t < 0 || t > INT32_MAX)
            Fail(std::string(path) + ":" + std::to_string(number) + ": " + kTimeRange);
        settings.times[text.substr(20)] = t;
    }
    if (ferror(f.get())) Fail(std::string("cannot read ") + path + ": read error");
}

[[noreturn]] void FailTooLarge(const std::string& path) {
    Fail(path + " is larger than 2147483647 bytes (2 GiB - 1), the most a member can hold: "
         "the installer and lzhx read sizes as signed 32-bit numbers");
}

// The file at ARCHIVE before packing, if any: no input may be it.
struct ArchiveTarget {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;

    bool Is(const struct stat& st) const {
        return exists && st.st_dev == device && st.st_ino == inode;
    }
};

void AddFile(const std::string& path, std::vector<Input>& inputs) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) Fail("cannot read " + path + ": " + SystemReason());
    if (!S_ISREG(st.st_mode)) Fail(path + " is not a regular file");
    if ((uint64_t)st.st_size > lzhpack::kMaxArchiveBytes) FailTooLarge(path);
    inputs.push_back({path, BaseName(path), (int64_t)st.st_mtime, (uint64_t)st.st_size});
}

// A folder's files, but ARCHIVE where it lies among them (the last archive
// of a folder packed again); one with the name of a temporary archive
// stops the run.
void AddInput(const std::string& path, const ArchiveTarget& archive,
              std::vector<Input>& inputs) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) Fail("cannot read " + path + ": " + SystemReason());
    if (!S_ISDIR(st.st_mode)) return AddFile(path, inputs);
    std::vector<std::string> names;
    {
        CFolderHandle dir(opendir(path.c_str()), closedir);
        if (!dir) Fail("cannot read folder " + path + ": " + SystemReason());
        while (dirent* d = readdir(dir.get())) {
            // Hidden files (.gitattributes and the like) are not the folder's content.
            if (d->d_name[0] != '.') names.push_back(d->d_name);
        }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string full = path + "/" + name;
        struct stat entry;
        if (stat(full.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode))
            Fail("folder " + full + " inside an input: members carry no paths, "
                 "so its files cannot be packed");
        if (stat(full.c_str(), &entry) == 0 && archive.Is(entry)) {
            fprintf(stderr, "lzhpack: leaving out %s: it is the ARCHIVE\n",
                    ShowText(full.c_str()).c_str());
            continue;
        }
        // Most likely the half-written archive of a run that was killed;
        // a file of that name that is wanted can be given on its own.
        if (lzhpack::IsTemporaryArchiveName(name))
            Fail(full + " has the name of the temporary archive a killed lzhpack leaves "
                 "(ARCHIVE.partPID): remove it, or give it as an INPUT of its own to pack it");
        AddFile(full, inputs);
    }
}

// The first bytes of a file begin a member header, as the engine's walk
// reads one: of any level and method other writers use, damaged or not;
// or the start of one the file ends inside (an archive cut short).
bool IsLzhArchive(const std::string& path) {
    CFileHandle f(fopen(path.c_str(), "rb"), fclose);
    if (!f) return false;
    uint8_t header[kHeaderRead];
    const size_t got = fread(header, 1, sizeof header, f.get());
    CLzhHeader h;
    if (ReadLzhHeader(header, (int32_t)got, &h) == HEADER_READ) return true;
    return got >= (size_t)lzh::kBaseHeaderSize && header[0] != 0 &&
           lzh::LooksLikeHeader(header) && header[lzh::kMethodAt + 1] == 'l' &&
           header[lzh::kLevelAt] <= 3;
}

// What is at ARCHIVE, checked before any work: a folder, a device or a
// file that is not an LZH archive (ARCHIVE and an INPUT swapped) is not
// replaced, the last only without -f; nor is a file that is also an
// INPUT. -1 to go on, else the usage error's status.
int CheckArchive(const std::vector<std::string>& operands, const Settings& settings,
                 ArchiveTarget* target) {
    const std::string& path = operands[0];
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;  // a new file
    if (S_ISDIR(st.st_mode)) return UsageError("ARCHIVE " + path + " is a folder");
    if (!S_ISREG(st.st_mode))
        return UsageError("ARCHIVE " + path + " is not a regular file, which lzhpack would "
                          "replace");
    target->exists = true;
    target->device = st.st_dev;
    target->inode = st.st_ino;
    for (size_t i = 1; i < operands.size(); ++i)
        if (stat(operands[i].c_str(), &st) == 0 && target->Is(st))
            return UsageError("ARCHIVE " + path + " is also an INPUT");
    if (!settings.force && !IsLzhArchive(path))
        return UsageError("ARCHIVE " + path + " exists and is not an LZH archive (-f replaces it)");
    return -1;
}

void ReadWhole(const std::string& path, std::vector<uint8_t>& data) {
    CFileHandle f(fopen(path.c_str(), "rb"), fclose);
    if (!f) Fail("cannot read " + path + ": " + SystemReason());
    data.clear();
    struct stat st;
    if (fstat(fileno(f.get()), &st) == 0 && st.st_size > 0 &&
        (uint64_t)st.st_size <= lzhpack::kMaxArchiveBytes)
        data.reserve((size_t)st.st_size);
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f.get())) > 0) {
        data.insert(data.end(), buffer, buffer + n);
        if (data.size() > lzhpack::kMaxArchiveBytes) FailTooLarge(path);  // it grew
    }
    if (ferror(f.get())) Fail("cannot read " + path + ": read error");
}

// The progress line on standard error, when that is a terminal and the
// input is large enough to wait for.
class CProgressLine {
public:
    explicit CProgressLine(uint64_t total)
        : m_total(total), m_show(total >= kProgressBytes && isatty(STDERR_FILENO)) {}
    ~CProgressLine() {
        if (m_shown) fprintf(stderr, "\r%*s\r", 40, "");
    }
    void Show(uint64_t done) {
        if (!m_show) return;
        fprintf(stderr, "\rlzhpack: %3d%% of %.1f MB", (int)(done * 100 / m_total),
                m_total / 1048576.0);
        fflush(stderr);
        m_shown = true;
    }

private:
    uint64_t m_total;
    bool m_show;
    bool m_shown = false;
};

const char* LevelName(int level) {
    return level == 1 ? "lazy matching" : level == 2 ? "cost-based parse"
                                                     : "parse repeated, blocks planned";
}

lzhpack::CEncoderOptions EncoderOptions(const Settings& settings) {
    lzhpack::CEncoderOptions o = lzhpack::LevelOptions(settings.level);
    if (settings.chain) o.maxChain = settings.chain;
    if (settings.nice) o.niceLength = settings.nice;
    if (settings.block) o.blockSize = settings.block;
    return o;
}

// Names, times and everything else that can be checked before the archive
// is created, so that a refusal leaves nothing behind.
void PlanMembers(const std::vector<Input>& inputs, const Settings& settings,
                 std::vector<lzhpack::CMemberHeader>& members) {
    members.assign(inputs.size(), lzhpack::CMemberHeader());
    const lzhpack::CCaseKeys caseKeys;
    std::map<std::u32string, std::string> seen;
    for (size_t i = 0; i < inputs.size(); ++i) {
        members[i].name = lzhpack::MemberName(inputs[i].path, inputs[i].nativeName);
        // NTFS would take the second for the first, and install it over it.
        const std::u32string key = caseKeys.Key(inputs[i].nativeName);
        if (seen.count(key))
            Fail("two members would be named " + inputs[i].nativeName + " on Windows, which does "
                 "not tell upper from lower case: " + seen[key] + " and " + inputs[i].path);
        seen[key] = inputs[i].path;

        int64_t t = settings.haveTime ? settings.time : inputs[i].modified;
        auto listed = settings.times.find(inputs[i].nativeName);
        if (listed != settings.times.end()) t = listed->second;
        if (t < 0 || t > INT32_MAX)
            Fail("time of " + inputs[i].path + " is outside 1970-2038, which every LZH tool "
                 "reads alike (--time or --times gives another)");
        // Linux keeps no creation time, and the access time changes with
        // every read: both take the modification time.
        members[i].writeTime = members[i].creationTime = members[i].accessTime = t;
    }
    for (const auto& entry : settings.times) {
        if (std::none_of(inputs.begin(), inputs.end(),
                         [&](const Input& in) { return in.nativeName == entry.first; }))
            Fail("time list names " + entry.first + ", which is not an input");
    }
}

// Only once a member is packed is its size known: data that does not
// shrink can take it past the point where the readers stop. end: where
// its data would end, with a header built for the size clamped to the
// limit (a header's length does not depend on the sizes it holds).
void CheckArchiveEnd(uint64_t end, const std::string& path, size_t packed, bool grew) {
    if (end <= lzhpack::kMaxArchiveBytes) return;
    Fail("the archive would pass 2147483647 bytes (2 GiB - 1) with " + path + " (packed to " +
         std::to_string(packed) + " bytes): the installer and lzhx read no member that ends "
         "past that" + (grew ? "; --allow-stored stores a member that does not shrink" : ""));
}

// -v: the settings each level runs with, before the members.
void PrintSettings(const lzhpack::CEncoderOptions& options, int threads) {
    printf("level %d (%s): ", options.level, LevelName(options.level));
    if (options.level == 1)
        printf("chain %d, nice %d, lazy below %d, blocks of %d codes", options.maxChain,
               options.niceLength, options.lazyLimit, options.blockSize);
    else if (options.level == 2)
        printf("chains of %d and %d, nice %d, %d bytes per parse", options.maxChain,
               2 * options.maxChain, options.niceLength, options.blockSize);
    else
        printf("tree depth %d, nice %d, %d bytes per parse", options.maxChain,
               options.niceLength, options.blockSize);
    if (options.level == 2)
        printf(", blocks halved up to %d times", options.splitDepth);
    if (options.level >= 3)
        printf(", blocks cut every %d bytes (moved by %d), up to %d more parses each",
               options.minSplit, options.minSplit / lzhpack::CLh5Encoder::kFineSteps,
               options.passes);
    printf("; %d thread%s\n", threads, threads == 1 ? "" : "s");
}

// Reads the batch that starts at inputs[first]: members up to kBatchBytes,
// at least one. Returns the index after its last member.
size_t ReadBatch(const std::vector<Input>& inputs, size_t first,
                 std::vector<std::vector<uint8_t>>& data, uint64_t* bytes) {
    size_t last = first;
    *bytes = 0;
    do {
        data.emplace_back();
        ReadWhole(inputs[last].path, data.back());
        *bytes += data.back().size();
        ++last;
    } while (last < inputs.size() && *bytes + inputs[last].size <= kBatchBytes);
    return last;
}

// One member's header and data appended to the archive, its packed stream
// or, with --allow-stored where that did not shrink it, the original.
void WriteMember(lzhpack::CArchiveWriter& archive, lzhpack::CMemberHeader& m, const Input& in,
                 const std::vector<uint8_t>& original, const lzhpack::CPackedMember& packed,
                 const Settings& settings, uint64_t* packedTotal) {
    m.originalSize = (uint32_t)original.size();
    m.dataCrc = packed.crc;
    const std::vector<uint8_t>* bytes = &packed.stream;
    if (settings.allowStored && packed.stream.size() >= original.size()) {
        bytes = &original;
        m.compressed = false;
    }
    // PlanMembers checked what Build refuses, but for the sizes.
    m.packedSize = (uint32_t)std::min<size_t>(bytes->size(), lzhpack::kMaxArchiveBytes);
    std::vector<uint8_t> header = lzhpack::BuildHeader(m);
    CheckArchiveEnd(*packedTotal + header.size() + bytes->size(), in.path, bytes->size(),
                    m.compressed && bytes->size() >= original.size());
    archive.Write(header);
    archive.Write(*bytes);
    *packedTotal += header.size() + bytes->size();
    if (settings.verbose)
        printf("%-32s %s %10u -> %10u\n", in.nativeName.c_str(), m.compressed ? "-lh5-" : "-lh0-",
               m.originalSize, m.packedSize);
}

// -v: the archive's totals; its size counts the end mark's byte.
void PrintTotals(size_t members, uint64_t total, uint64_t packedTotal, double seconds) {
    printf("%zu member%s: %llu -> %llu bytes (%.2f%%) in %.2f s, %.1f MB/s\n", members,
           members == 1 ? "" : "s", (unsigned long long)total,
           (unsigned long long)packedTotal + 1, total ? 100.0 * (packedTotal + 1) / total : 0.0,
           seconds, seconds > 0 ? total / 1e6 / seconds : 0.0);
}

// -v's lines are part of the run: an archive is put in place only once
// they are written too (not lost on a full disk or a closed pipe).
void FlushStandardOutput() {
    if (fflush(stdout) != 0) Fail(std::string("cannot write to standard output: ") + SystemReason());
    if (ferror(stdout)) Fail("cannot write to standard output");
}

// The inputs packed a batch at a time, each batch's members in parallel,
// and written in order.
void Pack(const std::string& archivePath, const std::vector<Input>& inputs,
          const Settings& settings) {
    std::vector<lzhpack::CMemberHeader> members;
    PlanMembers(inputs, settings, members);
    const lzhpack::CEncoderOptions options = EncoderOptions(settings);
    const int threads = settings.threads ? settings.threads : lzhpack::DefaultThreads();
    if (settings.verbose) PrintSettings(options, threads);

    lzhpack::CArchiveWriter archive;
    archive.Open(archivePath);
    lzhpack::CMemberPacker packer(options, threads);
    uint64_t total = 0, packedTotal = 0, before = 0;
    for (const Input& in : inputs) total += in.size;
    CProgressLine progress(total);
    const auto started = std::chrono::steady_clock::now();

    // Every member before `first` is in the archive; `before` counts its bytes.
    for (size_t first = 0; first < inputs.size();) {
        std::vector<std::vector<uint8_t>> data;
        uint64_t batch = 0;
        const size_t last = ReadBatch(inputs, first, data, &batch);
        std::vector<const std::vector<uint8_t>*> batchData;
        for (const std::vector<uint8_t>& d : data) batchData.push_back(&d);
        std::vector<lzhpack::CPackedMember> packed = packer.Pack(
            batchData, [&](uint64_t done, uint64_t) { progress.Show(before + done); });
        before += batch;
        for (size_t i = first; i < last; ++i)
            WriteMember(archive, members[i], inputs[i], data[i - first], packed[i - first],
                        settings, &packedTotal);
        first = last;
    }
    if (settings.verbose) {
        PrintTotals(inputs.size(), total, packedTotal,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count());
        FlushStandardOutput();
    }
    archive.Commit();
}

// "--name=VALUE": true with the value when arg is that option.
bool OptionValue(const std::string& arg, const char* name, std::string* value) {
    const size_t n = strlen(name);
    if (arg.compare(0, n, name) != 0 || arg.size() <= n || arg[n] != '=') return false;
    *value = arg.substr(n + 1);
    return true;
}

// What the parse of one argument gives when packing may go on.
const int kGoOn = -1;

struct NumberOption {
    const char* name;
    int64_t low, high;
    int32_t* target;
};

// "--NAME=N" for one of `numbers`: *taken when arg is one. kGoOn, or the
// exit status of a value out of range.
int TakeNumber(const std::string& arg, const std::vector<NumberOption>& numbers, bool* taken) {
    std::string value;
    int64_t v = 0;
    for (const NumberOption& n : numbers) {
        if (!OptionValue(arg, n.name, &value)) continue;
        if (!ParseNumber(value.c_str(), n.low, n.high, &v))
            return UsageError("bad value for " + std::string(n.name) + ": '" + value +
                              "' (a number " + std::to_string(n.low) + ".." +
                              std::to_string(n.high) + ")");
        *n.target = (int32_t)v;
        *taken = true;
    }
    return kGoOn;
}

// Every other option: kGoOn once taken, else the exit status (0 after
// the help or the version, a usage error for an option unknown or
// without its value).
int TakeOption(const std::string& arg, const std::vector<NumberOption>& numbers,
               Settings& settings) {
    std::string value;
    int64_t v = 0;
    if (arg == "-h" || arg == "--help") {
        fputs(kUsage, stdout);
        return 0;
    } else if (arg == "--version") {
        printf("lzhpack %s\n", LZHPACK_VERSION);
        return 0;
    } else if (OptionValue(arg, "--time", &value)) {
        if (!ParseNumber(value.c_str(), 0, INT32_MAX, &v))
            return UsageError("bad value for --time: '" + value + "' (seconds since 1970, 0.." +
                              std::to_string(INT32_MAX) + ": " + kTimeRange + ")");
        settings.haveTime = true;
        settings.time = v;
    } else if (OptionValue(arg, "--times", &value)) {
        // A list that cannot be used is the command line's fault, as a bad
        // value is.
        try {
            ReadTimes(value.c_str(), settings);
        } catch (const std::runtime_error& e) {
            return UsageError(e.what());
        }
    } else if (arg == "-f") {
        settings.force = true;
    } else if (arg == "--allow-stored") {
        settings.allowStored = true;
    } else if (arg == "-1" || arg == "-2" || arg == "-3") {
        settings.level = arg[1] - '0';
    } else if (arg == "--best") {
        settings.level = 3;
    } else if (arg == "-v") {
        settings.verbose = true;
    } else {
        std::string name = arg.substr(0, arg.find('='));
        for (const NumberOption& n : numbers)
            if (name == n.name) return UsageError(name + " needs a value: " + name + "=N");
        if (name == "--time" || name == "--times")
            return UsageError(name + " needs a value: " + name + "=...");
        return UsageError("unknown option " + arg);
    }
    return kGoOn;
}

// kGoOn to go on and pack, else the exit status.
int ParseArguments(int argc, char** argv, Settings& settings,
                   std::vector<std::string>& operands) {
    const std::vector<NumberOption> numbers = {
        {"--threads", 1, 256, &settings.threads},
        {"--chain", 1, 65536, &settings.chain},
        {"--nice", lzhpack::kMinMatch, lzhpack::kMaxMatch, &settings.nice},
        {"--block", 1, 1 << 20, &settings.block},
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        bool taken = false;
        int status = TakeNumber(arg, numbers, &taken);
        if (status == kGoOn && !taken) status = TakeOption(arg, numbers, settings);
        if (status != kGoOn) return status;
    }
    if (settings.level == 1 && settings.block > lzhpack::kMaxBlockCodes)
        return UsageError("bad value for --block: '" + std::to_string(settings.block) +
                          "' (with -1 a number 1..65535: codes per block)");
    if (operands.size() < 2)
        return UsageError(operands.empty() ? "no ARCHIVE and no INPUT given"
                                           : "no INPUT given after the ARCHIVE");
    return kGoOn;
}

int Run(int argc, char** argv) {
    std::string failure;
    try {
        Settings settings;
        std::vector<std::string> operands;
        int status = ParseArguments(argc, argv, settings, operands);
        if (status >= 0) return status;
        ArchiveTarget archive;
        status = CheckArchive(operands, settings, &archive);
        if (status >= 0) return status;
        std::vector<Input> inputs;
        for (size_t i = 1; i < operands.size(); ++i) AddInput(operands[i], archive, inputs);
        if (inputs.empty()) Fail("no files to pack");
        Pack(operands[0], inputs, settings);
        return 0;
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    fprintf(stderr, "lzhpack: %s\n", ShowText(failure.c_str()).c_str());
    return 1;
}

// Output that could not be written (the help, the version) makes a
// failure of a success; a failure has said what it was.
int Finish(int status) {
    if (status != 0) return status;
    const bool flushed = fflush(stdout) == 0;
    const int reason = errno;
    if (flushed && !ferror(stdout)) return status;
    fprintf(stderr, "lzhpack: cannot write to standard output%s%s\n", flushed ? "" : ": ",
            flushed ? "" : strerror(reason));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!HoldStandardStreams()) {
        fprintf(stderr, "lzhpack: cannot open /dev/null in place of a closed standard stream\n");
        return 1;
    }
    return Finish(Run(argc, argv));
}
