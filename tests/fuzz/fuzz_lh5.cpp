// The -lh5- decoder on arbitrary block streams behind a valid level-2
// header. Input: 2 bytes of data CRC, 2 bytes of original size (taken
// modulo 20000: past the 16 KB window, yet quick when damaged data leaves
// only zero bits, whose blocks of one code rebuild the tables every step),
// then the packed data.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CLzhExtractor engine;
    if (size < 4 || size > (1 << 20)) return 0;
    const lzhtest::Bytes file = fuzz::Lh5Archive(lzhtest::Bytes(data + 4, data + size),
                                                 (data[2] | data[3] << 8) % 20000,
                                                 (uint16_t)(data[0] | data[1] << 8));
    fuzz::RunOrAbort(engine, fuzz::WriteArchive(file.data(), file.size()), file.size());
    return 0;
}
