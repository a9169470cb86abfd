// The extraction driver: a run from the archive's start (the walk's scan,
// header_walk.h) or from a given header, the destination folder and the
// look at it, the payload check, the member walk, stored members, the CRC
// check and time stamps.
#include "engine/lzh_extractor.h"

#include <cstring>
#include <new>

#include "engine/crc16.h"
#include "engine/lzh_format.h"

using namespace lzh;

namespace {

// Temporary output names "~0000.tmp" to "~00FF.tmp": 8.3 names no longer
// than any name the installer leaves room for after its folder.
const int32_t kTempNames = 256;

// A file takes whole clusters: 4 KB is the cluster of NTFS volumes up to
// 16 TB and of the Linux file systems the tests use. Volumes with larger
// clusters may still run out near the limit, as they did before the look.
const int64_t kClusterSize = 4096;

int64_t Clusters(int64_t bytes) { return (bytes + kClusterSize - 1) / kClusterSize * kClusterSize; }

}  // namespace

CLzhExtractor::CLzhExtractor()
    : m_error(EXTRACT_OK), m_window(new (std::nothrow) uint8_t[kWindowAlloc]),
      m_headerPos(0), m_folder(), m_filter(), m_outPath(), m_tempPath(), m_compressed(false),
      m_remaining(0), m_windowPos(0), m_stopAt(0), m_crc(0),
      m_blockLeft(0), m_headerSize(0), m_method(0), m_packedSize(0),
      m_originalSize(0), m_time(0), m_name(), m_path(), m_pathLength(0), m_isFolder(false),
      m_folderMode(FOLDERS_NONE), m_runEnd(-1), m_noCrc(false), m_expectedCrc(0), m_level(0),
      m_testOnly(false), m_systemError(0), m_checkPhase(CHECK_NONE), m_payloadFault(PAYLOAD_OK),
      m_distanceTable(), m_distanceTableBuilt(false) {}

CLzhExtractor::~CLzhExtractor() {
    Abort();
    delete[] m_window;
}

// Ends the run: the archive file is closed.
bool CLzhExtractor::Fail(int32_t error) {
    m_in.Close();
    m_error = error;
    return false;
}

// Ends the run after a failing system call, keeping the system's reason
// before the cleanup's own calls can change it.
bool CLzhExtractor::FailSystem(int32_t error) {
    m_systemError = LastSystemError();
    return Fail(error);
}

// Ends the run inside a member: its temporary file is closed and deleted
// too; a file at the member's own name is never touched.
bool CLzhExtractor::FailMember(int32_t error) {
    m_out.Close();
    if (!m_testOnly) RemoveFile(m_tempPath);
    return Fail(error);
}

// The installer's archive differs from its record, as `fault` says.
bool CLzhExtractor::FailPayload(int32_t fault) {
    m_payloadFault = fault;
    return Fail(EXTRACT_ERR_PAYLOAD);
}

bool CLzhExtractor::Begin(const char* archivePath, const char* folder,
                          const char* filter) {
    if (!OpenInput(archivePath, false, FOLDERS_NONE)) return false;
    return Start(folder ? folder : "", filter);
}

bool CLzhExtractor::BeginTest(const char* archivePath, const char* filter) {
    if (!OpenInput(archivePath, true, FOLDERS_NONE)) return false;
    return Start(nullptr, filter);
}

bool CLzhExtractor::BeginTestAt(const char* archivePath, int32_t headerPos, int32_t end) {
    if (!OpenInput(archivePath, true, FOLDERS_SKIPPED)) return false;
    return StartAt(nullptr, headerPos, end);
}

bool CLzhExtractor::BeginAt(const char* archivePath, const char* folder, int32_t headerPos,
                            int32_t end, int32_t folderMode) {
    if (!OpenInput(archivePath, false,
                   folderMode == FOLDERS_KEPT ? FOLDERS_KEPT : FOLDERS_SKIPPED))
        return false;
    return StartAt(folder ? folder : "", headerPos, end);
}

