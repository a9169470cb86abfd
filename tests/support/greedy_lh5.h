// A small -lh5- encoder for tests and benchmarks: greedy matches found
// through a hash of the last three bytes, fixed code lengths (literals and
// most lengths 9 bits, distances 3-4 bits), blocks of a chosen number of
// codes. Far from the best compression, but every stream it writes uses
// real block headers, code-length codes, matches and window wrap-arounds.
#ifndef TESTS_SUPPORT_GREEDY_LH5_H
#define TESTS_SUPPORT_GREEDY_LH5_H

#include "tests/support/lh5_blocks.h"
#include "tests/support/lzh_builder.h"

namespace lzhtest {

Bytes GreedyLh5(const Bytes& data, int codesPerBlock = 16000);

// An -lh5- member named `name` that holds `plain`, packed by GreedyLh5;
// blocks of 3000 codes give the members of tests several blocks each.
Member Packed(const std::string& name, const Bytes& plain, int codesPerBlock = 3000);

// Data that compresses somewhat: text-like words with repeats, and runs.
Bytes SampleText(size_t size, uint32_t seed);

}  // namespace lzhtest

#endif
