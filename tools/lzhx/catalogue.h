// The catalogue of an archive: every member header from the first on, in
// order, as far as lzhx can know them, and how the walk over them ended.
//
// It is the engine's walk (engine/header_walk.h) with what a tool needs on
// top. The archive starts where the installer's scan finds it; headers
// before that point that lead exactly to it, one member after another,
// belong to it too and are named: a damaged first header, folder entries,
// members of a method or header level the engine does not read. Text
// that only looks like a header (inside an executable stub) is not named.
// From there the walk goes on past a header the engine does not read
// (its fault says why) and ends at the end of the archive, at an invalid
// or damaged header, at a failed read, at a member whose data the file
// does not hold, or where the next header lies past 2 GB, which the
// engine's signed 32-bit offsets do not reach; what lies there is looked
// at with a 64-bit read of the tool's own, only to name it. A member
// header after the archive's end mark is named too.
#ifndef TOOLS_LZHX_CATALOGUE_H
#define TOOLS_LZHX_CATALOGUE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/lzh_extractor.h"
#include "tools/lzhx/held_path.h"

// One member header.
struct CEntry {
    CLzhHeader header;

    // A Unix symbolic link, stored as a folder entry named "name|target"
    // (the target may hold separators): no folder to make.
    bool IsLink() const {
        const char* stored = header.pathLength < CLzhHeader::kTextSize ? header.path : header.name;
        return header.isFolder && strchr(stored, '|') != nullptr;
    }
    // The engine runs it.
    bool Readable() const { return header.fault == HEADER_SOUND; }
    int64_t Pos() const { return header.headerPos; }
    // The engine extracts no member whose data ends past 2 GB.
    bool PastLimit() const { return header.Next() > INT32_MAX; }
};

struct CCatalogue {
    std::vector<CEntry> entries;
    // How the walk ended: EXTRACT_OK at the end of the archive;
    // EXTRACT_ERR_NO_ARCHIVE when there was none; EXTRACT_ERR_BAD_HEADER at
    // an invalid or damaged header at endPos; EXTRACT_ERR_FILE_ACCESS or
    // EXTRACT_ERR_OPEN_ARCHIVE with the system's reason.
    int32_t error = EXTRACT_OK;
    uint32_t systemError = 0;
    int64_t endPos = 0;
    // The last member's data goes on past the end of the file.
    bool cutShort = false;
    // The walk stopped at endPos, past 2 GB, where the file goes on for
    // pastLimitBytes more: a header named pastLimitName when it is one.
    bool pastLimit = false;
    int64_t pastLimitBytes = 0;
    std::string pastLimitName;
    // A member header after the end mark at endPos, or -1.
    int64_t trailingHeader = -1;
};

CCatalogue Walk(const CHeldPath& archive);

#endif