// BeginTestAt's and BeginAt's work: no scan, the header is where the
// caller says (a header of no member there is no archive).
bool CLzhExtractor::StartAt(const char* folder, int32_t headerPos, int32_t end) {
    if (headerPos < 0) return Fail(EXTRACT_ERR_NO_ARCHIVE);
    m_headerPos = headerPos;
    m_headerSize = 0;
    m_packedSize = 0;
    if (!NextHeader()) return false;
    if (m_headerSize <= 0 || (end >= 0 && headerPos >= end)) return Fail(EXTRACT_ERR_NO_ARCHIVE);
    if (folder != nullptr && !(TakeFolder(folder) && PrepareFolder())) return false;
    memset(m_filter, 0, sizeof m_filter);
    m_runEnd = end;
    return OpenMember();
}

// Begin's work, from the archive's start; a run that tests has no folder.
bool CLzhExtractor::Start(const char* folder, const char* filter) {
    if (!FindArchive()) return false;
    if (folder != nullptr && !(TakeFolder(folder) && PrepareFolder())) return false;
    if (!TakeFilter(filter)) return false;
    return StartMembers();
}

// The folder text, kept as given until PrepareFolder makes it the folder.
bool CLzhExtractor::TakeFolder(const char* folder) {
    if (strlen(folder) >= sizeof m_folder) return Fail(EXTRACT_ERR_CREATE_FOLDER);
    strcpy(m_folder, folder);
    return true;
}

bool CLzhExtractor::TakeFilter(const char* filter) {
    memset(m_filter, 0, sizeof m_filter);
    if (filter != nullptr) {
        // Member names have at most 259 bytes: a longer filter names none.
        if (strlen(filter) >= sizeof m_filter) return Fail(EXTRACT_ERR_NO_ARCHIVE);
        strcpy(m_filter, filter);
    }
    return true;
}

// From the archive's first header to the first member the filter takes,
// then, for a run that writes, the look at the destination, then that
// member opened.
bool CLzhExtractor::StartMembers() {
    for (;;) {
        if (m_headerSize <= 0) return Fail(EXTRACT_ERR_NO_ARCHIVE);
        if (m_filter[0] == 0 || EqualAsciiNoCase(m_filter, m_name)) break;
        if (!NextHeader()) return false;
    }
    if (m_testOnly) return OpenMember();
    const int32_t refusal = LookAtDestination();
    if (refusal == EXTRACT_OK) return OpenMember();
    // The run's first temporary file comes before anything the look
    // foresees: a destination where no file can be made fails there, as it
    // would. It is tried in the destination folder itself.
    if (!CreateOutput(m_folder)) return Fail(EXTRACT_ERR_CREATE_FILE);
    return FailMember(refusal);
}

// The folder text is only kept here: the folder is made once the archive
// has passed.
bool CLzhExtractor::BeginVerified(const char* archivePath, const char* folder,
                                  const char* filter) {
    if (!OpenInput(archivePath, false, FOLDERS_NONE) || !FindArchive()) return false;
    if (!TakeFolder(folder ? folder : "") || !TakeFilter(filter)) return false;
    return StartPayloadCheck(CHECK_THEN_RUN);
}

bool CLzhExtractor::BeginPayloadCheck(const char* archivePath) {
    if (!OpenInput(archivePath, true, FOLDERS_NONE) || !FindArchive()) return false;
    return StartPayloadCheck(CHECK_ONLY);
}

// The record must name the archive the scan found: a first header that
// is damaged, or a valid one before the archive, would have the run
// extract from elsewhere.
bool CLzhExtractor::StartPayloadCheck(int32_t phase) {
    CPayloadRecord record;
    const PayloadRecordLookup found = ReadPayloadRecord(m_in.m_handle, &record);
    if (found == PAYLOAD_RECORD_NONE) return FailPayload(PAYLOAD_NO_RECORD);
    if (found != PAYLOAD_RECORD_FOUND) return FailPayload(PAYLOAD_BAD_RECORD);
    if (record.start != m_headerPos) return FailPayload(PAYLOAD_MISPLACED);
    if (!m_payload.Start(m_in.m_handle, record)) return FailSystem(EXTRACT_ERR_FILE_ACCESS);
    m_checkPhase = phase;
    return true;
}

