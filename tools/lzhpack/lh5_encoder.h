// The -lh5- encoder: LZ77 over an 8 KB dictionary (distances 1..8192,
// lengths 3..256), parsed into tokens that the block coder writes in
// exactly the block format the engine's decoder reads. One parse per
// level, each over its own match finder (match_finders.h):
//   1  lazy matching: the longest match at a position waits one byte, to
//      see whether a literal and the match after it cost less;
//   2  a cost-based parse: the cheapest tokens, under the prices of the
//      part before, among every length's nearest match;
//   3  the same over binary trees, then the blocks planned where the
//      statistics change, each parsed again with its own prices while that
//      makes it smaller (the iterated parse).
// Where a run of tokens is cut into blocks is the encoder's choice too:
// halves where they cost less at levels 1 and 2, the planned cuts at 3.
// Level 3 keeps, chunk by chunk, the smaller of its own bits and level 2's
// (with level 2's figures): its parse can settle on worse prices than the
// default's, and it is never to give a larger archive.
//
// Long runs of one byte (zero-filled sections, preallocated files) skip
// the parse at every level: one match of 256 bytes at distance 1 after
// another is the cheapest coding there is, in blocks of their own that
// cost only their header. The data between them is parsed as usual, with
// the prices carried across the run, so that a run costs little more than
// reading it.
//
// A member can be encoded in chunks: each chunk is parsed on its own, with
// the 8 KB before it as dictionary, and the chunks' bits joined in order
// form the member's stream. The bytes depend only on the data, the options
// and where the chunks start, never on which thread parsed what.
//
// Options out of range are thrown as std::invalid_argument, as lzhpack
// throws every failure (see main.cpp); otherwise only memory can fail.
#ifndef TOOLS_LZHPACK_LH5_ENCODER_H
#define TOOLS_LZHPACK_LH5_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/lzhpack/block_encoder.h"
#include "tools/lzhpack/match_finders.h"

namespace lzhpack {

// What the encoder does; LevelOptions gives each level's figures (the
// defaults here are level 2's).
struct CEncoderOptions {
    int level = 2;               // 1 lazy matching, 2 cost-based parse,
                                 // 3 the parse repeated and blocks planned
    int32_t maxChain = 12;       // candidates tried per search (chain or tree;
                                 // level 2: on the 4-byte chain, twice as many
                                 // on the 8-byte one)
    int32_t niceLength = 40;     // a match this long is taken at once
    int32_t lazyLimit = 8;       // level 1: no look-ahead past a match this long
    int32_t blockSize = 65536;   // level 1: codes per block (at most 65535);
                                 // else input bytes parsed at a time
    int32_t splitDepth = 3;      // levels 1, 2: halvings tried per parsed range
    int32_t passes = 1;          // level 3: parses per block after the first
    int32_t minSplit = 4096;     // level 3: blocks may end every this many bytes
    int32_t planReach = 16;      // level 3: and span at most this many such steps
};

CEncoderOptions LevelOptions(int level);

class CLh5Encoder {
public:
    static const int32_t kFineSteps = 8;  // level 3: a cut may move by minSplit / 8
    // Levels 2 and 3 parse at most this many bytes at a time: their costs,
    // at most 30 bits a byte in 1/16 bits, then stay below 2^32.
    static const int32_t kMaxParseBytes = 1 << 20;
    // A run of one byte this long is coded on its own (see above): shorter
    // ones are not worth the block they end.
    static const int32_t kLongRun = 16384;

    explicit CLh5Encoder(const CEncoderOptions& options = CEncoderOptions());
    // The packed stream of a whole member (its positions are 32-bit), as
    // one chunk. Empty data gives no bytes.
    std::vector<uint8_t> Encode(const uint8_t* data, size_t size);
    // Appends the blocks of data[start, end) to out, with the bytes from
    // start - 8192 (or 0) on as dictionary. data must hold end bytes.
    void EncodeChunk(const uint8_t* data, int32_t start, int32_t end, CBitWriter& out);

private:
    struct CLazyCosts;  // what the lazy parse judges by
    // Bytes [start, end) of a run that distance-1 matches code: every byte
    // there equals the one before start.
    struct CRun {
        int32_t start;
        int32_t end;
    };

