#include "tools/lzhx/report.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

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

std::string MemberText(const CEntry& e) {
    const std::string shown = StoredShown(e).text;
    if (!shown.empty()) return "member " + shown;
    return "the member at offset " + std::to_string(e.Pos());
}

// DEST_DIR as given, then a member's place below it.
std::string OutputShown(const Job& job, const std::string& relative) {
    std::string path = ShowText(job.folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + "/" + ShowPath(relative.c_str()).text;
}

bool Extractable(const char* method) {
    for (int32_t i : {METHOD_LH0, METHOD_LH5, METHOD_LZ4})
        if (memcmp(method, g_methodIds[i], 5) == 0) return true;
    return false;
}

// A header of level 3: its method is named too when the engine could not
// decode it at any level (a folder entry needs none).
std::string LevelText(const CLzhHeader& h, const std::string& member) {
    const std::string level = "header level " + std::to_string(h.level);
    if (h.isFolder || Extractable(h.methodId)) return "unsupported " + level + " in " + member;
    return "unsupported method " + std::string(h.methodId) + " and " + level + " in " + member;
}

// Why a member cannot be run. The status is the one a run would have met.
std::string NotReadText(const CEntry& e, int* status) {
    const std::string member = MemberText(e);
    const CLzhHeader& h = e.header;
    *status = EXTRACT_ERR_BAD_HEADER;
    switch (h.fault) {
    case HEADER_DAMAGED:
        return member + " has a damaged header at offset " + std::to_string(e.Pos()) +
               " (its checksum differs), which this tool does not read";
    case HEADER_LEVEL_3: return LevelText(h, member);
    case HEADER_METHOD:
        *status = EXTRACT_ERR_METHOD;
        return "unsupported method " + std::string(h.methodId) + " in " + member;
    case HEADER_LARGE: return member + " is larger than 2 GiB, which this tool does not read";
    case HEADER_LONG_NAME:
        return member + " has a name of " + std::to_string(h.nameLength) + " bytes, longer than the " +
               std::to_string(kNameBytes) + " this tool reads";
    case HEADER_NO_CRC:
        return member + " has a level-2 header without a header CRC, which this tool does not read";
    default: break;
    }
    if (e.IsLink()) {
        *status = EXTRACT_ERR_CREATE_FILE;
        return member + " is a symbolic link, which this tool does not make";
    }
    return member + " ends past 2 GiB into the file, which this tool does not read";
}

// Why a member's file or folder was refused with no system call failing:
// under x, a member of data whose path ends in no name of its own, or a
// file where a folder entry's folder would be; else a path that does not
// fit the engine's texts with the destination's name before it.
std::string CreateRefusal(const Job& job, const CEntry& e) {
    const std::string name = e.header.name;
    if (job.mode != MODE_KEPT) return ": path too long";
    if (!e.header.isFolder && (name.empty() || name == "." || name == ".."))
        return ": the member has no file name of its own";
    std::string path;
    uint32_t dropped = 0;
    const size_t prefix = strlen(job.dest.EngineName()) + 1;
    if (e.header.isFolder && KeptPath(e, &path, &dropped) && prefix + path.size() <= (size_t)kNameBytes)
        return ": not a folder";
    return ": path too long";
}

}  // namespace

const char* StatusText(int status) {
    const int count = (int)(sizeof kErrorText / sizeof *kErrorText);
    return status >= 0 && status < count ? kErrorText[status] : nullptr;
}

bool MemberFault(int32_t error) {
    return error == EXTRACT_ERR_BAD_DATA || error == EXTRACT_ERR_METHOD ||
           error == EXTRACT_ERR_CRC || error == EXTRACT_ERR_CREATE_FILE;
}

Shown StoredShown(const CEntry& e) {
    if (!e.Readable()) {
        if (e.header.nameLength > kNameBytes) {
            const std::string text = ShownStart(e.header.name, 40);
            return Shown{text, (int)text.size()};
        }
        return ShowName(e.header.name);
    }
    Shown shown = e.header.pathLength < CLzhExtractor::kTextSize ? ShowPath(e.header.path)
                                                               : ShowName(e.header.name);
    if (e.header.pathLength >= CLzhExtractor::kTextSize) {
        shown.text = ".../" + shown.text;
        shown.width += 4;
    }
    if (e.header.isFolder && (shown.text.empty() || shown.text.back() != '/')) {
        shown.text += '/';
        shown.width += 1;
    }
    return shown;
}

// Standard output is flushed first, so that a log shows each line after
// the members done before it.
void Say(Job& job, int status, const std::string& text) {
    fflush(stdout);
    fprintf(stderr, "lzhx: %s: %s\n", ShowText(job.archive).c_str(), text.c_str());
    if (job.status == 0) job.status = status;
}

void ReportOpenFailure(Job& job, int error) {
    Say(job, EXTRACT_ERR_OPEN_ARCHIVE,
        error == EILSEQ   ? "cannot open: no name by which the engine can open it"
        : error == ESPIPE ? "cannot read an archive from a pipe, which allows no going back: "
                            "save it to a file first"
                          : "cannot open" + SystemReason((uint32_t)error));
}

// The level that failed is named, as mkdir -p names it.
void ReportFolderFailure(Job& job, int error) {
    const std::string& level = job.dest.FailedLevel();
    Say(job, EXTRACT_ERR_CREATE_FOLDER,
        "cannot create folder " + ShowText(level.empty() ? job.folder : level.c_str()) +
            (error == ENOTDIR ? std::string(": not a folder") : SystemReason((uint32_t)error)));
}