// One piece of the archive per step, 64 KB: a read and a CRC of it take
// a few microseconds, as a stored member's step does. Once the archive
// matches, the run goes on as Begin would from its scan.
bool CLzhExtractor::StepPayloadCheck(bool* done) {
    switch (m_payload.Step(m_in.m_handle, m_window, kOutputChunk)) {
    case CPayloadCheck::CHECK_MORE: return true;
    case CPayloadCheck::CHECK_READ_FAILED: return FailSystem(EXTRACT_ERR_FILE_ACCESS);
    case CPayloadCheck::CHECK_CUT: return FailPayload(PAYLOAD_CUT);
    case CPayloadCheck::CHECK_MISMATCH: return FailPayload(PAYLOAD_CRC);
    case CPayloadCheck::CHECK_MATCH: break;
    }
    const bool only = m_checkPhase == CHECK_ONLY;
    m_checkPhase = CHECK_NONE;
    if (only) return EndRun(done);
    if (!PrepareFolder()) return false;
    return StartMembers();
}

// The start of every run: the archive file opened, the run's kind set, and
// what the run before left reset (a run still in progress ends here, its
// partial member deleted).
bool CLzhExtractor::OpenInput(const char* archivePath, bool testOnly, int32_t folderMode) {
    Abort();
    m_error = EXTRACT_OK;
    m_systemError = 0;
    m_checkPhase = CHECK_NONE;
    m_payloadFault = PAYLOAD_OK;
    m_runEnd = -1;
    m_testOnly = testOnly;
    m_folderMode = folderMode;
    // Without its window (its allocation failed) the engine cannot read
    // the archive at all.
    if (m_window == nullptr || !m_in.OpenRead(archivePath ? archivePath : "")) {
        m_systemError = LastSystemError();
        m_error = EXTRACT_ERR_OPEN_ARCHIVE;
        return false;
    }
    return true;
}

// The walk's scan: the archive's first header becomes the current member.
bool CLzhExtractor::FindArchive() {
    CLzhHeader first;
    if (!ScanForHeader(m_in.m_handle, 0, INT32_MAX, SCAN_ARCHIVE, m_window, &first))
        return Fail(EXTRACT_ERR_NO_ARCHIVE);
    m_headerPos = (int32_t)first.headerPos;
    TakeHeader(first);
    return true;
}

// Makes m_folder the destination folder ending in one backslash, creating
// missing levels from the root outward. Every walk over the text treats a
// lead byte and its trail byte as one character.
bool CLzhExtractor::PrepareFolder() {
    size_t len = strlen(m_folder);
    // A drive root such as C:\ keeps its backslash; a longer text loses one.
    if (len > 3 && ReverseFindChar(m_folder, '\\') == (int)len - 1) m_folder[--len] = 0;
    const bool appendBackslash = !EndsWithBackslash(m_folder);
    if (appendBackslash && len + 1 >= sizeof m_folder)
        return Fail(EXTRACT_ERR_CREATE_FOLDER);

    if (PathExists(m_folder)) {
        bool isFolder = false;
        if (!QueryIsFolder(m_folder, &isFolder)) return FailSystem(EXTRACT_ERR_CREATE_FOLDER);
        if (!isFolder) return Fail(EXTRACT_ERR_CREATE_FOLDER);
    } else {
        char level[kTextSize];
        for (int i = 0; m_folder[i] != 0; i += CharLength(m_folder, i)) {
            if (m_folder[i] != '\\' || CharLength(m_folder, i) != 1) continue;
            memcpy(level, m_folder, (size_t)i);
            level[i] = 0;
            if (!PathExists(level)) MakeFolder(level);  // failures show below
        }
        if (!MakeFolder(m_folder)) return FailSystem(EXTRACT_ERR_CREATE_FOLDER);
    }
    if (appendBackslash) {
        m_folder[len] = '\\';
        m_folder[len + 1] = 0;
    }
    return true;
}

