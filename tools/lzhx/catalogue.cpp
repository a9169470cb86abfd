#include "tools/lzhx/catalogue.h"

#include <unistd.h>

namespace {

// The archive read through the platform door, as the engine reads it,
// with the walk's buffer; closed with the object.
class CWalkFile {
public:
    explicit CWalkFile(const char* path)
        : m_handle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)),
          m_buffer(kScanPiece) {}
    ~CWalkFile() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    CWalkFile(const CWalkFile&) = delete;
    CWalkFile& operator=(const CWalkFile&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    // A scan from 0 reads from where the file stands: it is put there.
    bool Scan(int64_t from, int64_t end, ScanRule rule, CLzhHeader* found) {
        if (from > INT32_MAX) return false;
        if (from == 0 && SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN) != 0) return false;
        return ScanForHeader(m_handle, (int32_t)from, end > INT32_MAX ? INT32_MAX : (int32_t)end,
                             rule, m_buffer.data(), found);
    }
    WalkStep Read(int64_t pos, CLzhHeader* header) {
        if (pos > INT32_MAX) return WALK_INVALID;
        return ReadHeaderAt(m_handle, (int32_t)pos, m_buffer.data(), header);
    }

private:
    HANDLE m_handle;
    std::vector<uint8_t> m_buffer;
};

CEntry EntryOf(const CLzhHeader& h) {
    CEntry e;
    e.header = h;
    return e;
}

// The headers that lead from `from` exactly to `to`, one member after
// another, whatever their faults. False when the chain breaks or passes it.
bool ChainTo(CWalkFile& f, const CLzhHeader& from, int64_t to, std::vector<CEntry>* chain) {
    chain->assign(1, EntryOf(from));
    CLzhHeader h = from;
    while (h.Next() < to) {
        if (f.Read(h.Next(), &h) != WALK_HEADER) return false;
        chain->push_back(EntryOf(h));
    }
    return h.Next() == to;
}

// The headers before the archive's first one that belong to it: the first
// chain of headers, from the lowest offset, that leads exactly to it.
void AddPassedOver(CWalkFile& f, int64_t first, CCatalogue* c) {
    CLzhHeader h;
    std::vector<CEntry> chain;
    for (int64_t from = 0; f.Scan(from, first, SCAN_ANY, &h); from = h.headerPos + 1) {
        if (ChainTo(f, h, first, &chain)) {
            c->entries.insert(c->entries.end(), chain.begin(), chain.end());
            return;
        }
    }
}

// Where the walk starts when the installer's scan finds no archive: the
// first header the engine can name a reason not to read (a damaged one
// has none to be trusted). -1 for none.
int64_t StartWithoutArchive(CWalkFile& f) {
    CLzhHeader h;
    for (int64_t from = 0; f.Scan(from, INT32_MAX, SCAN_ANY, &h); from = h.headerPos + 1)
        if (h.fault != HEADER_DAMAGED) return h.headerPos;
    return -1;
}

// What lies at `at`, past 2 GB: nothing lost at the end of the file or at
// an end mark; otherwise the walk ends there, naming the header it finds.
void LookPastLimit(const CHeldPath& archive, int64_t at, int64_t fileSize, CCatalogue* c) {
    c->endPos = at;
    uint8_t header[kHeaderRead];
    const ssize_t got = at < fileSize ? pread(archive.Descriptor(), header, sizeof header, at) : 0;
    if (got <= 0 || header[0] == 0) return;
    c->pastLimit = true;
    c->pastLimitBytes = fileSize - at;
    CLzhHeader h;
    if (ReadLzhHeader(header, (int32_t)got, &h) == HEADER_READ && h.fault == HEADER_SOUND)
        c->pastLimitName = h.pathLength < CLzhHeader::kTextSize ? h.path : h.name;
}

// The end of the archive at `at`: an end mark may have another archive,
// or more of this one, after it.
void EndAt(CWalkFile& f, int64_t at, int64_t fileSize, CCatalogue* c) {
    c->endPos = at;
    CLzhHeader h;
    if (at < fileSize && f.Scan(at + 1, INT32_MAX, SCAN_ARCHIVE, &h))
        c->trailingHeader = h.headerPos;
}

void FailAt(CCatalogue* c, int64_t at, int32_t error) {
    c->endPos = at;
    c->error = error;
    if (error == EXTRACT_ERR_FILE_ACCESS) c->systemError = LastSystemError();
}

// The walk from the header at `at`, each header's member leading to the
// next. An entry's data that the file does not hold ends it; so does,
// quietly, one the engine does not read whose data ends at or past the
// end of the file.
void WalkFrom(CWalkFile& f, const CHeldPath& archive, int64_t at, int64_t fileSize,
              CCatalogue* c) {
    for (CLzhHeader h;;) {
        if (at > INT32_MAX) return LookPastLimit(archive, at, fileSize, c);
        switch (f.Read(at, &h)) {
        case WALK_FAILED: return FailAt(c, at, EXTRACT_ERR_FILE_ACCESS);
        case WALK_INVALID: return FailAt(c, at, EXTRACT_ERR_BAD_HEADER);
        case WALK_END: return EndAt(f, at, fileSize, c);
        case WALK_HEADER: break;
        }
        if (h.fault == HEADER_DAMAGED) return FailAt(c, at, EXTRACT_ERR_BAD_HEADER);
        c->entries.push_back(EntryOf(h));
        at = h.Next();
        if (c->entries.back().Readable() ? at > fileSize : at >= fileSize) {
            c->cutShort = at > fileSize && c->entries.back().Readable();
            c->endPos = at;
            return;
        }
    }
}

}  // namespace

CCatalogue Walk(const CHeldPath& archive) {
    CCatalogue c;
    CWalkFile f(archive.EngineName());
    if (!f.IsOpen()) {
        c.error = EXTRACT_ERR_OPEN_ARCHIVE;
        c.systemError = LastSystemError();
        return c;
    }
    const int64_t fileSize = archive.Size() >= 0 ? archive.Size() : INT64_MAX;
    CLzhHeader first;
    int64_t at = -1;
    if (f.Scan(0, INT32_MAX, SCAN_ARCHIVE, &first)) {
        AddPassedOver(f, first.headerPos, &c);
        at = first.headerPos;
    } else {
        at = StartWithoutArchive(f);
    }
    if (at < 0) {
        c.error = EXTRACT_ERR_NO_ARCHIVE;
        return c;
    }
    WalkFrom(f, archive, at, fileSize, &c);
    return c;
}
