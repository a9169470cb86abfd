// The header reader and ParseHeader on arbitrary bytes: they must stay
// inside the bytes they are given, the reader must leave them as they
// were, and a header ParseHeader accepts must describe itself
// consistently.
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CLzhExtractor engine;
    if (size > 0x10000) return 0;
    // An exact-size copy, so that any read past `available` is caught.
    std::vector<uint8_t> header(data, data + size);
    CLzhHeader read;
    const HeaderRead kind = ReadLzhHeader(header.data(), (int32_t)size, &read);
    FUZZ_CHECK(size == 0 || memcmp(header.data(), data, size) == 0);
    FUZZ_CHECK(strnlen(read.name, CLzhHeader::kTextSize) < (size_t)CLzhHeader::kTextSize);
    FUZZ_CHECK(strnlen(read.path, CLzhHeader::kTextSize) < (size_t)CLzhHeader::kTextSize);
    if (kind == HEADER_READ)
        FUZZ_CHECK(read.headerSize >= 22 && read.headerSize <= (int32_t)size &&
                   read.packedSize >= 0 && read.originalSize >= 0);
    const bool ok = engine.ParseHeader(header.data(), (int32_t)size);
    const CLzhHeader m = engine.CurrentMember();
    FUZZ_CHECK(strnlen(m.name, CLzhExtractor::kTextSize) < (size_t)CLzhExtractor::kTextSize);
    if (!ok || m.headerSize == 0) return 0;
    FUZZ_CHECK(m.headerSize >= 22 && m.headerSize <= (int32_t)size);
    FUZZ_CHECK(m.method >= 0 && m.method <= 8);
    FUZZ_CHECK(m.packedSize >= 0 && m.originalSize >= 0);
    // The name is a bare file name: no separator survives.
    for (int i = 0; m.name[i] != 0; i += CharLength(m.name, i)) {
        if (CharLength(m.name, i) != 1) continue;
        FUZZ_CHECK(m.name[i] != '\\' && m.name[i] != '/' && m.name[i] != ':' &&
                   (unsigned char)m.name[i] != 0xFF);
    }
    return 0;
}