// The header that follows the current member (the walk's positioned read)
// becomes the current member; the end of the archive leaves a header size
// of 0. A header the run does not take, or one past 2 GB, ends the run.
bool CLzhExtractor::NextHeader() {
    const int64_t next = (int64_t)m_headerPos + m_headerSize + m_packedSize;
    if (next > INT32_MAX) return Fail(EXTRACT_ERR_BAD_HEADER);
    m_headerPos = (int32_t)next;
    CLzhHeader h;
    switch (ReadHeaderAt(m_in.m_handle, m_headerPos, m_window, &h)) {
    case WALK_FAILED: return FailSystem(EXTRACT_ERR_FILE_ACCESS);
    case WALK_INVALID: return Fail(EXTRACT_ERR_BAD_HEADER);
    case WALK_END: break;
    case WALK_HEADER:
        if (!Takes(h)) return Fail(EXTRACT_ERR_BAD_HEADER);
        TakeHeader(h);
        return true;
    }
    TakeHeader(CLzhHeader());
    return true;
}

// Opens the current member: its data becomes the archive stream's region
// and its output a new temporary file (none when testing). Shared by Begin
// and Step.
bool CLzhExtractor::OpenMember() {
    const int64_t dataStart = (int64_t)m_headerPos + m_headerSize;
    if (dataStart + m_packedSize > INT32_MAX) return Fail(EXTRACT_ERR_BAD_HEADER);
    if (m_isFolder) return OpenFolderMember();
    // A method that cannot be extracted is refused before any file exists.
    if (m_method != METHOD_LH0 && m_method != METHOD_LZ4 && m_method != METHOD_LH5)
        return Fail(EXTRACT_ERR_METHOD);
    if (!m_testOnly) {
        if (!OutPathOf(CurrentMember(), m_outPath)) return Fail(EXTRACT_ERR_CREATE_FILE);
        if (m_folderMode == FOLDERS_KEPT) MakeFoldersOf(ReverseFindChar(m_outPath, '\\'));
        if (!CreateOutput(m_outPath)) return Fail(EXTRACT_ERR_CREATE_FILE);
    }

    // Cleared only now: the header's own checks came before.
    m_crc = 0;
    m_remaining = m_originalSize;
    try {
        m_in.SetRegion((int32_t)dataStart, m_packedSize);
        m_compressed = m_method == METHOD_LH5;
        if (m_compressed) StartLh5(m_in);
    } catch (CFileException&) {
        m_systemError = LastSystemError();
        return FailMember(EXTRACT_ERR_FILE_ACCESS);
    } catch (CExceptionLZH&) {
        return FailMember(EXTRACT_ERR_BAD_DATA);
    }
    return true;
}

namespace {

// What a member's file will replace at `path`: the old file's size in
// whole clusters, or *blocked with the system's reason when it cannot be
// opened alone (a folder, a read-only file, a file open elsewhere).
int64_t ReplacedSize(const char* path, bool* blocked, uint32_t* reason) {
    *blocked = false;
    if (!PathExists(path)) return 0;
    HANDLE old = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
        *blocked = true;
        *reason = LastSystemError();
        return 0;
    }
    // A size beyond 32 bits is not told: it is counted as freeing nothing.
    const DWORD size = SetFilePointer(old, 0, nullptr, FILE_END);
    CloseHandle(old);
    return size != INVALID_SET_FILE_POINTER ? Clusters(size) : 0;
}

}  // namespace

