/*
 * Implements the helpers the fuzz targets share: a scratch folder made once per process, an
 * archive file written into it, a one-member -lh5- archive built with the test builder, and a
 * checked extraction run. Each setup failure and each broken promise reported by CheckedRun goes
 * through Violation, which prints the message and aborts, so the fuzzer records the current input
 * as a finding.
 */
#include "tests/fuzz/fuzz_support.h"

#include "tests/support/checked_run.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace fuzz {

void Violation(const char* what) {
    fprintf(stderr, "engine promise broken: %s\n", what);
    abort();
}

// The targets run over the in-memory files of their platform layer.
const std::string& ScratchDir() {
    // The lambda runs once, on the first call; later calls return the same path without making the
    // folder again.
    static std::string dir = [] {
        const std::string path = "/lzhfuzz";
        if (!MakeFolder(path.c_str())) Violation("cannot make the scratch folder");
        return path;
    }();
    return dir;
}

std::string WriteArchive(const uint8_t* data, size_t size) {
    const std::string path = ScratchDir() + "/archive.exe";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, data, (DWORD)size, &written, nullptr) || written != size)
        Violation("cannot write the archive");
    CloseHandle(file);
    return path;
}

lzhtest::Bytes Lh5Archive(lzhtest::Bytes packed, int64_t originalSize, uint16_t crc) {
    lzhtest::Member m;
    m.name = "f.bin";
    m.method = "-lh5-";
    m.data = std::move(packed);
    m.originalSize = originalSize;
    m.crc = crc;
    return lzhtest::Archive({m}, 2);
}

void RunOrAbort(CLzhExtractor& engine, const std::string& archive, size_t fileSize,
                int64_t maxOutput) {
    lzhtest::RunReport report =
        lzhtest::CheckedRun(engine, archive, ScratchDir() + "/out", fileSize, maxOutput);
    if (!report.broken.empty()) Violation(report.broken.c_str());
}

}  // namespace fuzz
