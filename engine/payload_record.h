// What the installer's build records of the archive the installer carries,
// and the check of that archive against it before anything is written.
//
// The archive is resource "ARCHIVES" 301 of the executable; the record is
// resource RCDATA 302, 12 bytes, little-endian:
//   0  "LZR1"  the record's form
//   4  u32     the archive's length: the size of resource 301
//   8  u32     CRC-32 (crc32.h) of those bytes
// Both are found through the PE file's resource table, as the system's
// resource functions find them, but read from the file, so that the same
// code serves the installer and the tools on any system. Where the archive
// starts is the file offset of resource 301's data: the linker's placement.
// The build writes the record before linking (resources/
// make_archive_record.py), so neither the reproducible link nor signing
// (which only appends to the file and fills two header fields) moves it.
#ifndef ENGINE_PAYLOAD_RECORD_H
#define ENGINE_PAYLOAD_RECORD_H

#include <cstdint>

#include "platform/platform.h"

struct CPayloadRecord {
    int32_t start;   // file offset of the archive's first byte
    int32_t length;  // bytes of the archive
    uint32_t crc;    // CRC-32 of them
};

enum PayloadRecordLookup {
    PAYLOAD_RECORD_FOUND,
    PAYLOAD_RECORD_NONE,     // no executable with a record: a plain archive or
                             // another program
    PAYLOAD_RECORD_DAMAGED,  // a record that cannot be read, or that does not
                             // describe resource 301
};

// Reads the record through `file`, leaving the file position anywhere
// (every reader of the engine positions by relative moves). Resource 301
// must lie below 2 GB, as every offset of the engine does.
PayloadRecordLookup ReadPayloadRecord(HANDLE file, CPayloadRecord* record);
// The same for a file named by its path, for tools.
PayloadRecordLookup ReadPayloadRecord(const char* path, CPayloadRecord* record);

// The archive's bytes read and folded into their CRC-32 a piece per Step,
// so that the installer's window keeps answering over a large payload.
class CPayloadCheck {
public:
    enum Result { CHECK_MORE, CHECK_MATCH, CHECK_MISMATCH, CHECK_CUT, CHECK_READ_FAILED };

    CPayloadCheck() : m_next(0), m_end(0), m_crc(0), m_expected(0) {}

    // Positions `file` at the archive's start; false when it cannot be.
    bool Start(HANDLE file, const CPayloadRecord& record);
    // Reads the next piece of at most `size` bytes into `buffer`; MORE while
    // bytes remain, then MATCH or MISMATCH. CUT: the file ends inside the
    // archive.
    Result Step(HANDLE file, uint8_t* buffer, int32_t size);

private:
    int32_t m_next;  // file offset of the next byte to read
    int32_t m_end;   // one past the archive's last byte
    uint32_t m_crc;
    uint32_t m_expected;
};

#endif