// Before the first member is written: what the members the run will write
// need of the destination, against what it has, member by member in the
// run's order, walking their headers with values of its own. Gives the
// code the failing step would give later for:
// - too little room: the free space for this user (quotas included) is
//   below what the run will hold at its fullest. Each member's temporary
//   file stands beside the members before it, whose files have replaced
//   the old ones of their names (sizes in whole clusters): a member that
//   shrinks a file makes room only for the members after it;
// - a name taken by what cannot be replaced (a folder, a read-only file, a
//   file open elsewhere): an exclusive open of every existing file fails.
// Paths are the members' own (OutPathOf); a folder entry writes no file
// and is passed over. A refusal leaves the run's current member on the
// member concerned. It reads and opens, and creates and changes nothing.
// A header it cannot read ends the look, and a member whose path cannot be
// made is passed over: the run fails there at its turn. A volume that
// gives no free space is not judged.
int32_t CLzhExtractor::LookAtDestination() {
    ULARGE_INTEGER available;
    available.QuadPart = 0;
    const bool judgeSpace = GetDiskFreeSpaceExA(m_folder, &available, nullptr, nullptr) != 0;
    const int64_t space =
        available.QuadPart > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)available.QuadPart;
    int64_t held = 0;  // beyond what the folder held, once the members so far are in place
    char path[kTextSize];
    for (CLzhHeader member = CurrentMember();;) {
        if (member.headerSize <= 0 || (m_runEnd >= 0 && member.headerPos >= m_runEnd)) break;
        if (!member.isFolder && OutPathOf(member, path)) {
            bool blocked = false;
            uint32_t reason = 0;
            const int64_t replaced = ReplacedSize(path, &blocked, &reason);
            const int64_t fullest = held + Clusters(member.originalSize);
            const bool full = judgeSpace && fullest > space;
            if (full || blocked) {
                // The run ends on the member concerned, as its step would.
                m_headerPos = (int32_t)member.headerPos;
                TakeHeader(member);
                memcpy(m_outPath, path, sizeof m_outPath);
                m_systemError = full ? DiskFullError() : reason;
                return full ? EXTRACT_ERR_FILE_ACCESS : EXTRACT_ERR_CREATE_FILE;
            }
            held = fullest - replaced;
        }
        if (m_filter[0] != 0 || member.Next() > INT32_MAX) break;
        const WalkStep step = ReadHeaderAt(m_in.m_handle, (int32_t)member.Next(), m_window, &member);
        if (step != WALK_END && (step != WALK_HEADER || !Takes(member))) break;
    }
    return EXTRACT_OK;
}

// The folder, then the member's name, or under FOLDERS_KEPT its stored path
// made safe, into `path` (kTextSize bytes). False when it does not fit, and
// for a member of data whose stored name ends in no name of its own ("a\",
// "a\.."): it would take its folder's name.
bool CLzhExtractor::OutPathOf(const CLzhHeader& member, char* path) const {
    const size_t folderLength = strlen(m_folder);
    char* relative = path + folderLength;
    const int32_t room = (int32_t)(kTextSize - folderLength);
    if (m_folderMode != FOLDERS_KEPT) {
        const size_t nameLength = strlen(member.name);
        if (folderLength + nameLength >= (size_t)kTextSize) return false;
        memcpy(relative, member.name, nameLength + 1);
    } else {
        uint32_t dropped = 0;
        if (member.pathLength >= kTextSize || !SafePath(member.path, relative, room, &dropped))
            return false;
        const bool named = strcmp(member.name, "") != 0 && strcmp(member.name, ".") != 0 &&
                           strcmp(member.name, "..") != 0;
        if (!member.isFolder && (!named || relative[0] == 0)) return false;
    }
    memcpy(path, m_folder, folderLength);
    return true;
}

// Makes the missing folders of m_outPath below m_folder: each level that
// ends before `end`, and the one that ends there. Failures show when the
// member's file or folder is made.
void CLzhExtractor::MakeFoldersOf(int32_t end) {
    char level[kTextSize];
    for (int32_t i = (int32_t)strlen(m_folder); i < end;) {
        i += CharLength(m_outPath, i);
        if (i < end && !(m_outPath[i] == '\\' && CharLength(m_outPath, i) == 1)) continue;
        memcpy(level, m_outPath, (size_t)i);
        level[i] = 0;
        if (!PathExists(level)) MakeFolder(level);
    }
}

