// The extraction driver: archive scan, destination folder, member walk,
// stored members, CRC check and time stamps.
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
    : m_error(EXTRACT_OK), m_crcTable(Crc16Table()),
      m_window(new (std::nothrow) uint8_t[kWindowAlloc]),
      m_headerPos(0), m_folder(), m_filter(), m_outPath(), m_tempPath(), m_compressed(false),
      m_remaining(0), m_windowPos(0), m_stopAt(0), m_crc(0),
      m_blockLeft(0), m_headerSize(0), m_method(0), m_packedSize(0),
      m_originalSize(0), m_time(0), m_name(), m_path(), m_pathLength(0), m_isFolder(false),
      m_folderMode(FOLDERS_NONE), m_runEnd(-1), m_probing(false), m_longName(0),
      m_noCrc(false), m_expectedCrc(0), m_level(0), m_testOnly(false), m_systemError(0),
      m_checking(false), m_checkOnly(false), m_payloadFault(PAYLOAD_OK),
      m_distanceTable(), m_distanceTableBuilt(false) {}

CLzhExtractor::~CLzhExtractor() { delete[] m_window; }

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

bool CLzhExtractor::Begin(const char* archivePath, const char* folder,
                          const char* filter) {
    m_testOnly = false;
    return Start(archivePath, folder ? folder : "", filter);
}

bool CLzhExtractor::BeginTest(const char* archivePath, const char* filter) {
    m_testOnly = true;
    return Start(archivePath, nullptr, filter);
}

bool CLzhExtractor::BeginTestAt(const char* archivePath, int32_t headerPos, int32_t end) {
    m_testOnly = true;
    return StartAt(archivePath, nullptr, headerPos, end);
}

bool CLzhExtractor::BeginAt(const char* archivePath, const char* folder, int32_t headerPos,
                            int32_t end) {
    m_testOnly = false;
    return StartAt(archivePath, folder ? folder : "", headerPos, end);
}

// BeginTestAt's and BeginAt's work: no scan, the header is where the
// caller says (a header of no member there is no archive).
bool CLzhExtractor::StartAt(const char* archivePath, const char* folder, int32_t headerPos,
                            int32_t end) {
    if (!OpenArchiveAt(archivePath, headerPos)) return false;
    if (m_headerSize <= 0 || (end >= 0 && headerPos >= end)) return Fail(EXTRACT_ERR_NO_ARCHIVE);
    if (folder != nullptr && !PrepareFolder(folder)) return false;
    memset(m_filter, 0, sizeof m_filter);
    m_runEnd = end;
    return OpenMember();
}

// Begin's work; a run that tests has no folder.
bool CLzhExtractor::Start(const char* archivePath, const char* folder,
                          const char* filter) {
    if (!OpenArchive(archivePath)) return false;
    if (folder != nullptr && !PrepareFolder(folder)) return false;
    m_runEnd = -1;
    if (!TakeFilter(filter)) return false;
    return StartMembers();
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
        if (!ReadNextHeader()) return Fail(m_error);
    }
    if (m_testOnly) return OpenMember();
    const int32_t refusal = LookAtDestination();
    if (refusal == EXTRACT_OK) return OpenMember();
    // The run's first temporary file comes before anything the look
    // foresees: a destination where no file can be made fails there, as it
    // would. It is tried in the destination folder itself, m_outPath kept
    // on the member the look refused.
    char refused[kTextSize];
    memcpy(refused, m_outPath, sizeof refused);
    memcpy(m_outPath, m_folder, sizeof m_outPath);
    const bool writable = CreateOutput();
    memcpy(m_outPath, refused, sizeof m_outPath);
    if (!writable) return Fail(EXTRACT_ERR_CREATE_FILE);
    return FailMember(refusal);
}

