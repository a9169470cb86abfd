#include "engine/header_walk.h"

#include <cstring>

#include "engine/lzh_format.h"

namespace {

bool Accepts(ScanRule rule, HeaderRead read, const CLzhHeader& h) {
    if (read != HEADER_READ) return false;
    return rule == SCAN_ANY || (h.fault == HEADER_SOUND && !h.isFolder);
}

// Positions the file at `pos` by a move relative to where it is, made only
// when the two differ.
bool MoveTo(HANDLE file, int32_t pos) {
    const DWORD here = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (here == INVALID_SET_FILE_POINTER) return false;
    const int64_t move = (int64_t)pos - (int64_t)here;
    return move == 0 ||
           SetFilePointer(file, (LONG)move, nullptr, FILE_CURRENT) != INVALID_SET_FILE_POINTER;
}

int32_t ReadSome(HANDLE file, uint8_t* to, int32_t count) {
    DWORD got = 0;
    if (!ReadFile(file, to, (DWORD)count, &got, nullptr)) return 0;
    return (int32_t)got;
}

}  // namespace

// The buffer holds `avail` bytes from file offset `base`; a position i is
// tested while `need` bytes from it are there: kHeaderRead while the file
// goes on, then the last bytes of the file down to a base header. A refill
// keeps the bytes not yet tested.
bool ScanForHeader(HANDLE file, int32_t from, int32_t end, ScanRule rule, uint8_t* buffer,
                   CLzhHeader* found) {
    if (from < 0 || from >= end || (from > 0 && !MoveTo(file, from))) return false;
    int32_t base = from;
    int32_t avail = ReadSome(file, buffer, kScanPiece);
    int32_t need = kHeaderRead;
    for (int32_t i = 0;;) {
        for (; need + i <= avail; ++i) {
            if ((int64_t)base + i >= end) return false;
            if (lzh::LooksLikeHeader(buffer + i) &&
                Accepts(rule, ReadLzhHeader(buffer + i, avail - i, found), *found)) {
                found->headerPos = base + i;
                return true;
            }
        }
        if (avail == kScanPiece) {
            // File offsets are signed 32-bit: the scan ends before 2 GB.
            if ((int64_t)base + i > INT32_MAX - kScanPiece) return false;
            base += i;
            memmove(buffer, buffer + i, (size_t)(avail - i));
            avail -= i;
            i = 0;
            avail += ReadSome(file, buffer + avail, kScanPiece - avail);
        } else if (need == kHeaderRead) {
            need = lzh::kBaseHeaderSize;
        } else {
            return false;
        }
    }
}

// No bytes at all (the end of the file) is the end of the archive: not
// every writer adds the end mark. A file that ends inside the next header
// was cut short, and taking it for the end would hide the members it lost.
WalkStep ReadHeaderAt(HANDLE file, int32_t pos, uint8_t* buffer, CLzhHeader* header) {
    DWORD got = 0;
    if (!MoveTo(file, pos) || !ReadFile(file, buffer, (DWORD)kHeaderRead, &got, nullptr))
        return WALK_FAILED;
    const int32_t n = (int32_t)got;
    const HeaderRead read = ReadLzhHeader(buffer, n, header);
    header->headerPos = pos;
    if (n > 0 && n < lzh::kBaseHeaderSize && buffer[0] != 0) return WALK_INVALID;
    if (read == HEADER_END) return WALK_END;
    return read == HEADER_READ ? WALK_HEADER : WALK_INVALID;
}
