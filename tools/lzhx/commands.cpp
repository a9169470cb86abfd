#include "tools/lzhx/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/lzhx/interrupt_watch.h"
#include "tools/lzhx/member_progress.h"
#include "tools/lzhx/report.h"

namespace {

// Calls per look at the clock and for a signal: each decodes up to a
// window's chunk of an -lh5- member (64 KB, a fraction of a millisecond)
// or one 16 KB block of a stored one.
const int32_t kBytesPerStep = CLzhExtractor::kOutputChunk;
const uint32_t kStepsPerLook = 4;

bool Matches(const std::string& stored, const char* filter) {
    std::string text = stored;
    for (size_t i = 0; i < text.size(); i += (size_t)CharLength(text.c_str(), (int)i))
        if (text[i] == '/' || text[i] == '\xFF') text[i] = '\\';
    return EqualAsciiNoCase(text.c_str(), filter);
}

// A member the run has finished, printed and flushed so that a log shows
// the members in order with any error after them: x prints where it
// wrote it (and says on standard error when its path had to be made safe),
// e its name, t its stored path. Folder entries count only where made.
// The place a member's file took is noted: no later member replaces it.
void Done(Job& job, size_t index, int* passed) {
    const CEntry& e = job.catalogue.entries[index];
    if (job.mode != MODE_TEST && !e.header.isFolder)
        job.written.emplace(Destination(job.mode, e), index);
    if (job.mode == MODE_TEST) {
        if (e.header.isFolder) return;
        printf("%s%s\n", kPassed, StoredShown(e).text.c_str());
        ++*passed;
    } else if (job.mode == MODE_FLAT) {
        if (e.header.isFolder) return;
        printf("%s\n", ShowName(e.header.name).text.c_str());
    } else {
        std::string path;
        uint32_t dropped = 0;
        KeptPath(e, &path, &dropped);
        if (path.empty()) return;  // a folder entry for DEST_DIR itself
        printf("%s%s\n", ShowPath(path.c_str()).text.c_str(), e.header.isFolder ? "/" : "");
        if (dropped != 0) ReportMadeSafe(job, e, path, dropped);
    }
    fflush(stdout);
}

// A signal came during a run: the member under way is removed as Abort
// removes it, and the tool ends as the signal ends it. Its temporary file
// is named only when it could not be removed.
[[noreturn]] void EndInterrupted(Job& job, CLzhExtractor& engine, CInterruptWatch& watch) {
    if (!engine.Abort()) {
        const int error = errno;
        ReportNotRemoved(job, engine.TempPath(), error);
    }
    fflush(stdout);
    watch.EndAsSignalled();
}

// Steps a run begun at entries[*at] to its end or its first failure,
// *at following the member under way. Returns the failure, if any, of
// entries[*at].
int32_t Run(CLzhExtractor& engine, Job& job, size_t* at, int* passed, CInterruptWatch* watch) {
    const std::vector<CEntry>& entries = job.catalogue.entries;
    CMemberProgress progress;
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
            Done(job, *at, passed);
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

// entries[first..last] as one engine run, watched for signals while it
// writes. Returns its failure, if any, with *at the member it concerns.
int32_t RunStretch(CLzhExtractor& engine, Job& job, size_t first, size_t last, size_t* at,
                   int* passed) {
    const std::vector<CEntry>& entries = job.catalogue.entries;
    const int32_t start = (int32_t)entries[first].Pos();
    const int32_t end = (int32_t)entries[last].header.Next();
    *at = first;
    std::optional<CInterruptWatch> watch;
    if (job.mode != MODE_TEST) watch.emplace();
    CInterruptWatch* writing = watch ? &*watch : nullptr;
    const bool begun =
        job.mode == MODE_TEST
            ? engine.BeginTestAt(job.held.EngineName(), start, end)
            : engine.BeginAt(job.held.EngineName(), job.dest.EngineName(), start, end,
                             job.mode == MODE_KEPT ? FOLDERS_KEPT : FOLDERS_SKIPPED);
    const int32_t error = begun ? Run(engine, job, at, passed, writing) : engine.m_error;
    if (writing != nullptr && writing->Pending()) EndInterrupted(job, engine, *writing);
    return error;
}

// x and e: no member replaces a file this run wrote. The member that
// wrote the place of entries[i], or -1.
int WrittenBy(const Job& job, size_t i) {
    const CEntry& e = job.catalogue.entries[i];
    if (job.mode == MODE_TEST || e.header.isFolder) return -1;
    const auto it = job.written.find(Destination(job.mode, e));
    return it == job.written.end() ? -1 : (int)it->second;
}

// The last member of the stretch that can run as one engine run from
// entries[first]: runnable members, none bound for a place written before
// or by another member of the stretch (whether that one's file is written
// is known only once it has run).
size_t StretchEnd(const Job& job, size_t first, const std::vector<bool>& runnable) {
    const std::vector<CEntry>& entries = job.catalogue.entries;
    std::set<std::string> places;
    size_t last = first;
    for (size_t i = first; i < entries.size() && (i == first || runnable[i]); last = i++) {
        if (job.mode == MODE_TEST || entries[i].header.isFolder) continue;
        const std::string place = Destination(job.mode, entries[i]);
        if (place.empty()) continue;
        if (i > first && (WrittenBy(job, i) >= 0 || places.count(place) > 0)) break;
        places.insert(place);
    }
    return last;
}

// What t counts: the members chosen, folder entries left out.
int CountMembers(const Job& job) {
    const std::vector<CEntry>& entries = job.catalogue.entries;
    int members = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (job.selected[i] && !(entries[i].Readable() && entries[i].header.isFolder)) ++members;
    return members;
}

}  // namespace

bool OpenJob(Job& job) {
    if (!job.held.OpenFile(job.archive)) {
        ReportOpenFailure(job, errno);
        return false;
    }
    job.catalogue = Walk(job.held);
    const std::vector<CEntry>& entries = job.catalogue.entries;
    job.selected.assign(entries.size(), job.filter == nullptr);
    if (job.filter != nullptr) {
        // A name with no code page 932 form names no member.
        char ansi[1024];
        const bool named = NativePathToAnsi(job.filter, ansi, (int)sizeof ansi);
        for (size_t i = 0; named && i < entries.size(); ++i)
            job.selected[i] =
                Matches(entries[i].header.path, ansi) || Matches(entries[i].header.name, ansi);
    }
    if (std::find(job.selected.begin(), job.selected.end(), true) != job.selected.end())
        return true;
    // With nothing chosen, an end that is no end of the archive may be why.
    if (entries.empty() || job.catalogue.error != EXTRACT_OK || job.catalogue.pastLimit)
        ReportWalkEnd(job);
    else
        ReportNoMember(job);
    return false;
}

void TestPayload(CLzhExtractor& engine, Job& job) {
    CPayloadRecord record;
    const char* archive = job.held.EngineName();
    if (ReadPayloadRecord(archive, &record) == PAYLOAD_RECORD_NONE) return;
    bool done = false;
    if (engine.BeginPayloadCheck(archive))
        while (engine.Step(&done) && !done) {
        }
    if (!done) ReportPayloadFault(job, engine, record);
}

// Members that can run one after another run as one engine run.
int RunMembers(CLzhExtractor& engine, Job& job) {
    const std::vector<CEntry>& entries = job.catalogue.entries;
    if (job.mode != MODE_TEST && !job.dest.OpenFolder(job.folder)) {
        ReportFolderFailure(job, errno);
        return job.status;
    }
    // x makes no links: a link is named and passed over.
    std::vector<bool> runnable(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        runnable[i] = job.selected[i] && entries[i].Readable() && !entries[i].PastLimit() &&
                      !(job.mode == MODE_KEPT && entries[i].IsLink());
    int passed = 0;
    bool stopped = false;
    // Every member before i has been run, or named where it was not.
    for (size_t i = 0; i < entries.size() && !stopped;) {
        if (!job.selected[i]) {
            ++i;
        } else if (!runnable[i]) {
            ReportNotRead(job, entries[i]);
            ++i;
        } else if (WrittenBy(job, i) >= 0) {
            ReportReplaced(job, entries[i], entries[(size_t)WrittenBy(job, i)]);
            ++i;
        } else {
            const size_t last = StretchEnd(job, i, runnable);
            size_t at = i;
            const int32_t error = RunStretch(engine, job, i, last, &at, &passed);
            if (error != EXTRACT_OK) {
                ReportRunFailure(job, engine, error, entries[at]);
                stopped = !MemberFault(error);
            }
            i = error == EXTRACT_OK ? last + 1 : at + 1;
        }
    }
    // With MEMBER given, what lies past the members it named is no concern.
    if (!stopped && job.filter == nullptr) ReportWalkEnd(job);
    if (job.mode == MODE_TEST && job.filter == nullptr) {
        const int members = CountMembers(job);
        printf("%d of %d member%s OK\n", passed, members, members == 1 ? "" : "s");
    }
    return job.status;
}
