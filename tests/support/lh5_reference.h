// A plain -lh5- decoder to check the engine's against: bit after bit,
// symbol after symbol, byte after byte, with nothing shared with the
// engine. Same rules: zero bits past the packed data, the single-value
// forms, complete codes only, one code for a block whose size field is 0,
// a final match cut at the member's size, nothing decoded for size 0.
#ifndef TESTS_SUPPORT_LH5_REFERENCE_H
#define TESTS_SUPPORT_LH5_REFERENCE_H

#include "tests/support/lzh_builder.h"

namespace lzhtest {

struct ReferenceResult {
    bool ok;       // false: the data is corrupt (a table the engine refuses)
    Bytes output;  // what was produced before the end or the fault
};

ReferenceResult DecodeLh5Plainly(const Bytes& packed, size_t size);

}  // namespace lzhtest

#endif
