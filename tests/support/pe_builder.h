// Minimal PE32 images for tests of an installer's record of its archive:
// a section of program bytes, then a resource section holding the archive
// as resource "ARCHIVES" 301 and the record as RCDATA 302, with the
// resource tree a resource compiler writes (type, id, language; named
// types first).
#ifndef TESTS_SUPPORT_PE_BUILDER_H
#define TESTS_SUPPORT_PE_BUILDER_H

#include <cstdint>
#include <utility>

#include "tests/support/lzh_builder.h"

namespace lzhtest {

// CRC-32 bit by bit, as zlib defines it.
uint32_t Crc32(const Bytes& data);

// The record the build writes of an archive: "LZR1", its length, its CRC-32.
Bytes PayloadRecordOf(const Bytes& archive);

struct PeImage {
    PeImage(Bytes programBytes, Bytes archiveBytes)
        : program(std::move(programBytes)), archive(std::move(archiveBytes)) {}

    Bytes program;       // the first section, before the resources
    Bytes archive;       // resource "ARCHIVES" 301
    bool withRecord = true;
    Bytes record;        // RCDATA 302; empty: PayloadRecordOf(archive)
    bool recordFirst = false;  // its data before the archive's in the file
};

// Where the resources' data lie in the file.
struct PeLayout {
    size_t archiveAt = 0;
    size_t recordAt = 0;
    size_t resourceTableAt = 0;
};

Bytes BuildPe(const PeImage& image, PeLayout* layout = nullptr);

}  // namespace lzhtest

#endif