// The folder text is only kept here: the folder is made once the archive
// has passed.
bool CLzhExtractor::BeginVerified(const char* archivePath, const char* folder,
                                  const char* filter) {
    m_testOnly = false;
    if (!OpenArchive(archivePath)) return false;
    if (folder == nullptr) folder = "";
    if (strlen(folder) >= sizeof m_folder) return Fail(EXTRACT_ERR_CREATE_FOLDER);
    strcpy(m_folder, folder);
    m_runEnd = -1;
    if (!TakeFilter(filter)) return false;
    return StartPayloadCheck(false);
}

bool CLzhExtractor::BeginPayloadCheck(const char* archivePath) {
    m_testOnly = true;
    if (!OpenArchive(archivePath)) return false;
    return StartPayloadCheck(true);
}

// The record must name the archive the scan found: a first header that
// is damaged, or a valid one before the archive, would have the run
// extract from elsewhere.
bool CLzhExtractor::StartPayloadCheck(bool only) {
    CPayloadRecord record;
    const PayloadRecordLookup found = ReadPayloadRecord(m_in.m_handle, &record);
    if (found == PAYLOAD_RECORD_NONE) return FailPayload(PAYLOAD_NO_RECORD);
    if (found != PAYLOAD_RECORD_FOUND) return FailPayload(PAYLOAD_BAD_RECORD);
    if (record.start != m_headerPos) return FailPayload(PAYLOAD_MISPLACED);
    if (!m_payload.Start(m_in.m_handle, record)) return FailSystem(EXTRACT_ERR_FILE_ACCESS);
    m_checking = true;
    m_checkOnly = only;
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
    m_checking = false;
    if (m_checkOnly) {
        m_in.Close();
        *done = true;
        return true;
    }
    char folder[kTextSize];
    memcpy(folder, m_folder, sizeof folder);
    if (!PrepareFolder(folder)) return false;
    return StartMembers();
}

bool CLzhExtractor::FailPayload(int32_t fault) {
    m_payloadFault = fault;
    return Fail(EXTRACT_ERR_PAYLOAD);
}

bool CLzhExtractor::OpenArchive(const char* archivePath) {
    if (!OpenInput(archivePath)) return false;
    if (!ScanForArchive()) return Fail(EXTRACT_ERR_NO_ARCHIVE);
    return true;
}

// ReadNextHeader reads what follows a member of no size at headerPos: the
// header there.
bool CLzhExtractor::OpenArchiveAt(const char* archivePath, int32_t headerPos) {
    if (!OpenInput(archivePath)) return false;
    if (headerPos < 0) return Fail(EXTRACT_ERR_NO_ARCHIVE);
    m_headerPos = headerPos;
    m_headerSize = 0;
    m_packedSize = 0;
    if (!ReadNextHeader()) return Fail(m_error);
    return true;
}

// The start of every run and listing: the archive file opened.
bool CLzhExtractor::OpenInput(const char* archivePath) {
    Abort();  // a run still in progress ends here, its partial member deleted
    m_error = EXTRACT_OK;
    m_systemError = 0;
    m_checking = false;
    m_payloadFault = PAYLOAD_OK;
    // Without its window (its allocation failed) the engine cannot read
    // the archive at all.
    if (m_window == nullptr || !m_in.OpenRead(archivePath ? archivePath : "")) {
        m_systemError = LastSystemError();
        m_error = EXTRACT_ERR_OPEN_ARCHIVE;
        return false;
    }
    return true;
}

