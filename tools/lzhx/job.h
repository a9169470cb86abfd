// What an lzhx command works on: the archive held open, its catalogue,
// the members MEMBER chose, and the first failure's status, which becomes
// the command's exit status.
#ifndef TOOLS_LZHX_JOB_H
#define TOOLS_LZHX_JOB_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/lzh_extractor.h"
#include "tools/lzhx/catalogue.h"
#include "tools/lzhx/held_path.h"

// How a command treats the members it runs.
enum Mode {
    MODE_KEPT,  // x: below DEST_DIR by their paths, folder entries made
    MODE_FLAT,  // e: in DEST_DIR by their names, folder entries passed over
    MODE_TEST,  // t: decoded and checked, nothing written
    MODE_LIST,  // l: only the headers read
};

struct Job {
    Mode mode;
    const char* archive = nullptr;  // as given on the command line
    const char* folder = nullptr;   // x, e: DEST_DIR as given
    const char* filter = nullptr;   // MEMBER as given, if any
    CHeldPath held;                 // the archive
    CHeldPath dest;                 // x, e: DEST_DIR, once made
    CCatalogue catalogue;
    std::vector<bool> selected;     // by MEMBER; every entry without one
    // x, e: each place below DEST_DIR a member's file took in this run, and
    // the entry that wrote it.
    std::map<std::string, size_t> written;
    int status = 0;
};

// Member names are code page 932, held by the engine in 259 bytes.
const int32_t kNameBytes = CLzhExtractor::kTextSize - 1;

// Where x writes a member below DEST_DIR: its stored path made safe, with
// what was dropped from it. False when that does not fit the engine's texts.
bool KeptPath(const CEntry& e, std::string* path, uint32_t* dropped);

// The file or folder a member becomes below DEST_DIR, in code page 932
// ("" for none: a folder entry that e passes over).
std::string Destination(Mode mode, const CEntry& e);

#endif