    // The chunk's pieces: the long runs, each in a block of its own, and
    // the parsed data between them.
    void EncodePieces(const uint8_t* data, int32_t start, int32_t end, CBitWriter& out);
    // The first long run in data[from, end), whole 256-byte matches of it;
    // {end, end} if there is none.
    static CRun NextRun(const uint8_t* data, int32_t from, int32_t end);
    void WriteRun(CRun run, CBitWriter& out);
    // Level 3: places where a block may end, the first token boundary at
    // or after every kFineSteps-th of minSplit bytes, with the symbol
    // counts of the tokens before each, so that any block's counts are a
    // difference of two.
    struct CCutPlaces {
        std::vector<int32_t> at;
        std::vector<CBlockCounts> before;
    };

    // Level 1.
    void ParseLazy(const uint8_t* data, int32_t start, int32_t end, CLazyCosts& costs,
                   CBitWriter& out);
    CMatch SearchLazy(const uint8_t* data, int32_t pos, int32_t end, int32_t pendingLength,
                      const CLazyCosts& costs);
    void EmitLazy(CToken token, CLazyCosts& costs, CBitWriter& out);
    void WriteLazy(CLazyCosts& costs, CBitWriter& out);

    // Levels 2 and 3. prices: those of the part before; fresh when there
    // was none, and the first range is then parsed twice.
    void ParseOptimal(const uint8_t* data, int32_t start, int32_t end, CPrices& prices,
                      bool fresh, CBitWriter& out);
    void EnterDictionary(const uint8_t* data, int32_t start, int32_t end);
    // Every position's match candidates, into m_matches.
    void FindMatches(int32_t start, int32_t end);
    // Cheapest tokens for data[start, end) under prices, into tokens.
    void ChooseTokens(const uint8_t* data, int32_t start, int32_t end,
                      const CPrices& prices, std::vector<CToken>& tokens);
    void FindCheapest(const uint8_t* bytes, int32_t n, const int32_t* first,
                      const CPrices& prices);
    void TraceTokens(const uint8_t* bytes, int32_t n, std::vector<CToken>& tokens) const;

    // Level 3.
    void WriteRefined(const uint8_t* data, int32_t from, int32_t to, CPrices& prices,
                      CBitWriter& out);
    // Tokens of data[start, end) parsed again with the prices of the last
    // parse while that makes the block smaller; returns the block's bits.
    size_t Refine(const uint8_t* data, int32_t start, int32_t end, CPrices& prices,
                  std::vector<CToken>& tokens);
    // Where the blocks of data[start, end) should end, judged by the
    // counts of its tokens (parsed as one block).
    std::vector<int32_t> PlanBlocks(int32_t start, int32_t end,
                                    const std::vector<CToken>& tokens);
    void FindPlaces(int32_t start, int32_t end, const std::vector<CToken>& tokens);
    std::vector<int32_t> CoarseCuts();
    void MoveCuts(std::vector<int32_t>& cuts);
    size_t BitsBetween(int32_t a, int32_t b);

    // Levels 1 and 2: where the blocks of tokens[from, to) should end (token
    // indexes): one block, or halves where two cost less, each of them
    // judged the same way down to depth. Returns their bits, and the
    // range's symbol counts in counts.
    size_t PlanHalves(const CToken* tokens, int32_t from, int32_t to, int32_t depth,
                      std::vector<int32_t>& ends, CBlockCounts& counts);
    // Writes tokens in the blocks PlanHalves gives; returns where the last
    // block starts.
    int32_t WritePlanned(const CToken* tokens, int32_t count, CBitWriter& out);

    CEncoderOptions m_options;
    // Level 3: the default level's encoder, and the bits of each chunk
    // both ways before the smaller is kept.
    std::unique_ptr<CLh5Encoder> m_default;
    CBitWriter m_own;
    CBitWriter m_defaultBits;
    CMatchFinder m_finder;
    CChainMatchFinder m_chains;
    CTreeMatchFinder m_tree;
    CBlockEncoder m_block;
    std::vector<CToken> m_tokens;
    // Level 3. What it needs from range to range is kept, not made anew:
    // large lists given back to the system would have it hand the chunks'
    // room from memory already written (a third more memory in all).
    std::vector<CToken> m_refined;  // one block's tokens parsed again
    std::vector<CToken> m_trial;    // and parsed once more
    CCutPlaces m_places;
    CBlockCounts m_between;         // the counts of one planned block
    // The cost-based parse: every position's match candidates (those of
    // position i at m_matchStart[i - m_matchesFrom]), and for each
    // position the cheapest way there found so far.
    int32_t m_matchesFrom = 0;
    std::vector<CMatch> m_matches;
    std::vector<int32_t> m_matchStart;
    std::vector<uint32_t> m_cost;
    std::vector<uint32_t> m_choice;  // length | distance << 16
};

}  // namespace lzhpack

#endif