// Tests every file offset in turn for the first valid member header. The
// window holds `avail` bytes from file offset `base`; a position i is tested
// while `need` bytes from it are in the window: 512 while the file goes on,
// then the last bytes of the file down to the 22 a header needs. A refill
// keeps the 511 untested bytes. Failed reads count as 0 bytes.
bool CLzhExtractor::ScanForArchive() {
    m_headerPos = -1;
    int32_t base = 0;
    int32_t i = 0;
    int32_t need = kHeaderRead;
    DWORD got = 0;
    if (!ReadFile(m_in.m_handle, m_window, kWindowSize, &got, nullptr)) got = 0;
    int32_t avail = (int32_t)got;
    for (;;) {
        for (; need + i <= avail; ++i) {
            if (LooksLikeHeader(m_window + i) &&
                ParseHeader(m_window + i, avail - i) && m_headerSize > 0) {
                m_headerPos = base + i;
                return true;
            }
        }
        if (avail == kWindowSize) {
            // File offsets are signed 32-bit: the scan ends before 2 GB.
            if ((int64_t)base + i > INT32_MAX - kWindowSize) return false;
            base += i;
            memmove(m_window, m_window + i, (size_t)(avail - i));
            avail -= i;
            i = 0;
            if (!ReadFile(m_in.m_handle, m_window + avail, (DWORD)(kWindowSize - avail),
                          &got, nullptr))
                got = 0;
            avail += (int32_t)got;
        } else if (need == kHeaderRead) {
            need = kBaseHeaderSize;
        } else {
            return false;
        }
    }
}

