// Shared by the fuzz targets: a scratch folder per process, and a checked
// whole run that turns any broken promise into a finding.
#ifndef TESTS_FUZZ_FUZZ_SUPPORT_H
#define TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/lzh_extractor.h"
#include "tests/support/lzh_builder.h"

namespace fuzz {

// Aborts the process (a finding) with the message.
[[noreturn]] void Violation(const char* what);
#define FUZZ_CHECK(cond) \
    do { if (!(cond)) ::fuzz::Violation(#cond); } while (0)

// A fresh folder for this process, made once.
const std::string& ScratchDir();

// Writes the bytes as the scratch archive file; returns its path.
std::string WriteArchive(const uint8_t* data, size_t size);

// A level-2 archive of one -lh5- member, f.bin, with this packed stream,
// original size and data CRC.
lzhtest::Bytes Lh5Archive(lzhtest::Bytes packed, int64_t originalSize, uint16_t crc);

// lzhtest::CheckedRun (tests/support/checked_run.h) into the scratch
// output folder; a broken promise aborts the process as a finding. The
// output cap keeps executions fast.
void RunOrAbort(CLzhExtractor& engine, const std::string& archive, size_t fileSize,
                int64_t maxOutput = 64 << 10);

}  // namespace fuzz

#endif