// A folder entry produces no data. Under FOLDERS_KEPT its folder is made,
// with those above it; otherwise, and in a test, it is passed over.
bool CLzhExtractor::OpenFolderMember() {
    if (!m_testOnly && m_folderMode == FOLDERS_KEPT) {
        if (!OutPathOf(CurrentMember(), m_outPath)) return Fail(EXTRACT_ERR_CREATE_FILE);
        MakeFoldersOf((int32_t)strlen(m_outPath));
        bool isFolder = false;
        if (!QueryIsFolder(m_outPath, &isFolder)) return FailSystem(EXTRACT_ERR_CREATE_FILE);
        if (!isFolder) return Fail(EXTRACT_ERR_CREATE_FILE);
    }
    m_crc = 0;
    m_remaining = 0;
    m_compressed = false;
    return true;
}

// Opens m_out on the first free temporary name in the folder of `beside`
// (a path whose last backslash ends that folder), where taking the
// member's own name is a rename. CREATE_NEW never opens what exists, so a
// name in use (a file of the user's, a member's, a leftover) is passed
// over; any other refusal ends the search with the system's reason for it.
// With every name in use, the reason is the last name's: it exists.
bool CLzhExtractor::CreateOutput(const char* beside) {
    const size_t folderLength = (size_t)(ReverseFindChar(beside, '\\') + 1);
    static const char kHex[] = "0123456789ABCDEF";
    char name[] = "~0000.tmp";
    if (folderLength + sizeof name > sizeof m_tempPath) return false;
    memmove(m_tempPath, beside, folderLength);
    for (int32_t n = 0; n < kTempNames; ++n) {
        name[3] = kHex[n >> 4];
        name[4] = kHex[n & 15];
        memcpy(m_tempPath + folderLength, name, sizeof name);
        if (m_out.OpenNew(m_tempPath)) return true;
        m_systemError = LastSystemError();
        if (!PathExists(m_tempPath)) return false;
    }
    return false;
}

// A complete member is checked, stamped and closed, and only then takes
// its name, replacing an older file in one step. A replace that is refused
// (the old file read-only or in use, or a folder of that name) leaves the
// old file as it was.
bool CLzhExtractor::FinishMember() {
    if (m_isFolder) return true;
    if (!m_noCrc && m_crc != m_expectedCrc) return FailMember(EXTRACT_ERR_CRC);
    if (m_testOnly) return true;
    StampOutput();
    m_out.Close();
    if (!MoveFileExA(m_tempPath, m_outPath, MOVEFILE_REPLACE_EXISTING)) {
        m_systemError = LastSystemError();
        RemoveFile(m_tempPath);
        return Fail(EXTRACT_ERR_CREATE_FILE);
    }
    return true;
}

// Every byte a member step produces, in output order: folded into the CRC,
// then written straight from the step's buffer (a test run writes nothing).
void CLzhExtractor::Emit(CLzhFile& out, const uint8_t* bytes, int32_t count) {
    UpdateCrc(bytes, count);
    if (!m_testOnly) out.WriteDirect(bytes, count);
}

// The member's last bytes have been emitted.
void CLzhExtractor::EndOutput(CLzhFile& out) {
    if (!m_testOnly) out.Flush();
}

// The run's fields as a header value (the fields are the home of the run's
// member; the value is what callers hold).
CLzhHeader CLzhExtractor::CurrentMember() const {
    CLzhHeader h = CLzhHeader();
    h.level = m_level;
    h.method = m_method;
    memcpy(h.methodId, m_isFolder ? g_folderMethodId : g_methodIds[m_method], lzh::kMethodSize);
    h.isFolder = m_isFolder;
    memcpy(h.name, m_name, sizeof h.name);
    h.nameLength = (int32_t)strlen(m_name);
    memcpy(h.path, m_path, sizeof h.path);
    h.pathLength = m_pathLength;
    h.headerPos = m_headerPos;
    h.headerSize = m_headerSize;
    h.packedSize = m_packedSize;
    h.originalSize = m_originalSize;
    h.time = m_time;
    h.hasCrc = !m_noCrc;
    h.crc = m_expectedCrc;
    h.crcFieldAt = -1;
    h.fault = HEADER_SOUND;
    return h;
}

