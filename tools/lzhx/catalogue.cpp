#include "tools/lzhx/catalogue.h"

#include <unistd.h>

namespace {

CEntry Readable(const CMemberInfo& m) {
    CEntry e;
    e.headerPos = m.headerPos;
    e.next = (int64_t)m.headerPos + m.headerSize + m.packedSize;
    e.readable = true;
    e.info = m;
    e.name = m.name;
    e.path = m.path;
    e.info.name = nullptr;
    e.info.path = nullptr;
    e.unsupported = CUnsupportedHeader();
    return e;
}

CEntry Unreadable(const CUnsupportedHeader& h) {
    CEntry e;
    e.headerPos = h.headerPos;
    e.next = (int64_t)h.headerPos + h.headerSize + h.packedSize;
    e.readable = false;
    e.info = CMemberInfo();
    e.name = h.name;
    e.unsupported = h;
    return e;
}

// The headers before the first one the engine reads, which its scan
// passed over: unsupported headers chained one member after another up to
// that first header. None when no such chain reaches it (bytes before an
// archive may look like a header).
void AddPassedOver(CLzhExtractor& engine, const char* path, int32_t first, CCatalogue* c) {
    std::vector<CEntry> chain;
    CUnsupportedHeader h;
    if (!engine.FindUnsupportedHeader(path, 0, first, &h)) return;
    for (;;) {
        chain.push_back(Unreadable(h));
        const int64_t next = chain.back().next;
        if (next == first) break;
        if (next > first || !engine.FindUnsupportedHeader(path, (int32_t)next,
                                                          (int32_t)next + 1, &h))
            return;
    }
    c->entries.insert(c->entries.end(), chain.begin(), chain.end());
}

// What lies at `at`, past 2 GB: nothing lost at the end of the file or at
// an end mark; otherwise the walk ends there, naming the header it finds.
void LookPastLimit(CLzhExtractor& engine, const CHeldPath& archive, int64_t at,
                   int64_t fileSize, CCatalogue* c) {
    c->endPos = at;
    uint8_t header[CLzhExtractor::kHeaderRead];
    const ssize_t got = at < fileSize ? pread(archive.Descriptor(), header, sizeof header, at) : 0;
    if (got <= 0 || header[0] == 0) return;
    c->pastLimit = true;
    c->pastLimitBytes = fileSize - at;
    if (engine.ParseHeader(header, (int32_t)got) && engine.CurrentMember().headerSize > 0)
        c->pastLimitName = engine.CurrentMember().pathLength < CLzhExtractor::kTextSize
                               ? engine.CurrentMember().path
                               : engine.CurrentName();
}

void EndAt(CCatalogue* c, int64_t at, const CLzhExtractor& engine) {
    c->endPos = at;
    c->error = engine.m_error;
    c->systemError = engine.SystemError();
}

// Where the walk starts: the first header the engine reads, after the
// unsupported ones its scan passed over, or else the first unsupported
// header. -1 when the walk ends before it, `c` saying how.
int64_t Start(CLzhExtractor& engine, const char* path, CCatalogue* c) {
    if (engine.OpenArchive(path)) {
        const int64_t at = engine.CurrentMember().headerPos;
        engine.Abort();
        AddPassedOver(engine, path, (int32_t)at, c);
        return at;
    }
    if (engine.m_error != EXTRACT_ERR_NO_ARCHIVE) {
        EndAt(c, 0, engine);
        return -1;
    }
    CUnsupportedHeader h;
    if (!engine.FindUnsupportedHeader(path, 0, INT32_MAX, &h)) {
        c->error = EXTRACT_ERR_NO_ARCHIVE;
        return -1;
    }
    return h.headerPos;
}

// The headers the engine reads on from the one it opened at *at, to the
// end or a header it refuses, *at following each. False when the walk
// ends here, `c` saying how.
bool ReadOn(CLzhExtractor& engine, int64_t* at, int64_t fileSize, CCatalogue* c) {
    for (;;) {
        const CMemberInfo m = engine.CurrentMember();
        if (m.headerSize <= 0) {
            engine.Abort();
            c->endPos = *at;
            return false;
        }
        c->entries.push_back(Readable(m));
        *at = c->entries.back().next;
        if (*at > fileSize) {
            engine.Abort();
            c->cutShort = true;
            c->endPos = *at;
            return false;
        }
        if (*at > INT32_MAX) break;
        if (!engine.ReadNextHeader()) {
            if (engine.m_error != EXTRACT_ERR_BAD_HEADER) {
                EndAt(c, *at, engine);
                engine.Abort();
                return false;
            }
            break;
        }
    }
    engine.Abort();
    return true;
}

}  // namespace

// The engine walks while it reads the headers; where it stops, the header
// is looked at for a fault FindUnsupportedHeader names, and the walk goes
// on after it with the engine again.
CCatalogue Walk(CLzhExtractor& engine, const CHeldPath& archive) {
    CCatalogue c;
    const char* path = archive.EngineName();
    const int64_t fileSize = archive.Size() >= 0 ? archive.Size() : INT64_MAX;
    int64_t at = Start(engine, path, &c);
    if (at < 0) return c;
    // Every header before `at` is in c.entries; each pass moves `at` on.
    for (;;) {
        if (at > INT32_MAX) {
            LookPastLimit(engine, archive, at, fileSize, &c);
            return c;
        }
        if (engine.OpenArchiveAt(path, (int32_t)at)) {
            if (!ReadOn(engine, &at, fileSize, &c)) return c;
            continue;
        }
        CUnsupportedHeader h;
        if (engine.m_error != EXTRACT_ERR_BAD_HEADER ||
            !engine.FindUnsupportedHeader(path, (int32_t)at, (int32_t)at + 1, &h)) {
            EndAt(&c, at, engine);
            return c;
        }
        c.entries.push_back(Unreadable(h));
        at = c.entries.back().next;
        if (at >= fileSize) {
            c.endPos = at;
            return c;
        }
    }
}
