// The catalogue of an archive: every member header from the first on, in
// order, as far as lzhx can know them, and how the walk over them ended.
//
// The engine's own walk stops at the first header it does not read, and
// its scan starts the archive after such headers. This walk goes on past
// a header that is sound but for one fault the engine names
// (FindUnsupportedHeader: a method or header level it does not read, a
// name longer than it holds, a size of 2 GB or more), so that no member
// is passed over without a word. It ends at the end of the archive, at an
// invalid header, at a failed read, at a member whose data the file does
// not hold, or where the next header lies past 2 GB, which the engine's
// signed 32-bit offsets do not reach; what lies there is looked at with a
// 64-bit read of the tool's own, only to name it.
#ifndef TOOLS_LZHX_CATALOGUE_H
#define TOOLS_LZHX_CATALOGUE_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/lzh_extractor.h"
#include "tools/lzhx/held_path.h"

// One member header.
struct CEntry {
    int32_t headerPos;
    int64_t next;     // where the header after it starts
    bool readable;    // the engine reads the header: `info`, else `unsupported`
    CMemberInfo info;              // its name and path pointers are cleared
    std::string name;              // code page 932, without the path
    std::string path;              // as stored, when info.pathLength < kTextSize
    CUnsupportedHeader unsupported;

    // The engine extracts no member whose data ends past 2 GB.
    bool PastLimit() const { return next > INT32_MAX; }
};

struct CCatalogue {
    std::vector<CEntry> entries;
    // How the walk ended: EXTRACT_OK at the end of the archive;
    // EXTRACT_ERR_NO_ARCHIVE when there was none; EXTRACT_ERR_BAD_HEADER at
    // an invalid header at endPos; EXTRACT_ERR_FILE_ACCESS or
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
};

// The engine's folder mode decides whether folder entries are read.
CCatalogue Walk(CLzhExtractor& engine, const CHeldPath& archive);

#endif
