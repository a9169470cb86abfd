/*
 * Places below DEST_DIR for a member: its stored path made safe by the engine, or in flat mode its
 * name alone.
 */
#include "tools/lzhx/job.h"

bool KeptPath(const CEntry& e, std::string* path, uint32_t* dropped) {
    char safe[CLzhExtractor::kTextSize];
    if (e.header.pathLength >= CLzhExtractor::kTextSize ||
        !CLzhExtractor::SafePath(e.header.path, safe, sizeof safe, dropped))
        return false;
    *path = safe;
    return true;
}

std::string Destination(Mode mode, const CEntry& e) {
    if (mode == MODE_FLAT) return e.header.isFolder ? "" : e.header.name;
    std::string path;
    uint32_t dropped = 0;
    // A path that cannot be kept gives "" too, as a passed-over folder does.
    if (!KeptPath(e, &path, &dropped)) return "";
    return path;
}