bool CLzhExtractor::Step(bool* done) {
    *done = false;
    if (!m_in.IsOpen()) return false;  // no run in progress: nothing is touched
    if (m_checkPhase != CHECK_NONE) return StepPayloadCheck(done);

    bool ok = m_compressed ? StepLh5(m_in, m_out, done)
                           : StepStored(m_in, m_out, done);
    if (!ok) return FailMember(m_error);
    return *done ? NextMember(done) : true;
}

bool CLzhExtractor::StepMany(bool* done, int32_t budget) {
    *done = false;
    if (!m_in.IsOpen()) return false;
    if (m_checkPhase != CHECK_NONE) return StepPayloadCheck(done);

    bool ok = m_compressed ? StepLh5Many(m_in, m_out, done, budget)
                           : StepStored(m_in, m_out, done);
    if (!ok) return FailMember(m_error);
    return *done ? NextMember(done) : true;
}

// After the member step that finished a member: it is checked and stamped,
// and the run goes on to the next member or ends.
bool CLzhExtractor::NextMember(bool* done) {
    *done = false;
    if (!FinishMember()) return false;
    // The one named member is done, or the next lies where the run ends.
    if (m_filter[0] != 0 ||
        (m_runEnd >= 0 && (int64_t)m_headerPos + m_headerSize + m_packedSize >= m_runEnd))
        return EndRun(done);
    if (!NextHeader()) return false;
    if (m_headerSize <= 0) return EndRun(done);
    return OpenMember();
}

// A run that has done all it was to do.
bool CLzhExtractor::EndRun(bool* done) {
    m_in.Close();
    *done = true;
    return true;
}

// Creation, last-access and last-write times all become the member's time,
// taken as UTC. A time with no calendar form leaves the file's times alone.
void CLzhExtractor::StampOutput() {
    SYSTEMTIME st;
    if (!UtcCalendar(m_time, &st)) return;
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return;
    SetFileTime(m_out.m_handle, &ft, &ft, &ft);
}

// Only a run in progress has anything to end: the member under way was
// still a temporary file. A finished run's last file is never touched.
bool CLzhExtractor::Abort() {
    bool removed = true;
    if (m_out.IsOpen()) {
        m_out.Close();
        removed = RemoveFile(m_tempPath) || !PathExists(m_tempPath);
    }
    m_in.Close();
    return removed;
}

// The progress dialog asks after every step, and in 32-bit code a 64-bit
// division is a library call dearer than the step: it is kept for members
// whose product would not fit in 32 bits.
int CLzhExtractor::Progress() const {
    if (m_checkPhase != CHECK_NONE || m_originalSize <= 0) return 0;
    const int32_t produced = m_originalSize - Remaining();
    if (produced <= INT32_MAX / 100) return produced * 100 / m_originalSize;
    return (int)((int64_t)produced * 100 / m_originalSize);
}

// Bytes of the member still to be produced, the output waiting in an
// -lh5- member's window counted as produced.
int32_t CLzhExtractor::Remaining() const {
    if (!m_compressed || m_windowPos < lzh::kDictionarySize) return m_remaining;
    return m_remaining - (m_windowPos - lzh::kDictionarySize);
}

// A stored member is copied 16 KB per step. A file that ends inside the
// member's data is damage, not a short member: nothing is written from
// bytes the file did not deliver.
bool CLzhExtractor::StepStored(CLzhFile& in, CLzhFile& out, bool* done) {
    *done = false;
    try {
        int32_t n = m_remaining < kWindowSize ? m_remaining : kWindowSize;
        if (n > 0) {
            if (in.ReadBlock(m_window, n) < n) throw CExceptionLZH();
            Emit(out, m_window, n);
            m_remaining -= n;
        }
        if (m_remaining <= 0) {
            EndOutput(out);
            *done = true;
        }
    } catch (CFileException&) {
        m_systemError = LastSystemError();
        m_error = EXTRACT_ERR_FILE_ACCESS;
        return false;
    } catch (CExceptionLZH&) {
        m_error = EXTRACT_ERR_BAD_DATA;
        return false;
    }
    return true;
}