// Makes m_folder the destination folder ending in one backslash, creating
// missing levels from the root outward. Every walk over the text treats a
// lead byte and its trail byte as one character.
bool CLzhExtractor::PrepareFolder(const char* folder) {
    size_t len = strlen(folder);
    if (len >= sizeof m_folder) return Fail(EXTRACT_ERR_CREATE_FOLDER);
    memcpy(m_folder, folder, len + 1);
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

// Reads the header that follows the current member with one positioned
// 512-byte read. No bytes at all (the end of the file) is the end of the
// archive; a failing read or move is a failure, not an end. Sets m_error
// on a failure; the archive stays open for the caller to end.
bool CLzhExtractor::ReadNextHeader() {
    int64_t next = (int64_t)m_headerPos + m_headerSize + m_packedSize;
    if (next > INT32_MAX) {
        m_error = EXTRACT_ERR_BAD_HEADER;
        return false;
    }
    m_headerPos = (int32_t)next;
    DWORD here = SetFilePointer(m_in.m_handle, 0, nullptr, FILE_CURRENT);
    int64_t move = next - (int64_t)here;
    DWORD got = 0;
    if (here == INVALID_SET_FILE_POINTER ||
        (move != 0 && SetFilePointer(m_in.m_handle, (LONG)move, nullptr, FILE_CURRENT) ==
                          INVALID_SET_FILE_POINTER) ||
        !ReadFile(m_in.m_handle, m_window, kHeaderRead, &got, nullptr)) {
        m_systemError = LastSystemError();
        m_error = EXTRACT_ERR_FILE_ACCESS;
        return false;
    }
    // A file that ends right after a member ends the archive (not every
    // writer adds the end mark); one that ends inside the next header was
    // cut short, and success would hide the members it lost.
    if ((got > 0 && got < kBaseHeaderSize && m_window[0] != 0) ||
        !ParseHeader(m_window, (int32_t)got)) {
        m_error = EXTRACT_ERR_BAD_HEADER;
        return false;
    }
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
        if (!MakeOutPath()) return Fail(EXTRACT_ERR_CREATE_FILE);
        if (m_folderMode == FOLDERS_KEPT) MakeFoldersOf(ReverseFindChar(m_outPath, '\\'));
        if (!CreateOutput()) return Fail(EXTRACT_ERR_CREATE_FILE);
    }

    // Cleared only now: ParseHeader used m_crc for the header CRC.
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

// A member header's fields as ParseHeader leaves them, kept while the look
// at the destination reads the headers after it.
struct CLzhExtractor::CHeaderFields {
    int32_t pos, size, method, packedSize, originalSize, time, level, pathLength, longName;
    bool isFolder, noCrc;
    uint16_t crc;
    char name[kTextSize];
    char path[kTextSize];
};

void CLzhExtractor::SaveHeader(CHeaderFields* h) const {
    h->pos = m_headerPos;
    h->size = m_headerSize;
    h->method = m_method;
    h->packedSize = m_packedSize;
    h->originalSize = m_originalSize;
    h->time = m_time;
    h->level = m_level;
    h->pathLength = m_pathLength;
    h->longName = m_longName;
    h->isFolder = m_isFolder;
    h->noCrc = m_noCrc;
    h->crc = m_expectedCrc;
    memcpy(h->name, m_name, sizeof h->name);
    memcpy(h->path, m_path, sizeof h->path);
}

void CLzhExtractor::RestoreHeader(const CHeaderFields& h) {
    m_headerPos = h.pos;
    m_headerSize = h.size;
    m_method = h.method;
    m_packedSize = h.packedSize;
    m_originalSize = h.originalSize;
    m_time = h.time;
    m_level = h.level;
    m_pathLength = h.pathLength;
    m_longName = h.longName;
    m_isFolder = h.isFolder;
    m_noCrc = h.noCrc;
    m_expectedCrc = h.crc;
    memcpy(m_name, h.name, sizeof m_name);
    memcpy(m_path, h.path, sizeof m_path);
}

// Before the first member is written: what the members the run will write
// need of the destination, against what it has, member by member in the
// run's order. Gives the code the failing step would give later, with the
// header fields on the member concerned, for:
// - too little room: the free space for this user (quotas included) is
//   below what the run will hold at its fullest. Each member's temporary
//   file stands beside the members before it, whose files have replaced
//   the old ones of their names (sizes in whole clusters): a member that
//   shrinks a file makes room only for the members after it;
// - a name taken by what cannot be replaced (a folder, a read-only file, a
//   file open elsewhere): an exclusive open of every existing file fails.
// Paths are the members' own (MakeOutPath); a folder entry writes no file
// and is passed over. It reads and opens, and creates and changes nothing
// but m_outPath. A header it cannot read ends the look, and a member
// whose path cannot be made is passed over: the run fails there as
// before. A volume that gives no free space is not judged. EXTRACT_OK:
// the first member again.
int32_t CLzhExtractor::LookAtDestination() {
    CHeaderFields first;
    SaveHeader(&first);
    ULARGE_INTEGER available;
    available.QuadPart = 0;
    const bool judgeSpace = GetDiskFreeSpaceExA(m_folder, &available, nullptr, nullptr) != 0;
    const int64_t space =
        available.QuadPart > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)available.QuadPart;
    int64_t held = 0;  // beyond what the folder held, once the members so far are in place
    for (bool more = true; more; more = m_filter[0] == 0 && ReadNextHeader()) {
        if (m_headerSize <= 0 || (m_runEnd >= 0 && m_headerPos >= m_runEnd)) break;
        // A member without a path that can be made fails at its turn.
        if (m_isFolder || !MakeOutPath()) continue;
        int64_t replaced = 0;
        bool blocked = false;
        uint32_t reason = 0;
        if (PathExists(m_outPath)) {
            HANDLE old = CreateFileA(m_outPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (old == INVALID_HANDLE_VALUE) {
                blocked = true;
                reason = LastSystemError();
            } else {
                // A size beyond 32 bits is not told: it is counted as freeing nothing.
                const DWORD size = SetFilePointer(old, 0, nullptr, FILE_END);
                if (size != INVALID_SET_FILE_POINTER) replaced = Clusters(size);
                CloseHandle(old);
            }
        }
        const int64_t fullest = held + Clusters(m_originalSize > 0 ? m_originalSize : 0);
        if (judgeSpace && fullest > space) {
            m_systemError = DiskFullError();
            return EXTRACT_ERR_FILE_ACCESS;
        }
        if (blocked) {
            m_systemError = reason;
            return EXTRACT_ERR_CREATE_FILE;
        }
        held = fullest - replaced;
    }
    // A header the look could not read is not yet the run's failure.
    RestoreHeader(first);
    m_error = EXTRACT_OK;
    m_systemError = 0;
    return EXTRACT_OK;
}

// m_outPath: the folder, then the member's name, or under FOLDERS_KEPT its
// stored path made safe. False when it does not fit, and for a member of
// data whose stored name ends in no name of its own ("a\", "a\.."): it
// would take its folder's name.
bool CLzhExtractor::MakeOutPath() {
    const size_t folderLength = strlen(m_folder);
    char* relative = m_outPath + folderLength;
    const int32_t room = (int32_t)(sizeof m_outPath - folderLength);
    if (m_folderMode != FOLDERS_KEPT) {
        const size_t nameLength = strlen(m_name);
        if (folderLength + nameLength >= sizeof m_outPath) return false;
        memcpy(relative, m_name, nameLength + 1);
    } else {
        uint32_t dropped = 0;
        if (m_pathLength >= kTextSize || !SafePath(m_path, relative, room, &dropped))
            return false;
        const bool named = strcmp(m_name, "") != 0 && strcmp(m_name, ".") != 0 &&
                           strcmp(m_name, "..") != 0;
        if (!m_isFolder && (!named || relative[0] == 0)) return false;
    }
    memcpy(m_outPath, m_folder, folderLength);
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
        if (!MakeOutPath()) return Fail(EXTRACT_ERR_CREATE_FILE);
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

// Opens m_out on the first free temporary name in the member's folder,
// where taking its own name is a rename. CREATE_NEW never opens what
// exists, so a name in use (a file of the user's, a member's, a leftover)
// is passed over; any other refusal ends the search with the system's
// reason for it.
bool CLzhExtractor::CreateOutput() {
    const size_t folderLength = (size_t)(ReverseFindChar(m_outPath, '\\') + 1);
    static const char kHex[] = "0123456789ABCDEF";
    char name[] = "~0000.tmp";
    if (folderLength + sizeof name > sizeof m_tempPath) return false;
    for (int32_t n = 0; n < kTempNames; ++n) {
        name[3] = kHex[n >> 4];
        name[4] = kHex[n & 15];
        memcpy(m_tempPath, m_outPath, folderLength);
        memcpy(m_tempPath + folderLength, name, sizeof name);
        if (m_out.OpenNew(m_tempPath)) return true;
        const uint32_t reason = LastSystemError();
        if (!PathExists(m_tempPath)) {
            m_systemError = reason;
            return false;
        }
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

CMemberInfo CLzhExtractor::CurrentMember() const {
    CMemberInfo info;
    info.name = m_name;
    info.path = m_path;
    info.pathLength = m_pathLength;
    info.isFolder = m_isFolder;
    info.method = m_method;
    info.level = m_level;
    info.headerPos = m_headerPos;
    info.headerSize = m_headerSize;
    info.packedSize = m_packedSize;
    info.originalSize = m_originalSize;
    info.time = m_time;
    info.hasCrc = !m_noCrc;
    info.crc = m_expectedCrc;
    return info;
}

bool CLzhExtractor::Step(bool* done) {
    *done = false;
    if (!m_in.IsOpen()) return false;  // no run in progress: nothing is touched
    if (m_checking) return StepPayloadCheck(done);

    bool ok = m_compressed ? StepLh5(m_in, m_out, done)
                           : StepStored(m_in, m_out, done);
    if (!ok) return FailMember(m_error);
    return *done ? NextMember(done) : true;
}

bool CLzhExtractor::StepMany(bool* done, int32_t budget) {
    *done = false;
    if (!m_in.IsOpen()) return false;
    if (m_checking) return StepPayloadCheck(done);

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
        (m_runEnd >= 0 && (int64_t)m_headerPos + m_headerSize + m_packedSize >= m_runEnd)) {
        m_in.Close();
        *done = true;
        return true;
    }
    if (!ReadNextHeader()) return Fail(m_error);
    if (m_headerSize <= 0) {
        m_in.Close();
        *done = true;
        return true;
    }
    return OpenMember();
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
    if (m_checking || m_originalSize <= 0) return 0;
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
