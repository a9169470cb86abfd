// The engine's -lh5- decoder against the plain one of the test support
// code, on arbitrary block streams: the same output bytes and the same
// verdict, always, whether the engine is driven by Step, by StepMany or by
// the two in turns. Input: 2 bytes of original size (modulo 24000, past the
// 8 KB history) and a byte that, as 0xA5, adds 80000 to it (past a flush of
// the window's 64 KB), then the packed data. Where the plain
// decoder succeeds, the member carries the CRC of its output, so the
// engine must succeed with those bytes; where it finds the data corrupt,
// the engine must say so.
#include <climits>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/support/lh5_reference.h"

namespace {

// The file a run left, read back through the platform layer.
lzhtest::Bytes ReadOutput(const std::string& path) {
    lzhtest::Bytes bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    uint8_t chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    CloseHandle(file);
    RemoveFile(path.c_str());
    return bytes;
}

// How a run is driven: Step alone, StepMany with no limit but the
// window's, or both in turns with budgets from a generator seeded by the
// input (so that a finding replays).
enum Driving { STEPS, BATCHES, TURNS };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CLzhExtractor engine;
    if (size < 3 || size > (1 << 16)) return 0;
    const lzhtest::Bytes packed(data + 3, data + size);
    const int64_t original = (data[0] | data[1] << 8) % 24000 + (data[2] == 0xA5 ? 80000 : 0);
    const lzhtest::ReferenceResult plain = lzhtest::DecodeLh5Plainly(packed, (size_t)original);
    const uint16_t crc = plain.ok ? lzhtest::Crc16(plain.output) : lzhtest::Crc16(plain.output) ^ 1;
    const lzhtest::Bytes file = fuzz::Lh5Archive(packed, original, crc);
    const std::string archive = fuzz::WriteArchive(file.data(), file.size());

    const std::string out = fuzz::ScratchDir() + "/diff";
    for (Driving driving : {STEPS, BATCHES, TURNS}) {
        uint32_t seed = lzhtest::Crc16(data, size) | 1;
        bool ok = engine.Begin(archive.c_str(), out.c_str(), nullptr);
        bool done = false;
        while (ok && !done) {
            seed = seed * 1103515245u + 12345u;
            if (driving == STEPS || (driving == TURNS && (seed >> 16) % 3 == 0))
                ok = engine.Step(&done);
            else
                ok = engine.StepMany(&done, driving == BATCHES ? INT32_MAX
                                                               : (int32_t)(1 + (seed >> 8) % 3000));
        }
        const lzhtest::Bytes output = ReadOutput(out + "/f.bin");
        if (plain.ok) {
            FUZZ_CHECK(ok && engine.m_error == EXTRACT_OK);
            FUZZ_CHECK(output == plain.output);
        } else {
            FUZZ_CHECK(!ok && engine.m_error == EXTRACT_ERR_BAD_DATA);
            FUZZ_CHECK(output.empty());
        }
    }
    return 0;
}
