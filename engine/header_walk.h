// The walk over an archive's member headers in a file, for every reader
// of headers: the installer's run, the destination look, the payload
// check, and the tools' catalogue on top of it.
//
// One rule says where an archive starts: the first file offset whose
// bytes read as a sound member header (lzh_header.h) of one of the nine
// methods, a folder entry not counted (ScanForHeader with SCAN_ARCHIVE).
// Text that looks like a method id inside an executable stub is no such
// header, and a header damaged or of a kind the engine does not read is
// passed over by it. From there each header is the one at the end of the
// member before it (ReadHeaderAt).
//
// Files are read through the platform door by relative moves and reads
// (offsets are signed 32-bit, as everywhere in the engine); failed reads
// and moves are told apart from the end of the file.
#ifndef ENGINE_HEADER_WALK_H
#define ENGINE_HEADER_WALK_H

#include <cstdint>

#include "engine/lzh_header.h"
#include "platform/platform.h"

// The scan reads pieces of kScanPiece bytes into the caller's buffer; a
// following header takes one read of kHeaderRead bytes.
const int32_t kScanPiece = 0x4000;
const int32_t kHeaderRead = 512;

enum ScanRule : int32_t {
    SCAN_ARCHIVE,  // where an archive starts: a sound header, no folder entry
    SCAN_ANY,      // any member header, whatever its fault: for tools that name
                   // what the first rule passed over
};

// The first offset from `from` up to, not including, `end` at which a
// header of the rule starts, with *found read from there (its headerPos
// set). Each position is tested while kHeaderRead bytes follow it, then,
// at the end of the file, while a base header does. False when there is
// none; a failed read counts as the end of the file. `buffer` holds
// kScanPiece bytes. A scan from 0 reads the file from where it stands (a
// file just opened); a later start is moved to. Leaves the file position
// anywhere.
bool ScanForHeader(HANDLE file, int32_t from, int32_t end, ScanRule rule, uint8_t* buffer,
                   CLzhHeader* found);

enum WalkStep : int32_t {
    WALK_HEADER,   // a member header, sound or not: its fault says
    WALK_END,      // the end of the archive: an end mark, or the end of the file
    WALK_INVALID,  // no member header, or a file that ends inside one
    WALK_FAILED,   // a move or a read failed; LastSystemError says why
};

// The header at `pos`, read into `buffer` (kHeaderRead bytes), with
// header->headerPos set.
WalkStep ReadHeaderAt(HANDLE file, int32_t pos, uint8_t* buffer, CLzhHeader* header);

#endif