void ReportNoMember(Job& job) {
    Say(job, EXTRACT_ERR_NO_ARCHIVE, "no member named " + ShowText(job.filter));
}

void ReportReplaced(Job& job, const CEntry& e, const CEntry& first) {
    Say(job, EXTRACT_ERR_CREATE_FILE,
        MemberText(e) + " is not extracted: it would replace " +
            OutputShown(job, Destination(job.mode, e)) + ", from " + MemberText(first));
}

void ReportCutShort(Job& job, const CEntry& e) {
    const int64_t dataAt = e.Pos() + e.header.headerSize;
    Say(job, EXTRACT_ERR_BAD_DATA,
        "data of " + MemberText(e) + " is cut short: the file holds " +
            std::to_string(std::max<int64_t>(job.held.Size() - dataAt, 0)) + " of its " +
            std::to_string(e.header.packedSize) + " bytes");
}

void ReportNotRead(Job& job, const CEntry& e) {
    if (job.mode == MODE_TEST) printf("%s%s\n", kFailed, StoredShown(e).text.c_str());
    // Data that ends past 2 GiB in a file that ends first is cut short, as
    // l says of it.
    if (e.Readable() && job.catalogue.cutShort && &e == &job.catalogue.entries.back() &&
        job.mode != MODE_LIST)
        return ReportCutShort(job, e);
    int status = 0;
    const std::string text = NotReadText(e, &status);
    Say(job, status, text);
}

// Data that the file does not hold is named here only where no run reads
// it (l, and a member whose data would also end past 2 GiB); runs meet it
// as corrupt data.
void ReportWalkEnd(Job& job) {
    const CCatalogue& c = job.catalogue;
    const std::string after =
        c.entries.empty() ? "" : ", after " + MemberText(c.entries.back());
    if (c.cutShort && job.mode == MODE_LIST) ReportCutShort(job, c.entries.back());
    if (c.pastLimit) {
        const std::string what =
            !c.pastLimitName.empty()
                ? "member " + ShowPath(c.pastLimitName.c_str()).text + ", and any after it, lies"
                : "the " + std::to_string(c.pastLimitBytes) + " bytes" + after.substr(1) + " lie";
        Say(job, EXTRACT_ERR_BAD_HEADER,
            what + " past 2 GiB into the file, which this tool does not read");
    }
    const std::string at = std::to_string(c.endPos);
    if (c.trailingHeader >= 0)
        Say(job, 0, "the archive ends at offset " + at + ", and a member header follows at offset " +
                        std::to_string(c.trailingHeader) + ": what follows the end is not read");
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
        // The engine writes a member under the first free name of ~0000.tmp
        // to ~00FF.tmp beside its place; the last one was there too.
        const std::string why =
            engine.SystemError() == EEXIST
                ? ": no free temporary name beside it (~0000.tmp to ~00FF.tmp are all in "
                  "the way)"
                : reason.empty() ? CreateRefusal(job, e) : reason;
        Say(job, error, "cannot create " + (e.header.isFolder ? place + "/" : place) + why);
        break;
    }
    case EXTRACT_ERR_FILE_ACCESS:
        Say(job, error, std::string(job.mode == MODE_TEST ? "read" : "read or write") +
                            " failed in " + member + reason);
        break;
    case EXTRACT_ERR_BAD_HEADER:
        Say(job, error, "invalid member header at offset " + std::to_string(e.Pos()));
        break;
    case EXTRACT_ERR_BAD_DATA:
        Say(job, error, "data of " + member + " is corrupt or cut short");
        break;
    case EXTRACT_ERR_METHOD:
        Say(job, error, "unsupported method " + std::string(g_methodIds[e.header.method], 5) +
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

void ReportMadeSafe(Job& job, const CEntry& e, const std::string& path, uint32_t dropped) {
    std::string what;
    if (dropped & PATH_DROPPED_DRIVE) what = "its drive";
    if (dropped & PATH_DROPPED_ROOT) what += std::string(what.empty() ? "" : ", ") + "its root";
    if (dropped & PATH_DROPPED_UP) what += std::string(what.empty() ? "" : ", ") + "its '..' levels";
    Say(job, 0, MemberText(e) + " written as " + ShowPath(path.c_str()).text + " (" + what +
                    " dropped, to stay inside " + ShowText(job.folder) + ")");
}

void ReportNotRemoved(Job& job, const std::string& temp, int error) {
    const size_t folder = strlen(job.dest.EngineName());
    Say(job, 0, "interrupted; cannot remove " +
                    OutputShown(job, temp.size() > folder + 1 ? temp.substr(folder + 1) : temp) +
                    SystemReason((uint32_t)error));
}

void ReportPayloadFault(Job& job, CLzhExtractor& engine, const CPayloadRecord& record) {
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

// The system's reason is known only when this last flush fails; an
// earlier one that failed left just the error mark.
int Finish(int status) {
    const bool flushed = fflush(stdout) == 0;
    const int reason = errno;
    if (flushed && !ferror(stdout)) return status;
    fprintf(stderr, "lzhx: cannot write to standard output%s%s\n", flushed ? "" : ": ",
            flushed ? "" : strerror(reason));
    return status != 0 ? status : EXTRACT_ERR_FILE_ACCESS;
}
