#include "tools/lzhpack/lh5_encoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace lzhpack {

CEncoderOptions LevelOptions(int level) {
    CEncoderOptions o;
    if (level <= 1) {
        o.level = 1;
        o.maxChain = 32;
        o.niceLength = 128;
        o.blockSize = kMaxBlockCodes;
        o.splitDepth = 4;
    } else if (level >= 3) {
        o.level = 3;
        o.maxChain = 64;
        o.niceLength = 256;
        o.blockSize = 262144;
    }
    return o;
}

CLh5Encoder::CLh5Encoder(const CEncoderOptions& options) : m_options(options) {
    const int32_t maxBlock = m_options.level == 1 ? kMaxBlockCodes : kMaxParseBytes;
    if (m_options.blockSize < 1 || m_options.blockSize > maxBlock)
        throw std::invalid_argument("block size out of range");
    m_options.maxChain = std::max(m_options.maxChain, 1);
    m_options.niceLength = std::min(std::max(m_options.niceLength, kMinMatch), kMaxMatch);
    m_options.passes = std::max(m_options.passes, 0);
    m_options.splitDepth = std::min(std::max(m_options.splitDepth, 0), 16);
    m_options.minSplit = std::max(m_options.minSplit, 1);
    m_options.planReach = std::max(m_options.planReach, 1);
    if (m_options.level >= 3) m_default.reset(new CLh5Encoder(LevelOptions(2)));
}

std::vector<uint8_t> CLh5Encoder::Encode(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) throw std::length_error("member of more than 2^31 - 1 bytes");
    CBitWriter out;
    EncodeChunk(data, 0, (int32_t)size, out);
    return out.Finish();
}

// Level 1: what the lazy parse judges its choices by: the prices of the block
// before (flat ones for the first) and, for bytes that one choice covers
// and the other does not, that block's bits per byte.
struct CLh5Encoder::CLazyCosts {
    CPrices prices;
    uint32_t perByte = 8 * kPriceScale;

    CLazyCosts() { PricesOf(nullptr, 0, prices); }
    uint32_t Match(int32_t length, int32_t distance) const {
        return prices.code[CToken::LengthSymbol(length)] + prices.distance[DistanceSlot(distance - 1)];
    }
    // A short match is taken only where it costs less than its bytes as
    // literals.
    bool WorthIt(const uint8_t* at, int32_t length, int32_t distance) const {
        const int32_t kShortMatch = 8;
        if (length > kShortMatch) return true;
        uint32_t literals = 0;
        for (int32_t k = 0; k < length; ++k) literals += prices.code[at[k]];
        return Match(length, distance) < literals;
    }
    // Whether a literal and the match after it cost less than the pending
    // match: both priced over the same bytes, the per-byte cost standing in
    // for what one covers beyond the other.
    bool LiteralFirst(uint8_t literal, CMatch pending, CMatch after) const {
        int64_t later = prices.code[literal] + Match(after.length, after.distance);
        int64_t now = Match(pending.length, pending.distance);
        const int32_t extra = 1 + after.length - pending.length;
        if (extra > 0)
            now += (int64_t)extra * perByte;
        else
            later -= (int64_t)extra * perByte;
        return later < now;
    }
    // The prices and bits per byte of a block just written.
    void Learn(const CToken* tokens, int32_t count) {
        PricesOf(tokens, count, prices);
        uint64_t bits = 0, bytes = 0;
        for (int32_t k = 0; k < count; ++k) {
            const CToken& t = tokens[k];
            bits += prices.code[t.symbol];
            if (t.IsMatch()) bits += prices.distance[DistanceSlot(t.distance)];
            bytes += (uint64_t)t.Length();
        }
        perByte = (uint32_t)(bits / bytes);
    }
};

void CLh5Encoder::EncodeChunk(const uint8_t* data, int32_t start, int32_t end, CBitWriter& out) {
    if (start >= end) return;
    if (!m_default) {
        EncodePieces(data, start, end, out);
        return;
    }
    // Both ways from the same state: the chunk's start.
    m_own.Clear();
    m_defaultBits.Clear();
    EncodePieces(data, start, end, m_own);
    m_default->EncodeChunk(data, start, end, m_defaultBits);
    out.Append(m_own.BitCount() <= m_defaultBits.BitCount() ? m_own : m_defaultBits);
}

// ---- long runs of one byte ----

// The prices go on from one parsed piece to the next: a run says nothing
// about the data around it.
void CLh5Encoder::EncodePieces(const uint8_t* data, int32_t start, int32_t end,
                               CBitWriter& out) {
    CLazyCosts costs;  // level 1
    CPrices prices;    // levels 2 and 3
    PricesOf(nullptr, 0, prices);
    bool fresh = true;
    for (int32_t from = start; from < end;) {
        const CRun run = NextRun(data, from, end);
        if (run.start > from) {
            if (m_options.level == 1)
                ParseLazy(data, from, run.start, costs, out);
            else
                ParseOptimal(data, from, run.start, prices, fresh, out);
            fresh = false;
        }
        WriteRun(run, out);
        from = run.end;
    }
}

namespace {

// Where the bytes equal to value that start at from end, at most at end.
int32_t SameBytesEnd(const uint8_t* data, int32_t from, int32_t end, uint8_t value) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    int32_t pos = from;
    // 32 bytes a test, past which the last loop finds the first other byte.
    // (Differences, not sums: end may be 2^31 - 1.)
    for (; end - pos >= 32; pos += 32) {
        uint64_t w[4];
        memcpy(w, data + pos, sizeof w);
        if ((w[0] ^ pattern) | (w[1] ^ pattern) | (w[2] ^ pattern) | (w[3] ^ pattern)) break;
    }
    while (pos < end && data[pos] == value) ++pos;
    return pos;
}

}  // namespace

// Looked for every kLongRun / 2 bytes: a run that long holds such a place
// and the byte before it. A distance-1 match needs a byte before it, so
// none starts at 0.
CLh5Encoder::CRun CLh5Encoder::NextRun(const uint8_t* data, int32_t from, int32_t end) {
    const int32_t step = kLongRun / 2;
    const int32_t low = std::max(from, 1);
    for (int32_t probe = low; probe < end;) {
        const uint8_t value = data[probe];
        int32_t runEnd = probe + 1;
        if (data[probe - 1] == value) {
            int32_t runStart = probe;
            while (runStart > low && data[runStart - 2] == value) --runStart;
            runEnd = SameBytesEnd(data, probe, end, value);
            const int32_t length = runEnd - runStart;
            if (length >= kLongRun) return CRun{runStart, runStart + length - length % kMaxMatch};
        }
        if (end - probe <= step) break;  // no sum past 2^31 - 1
        probe = std::max(probe + step, runEnd);
    }
    return CRun{end, end};
}

// Blocks of one symbol and one distance class: only their headers cost.
void CLh5Encoder::WriteRun(CRun run, CBitWriter& out) {
    for (int32_t left = (run.end - run.start) / kMaxMatch; left > 0;) {
        const int32_t count = std::min(left, kMaxBlockCodes);
        m_tokens.assign((size_t)count, CToken::Match(kMaxMatch, 1));
        m_block.Write(m_tokens.data(), count, out);
        left -= count;
    }
}

// ---- level 1: lazy matching ----

void CLh5Encoder::ParseLazy(const uint8_t* data, int32_t start, int32_t end, CLazyCosts& costs,
                            CBitWriter& out) {
    m_finder.Reset(data, end);
    m_finder.InsertRange(std::max(0, start - kDictionarySize), start);
    m_tokens.clear();
    // A match found at pos - 1 waits in pending (length 0: none) until the
    // search at pos shows whether a literal and the match at pos cost less.
    // Every position before pos is in the finder.
    CMatch pending = {0, 0};
    int32_t pos = start;
    while (pos < end) {
        const CMatch here = SearchLazy(data, pos, end, pending.length, costs);
        if (pending.length > 0) {
            if (here.length > 0 && costs.LiteralFirst(data[pos - 1], pending, here)) {
                EmitLazy(CToken::Literal(data[pos - 1]), costs, out);
                pending = here;
                ++pos;
                continue;
            }
            EmitLazy(CToken::Match(pending.length, pending.distance), costs, out);
            const int32_t matchEnd = pos - 1 + pending.length;
            m_finder.InsertRange(pos + 1, matchEnd);
            pos = matchEnd;
            pending.length = 0;
        } else if (here.length >= m_options.lazyLimit) {
            EmitLazy(CToken::Match(here.length, here.distance), costs, out);
            m_finder.InsertRange(pos + 1, pos + here.length);
            pos += here.length;
        } else if (here.length >= kMinMatch) {
            pending = here;
            ++pos;
        } else {
            EmitLazy(CToken::Literal(data[pos]), costs, out);
            ++pos;
        }
    }
    if (pending.length > 0) EmitLazy(CToken::Match(pending.length, pending.distance), costs, out);
    if (!m_tokens.empty()) WriteLazy(costs, out);
}

// The match at pos worth taking (length 0: none), pos then entered in the
// finder. No search while the pending match is long enough to be taken
// without looking further.
CMatch CLh5Encoder::SearchLazy(const uint8_t* data, int32_t pos, int32_t end,
                               int32_t pendingLength, const CLazyCosts& costs) {
    CMatch found = {0, 0};
    if (end - pos < kMinMatch) return found;
    if (!(pendingLength > 0 && pendingLength >= m_options.lazyLimit)) {
        int32_t distance = 0;
        const int32_t length =
            m_finder.Find(pos, m_options.maxChain, m_options.niceLength, &distance);
        if (length > 0 && costs.WorthIt(data + pos, length, distance))
            found = CMatch{(uint16_t)length, (uint16_t)distance};
    }
    m_finder.Insert(pos);
    return found;
}

inline void CLh5Encoder::EmitLazy(CToken token, CLazyCosts& costs, CBitWriter& out) {
    m_tokens.push_back(token);
    if ((int32_t)m_tokens.size() == m_options.blockSize) WriteLazy(costs, out);
}

// A full run of blockSize tokens is written, and the prices of its last
// block judge what follows.
void CLh5Encoder::WriteLazy(CLazyCosts& costs, CBitWriter& out) {
    const int32_t count = (int32_t)m_tokens.size();
    const int32_t last = WritePlanned(m_tokens.data(), count, out);
    costs.Learn(m_tokens.data() + last, count - last);
    m_tokens.clear();
}

// ---- levels 2 and 3: the cost-based parse ----

void CLh5Encoder::ParseOptimal(const uint8_t* data, int32_t start, int32_t end, CPrices& prices,
                               bool fresh, CBitWriter& out) {
    EnterDictionary(data, start, end);
    for (int32_t from = start, to; from < end; from = to) {
        to = from + std::min(m_options.blockSize, end - from);
        FindMatches(from, to);
        if (fresh && from == start) {
            // No range before it to take prices from: parsed once with flat
            // prices, then with those of that parse.
            ChooseTokens(data, from, to, prices, m_tokens);
            PricesOf(m_tokens.data(), (int32_t)m_tokens.size(), prices);
        }
        ChooseTokens(data, from, to, prices, m_tokens);
        if (m_options.level < 3) {
            // The next range is parsed with the prices of this whole range,
            // which came out a little smaller than those of its last block.
            const int32_t count = (int32_t)m_tokens.size();
            WritePlanned(m_tokens.data(), count, out);
            PricesOf(m_tokens.data(), count, prices);
        } else {
            WriteRefined(data, from, to, prices, out);
        }
    }
    m_tokens.clear();
}

// The level's finder made ready for data[start, end), with the 8 KB before
// start entered as dictionary.
void CLh5Encoder::EnterDictionary(const uint8_t* data, int32_t start, int32_t end) {
    const int32_t from = std::max(0, start - kDictionarySize);
    if (m_options.level < 3) {
        m_chains.Reset(data, end);
        for (int32_t pos = from; pos < start; ++pos) m_chains.Insert(pos);
    } else {
        m_tree.Reset(data, end);
        for (int32_t pos = from; pos < start; ++pos) m_tree.Skip(pos, m_options.maxChain);
    }
}

void CLh5Encoder::FindMatches(int32_t start, int32_t end) {
    // After a match of niceLength or more, the positions it covers are only
    // entered in the chains or trees (long runs would otherwise cost a full
    // search per byte).
    const int32_t n = end - start;
    const int32_t depth = m_options.maxChain;
    const bool chains = m_options.level < 3;
    // The most a search writes.
    const size_t most = chains ? (size_t)CChainMatchFinder::kMaxMatches : (size_t)depth;
    m_matchesFrom = start;
    m_matchStart.resize((size_t)n + 1);
    size_t used = 0;
    int32_t searchFrom = start;
    for (int32_t pos = start; pos < end; ++pos) {
        m_matchStart[pos - start] = (int32_t)used;
        if (pos < searchFrom) {
            if (chains)
                m_chains.Insert(pos);
            else
                m_tree.Skip(pos, depth);
            continue;
        }
        if (m_matches.size() < used + most)
            m_matches.resize(std::max(2 * m_matches.size(), used + most + (size_t)n));
        int32_t found;
        if (chains) {
            found = m_chains.GetMatches(pos, depth, 2 * depth, m_matches.data() + used);
            m_chains.Insert(pos);
        } else {
            found = m_tree.GetMatches(pos, depth, m_matches.data() + used);
        }
        used += found;
        if (found > 0 && m_matches[used - 1].length >= m_options.niceLength)
            searchFrom = pos + m_matches[used - 1].length;
    }
    m_matchStart[n] = (int32_t)used;
}

namespace {

// Four lengths' costs at once (plain code where the processor has no
// vector unit).
typedef uint32_t Lanes __attribute__((vector_size(16)));
const int32_t kLanes = 4;

// Offers one match's lengths low..longest from a position: target[len]
// (the cost of the position len bytes on) takes base plus the length's
// price where that is less, and how[len] the choice (tag | len). Whole
// groups of lanes, so that short ranges take one pass; the lanes past
// longest change nothing.
inline void OfferLengths(uint32_t* target, uint32_t* how, const uint32_t* lengthPrice,
                         int32_t low, int32_t longest, uint32_t base, uint32_t tag) {
    const Lanes laneOffsets = {0, 1, 2, 3};
    for (int32_t len = low; len <= longest; len += kLanes) {
        const Lanes lens = (uint32_t)len + laneOffsets;
        Lanes c, old, was;
        memcpy(&c, lengthPrice + len, sizeof c);
        memcpy(&old, target + len, sizeof old);
        memcpy(&was, how + len, sizeof was);
        c += base;
        const Lanes better = (c < old) & (lens <= (uint32_t)longest);
        old = better ? c : old;
        was = better ? (tag | lens) : was;
        memcpy(target + len, &old, sizeof old);
        memcpy(how + len, &was, sizeof was);
    }
}

}  // namespace

void CLh5Encoder::ChooseTokens(const uint8_t* data, int32_t start, int32_t end,
                               const CPrices& prices, std::vector<CToken>& tokens) {
    FindCheapest(data + start, end - start, m_matchStart.data() + (start - m_matchesFrom),
                 prices);
    TraceTokens(data + start, end - start, tokens);
}

// The cheapest way to each of the n positions after bytes, into m_cost and
// m_choice; the candidates of position i are m_matches[first[i]..first[i + 1]).
void CLh5Encoder::FindCheapest(const uint8_t* bytes, int32_t n, const int32_t* first,
                               const CPrices& prices) {
    // Unreached: above any cost, which is at most 30 bits a byte in 1/16
    // bits over at most kMaxParseBytes. The lists have room for the lanes
    // past the last length.
    m_cost.assign((size_t)n + 1 + kLanes, 0xFFFFFFFFu);
    m_choice.resize((size_t)n + 1 + kLanes);
    uint32_t* const cost = m_cost.data();
    uint32_t* const choice = m_choice.data();
    uint32_t lengthPrice[kMaxMatch + 1 + kLanes] = {};  // by match length
    std::copy(prices.code + CToken::LengthSymbol(kMinMatch), prices.code + kCodeSymbols,
              lengthPrice + kMinMatch);
    const CMatch* const matches = m_matches.data();
    cost[0] = 0;
    // Every position is reached before it is left: at least by a literal
    // from the one before.
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t here = cost[i];
        const uint32_t literal = here + prices.code[bytes[i]];
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            choice[i + 1] = 1;
        }
        // Each match serves the lengths that the nearer ones cannot reach.
        int32_t shorter = kMinMatch - 1;
        for (int32_t k = first[i]; k < first[i + 1]; ++k) {
            const int32_t longest = std::min<int32_t>(matches[k].length, n - i);
            if (longest <= shorter) break;  // the range ends here
            const uint32_t distance = matches[k].distance;
            OfferLengths(cost + i, choice + i, lengthPrice, shorter + 1, longest,
                         here + prices.distance[DistanceSlot(distance - 1)], distance << 16);
            shorter = longest;
        }
    }
}

// The choices read from the end: the tokens fill the list from its back.
// Every position's choice leads back to an earlier one, down to 0.
void CLh5Encoder::TraceTokens(const uint8_t* bytes, int32_t n,
                              std::vector<CToken>& tokens) const {
    tokens.resize((size_t)n);
    CToken* const list = tokens.data();
    const uint32_t* const choice = m_choice.data();
    int32_t count = n;
    for (int32_t pos = n; pos > 0;) {
        const int32_t length = (int32_t)(choice[pos] & 0xFFFF);
        list[--count] = length == 1 ? CToken::Literal(bytes[pos - 1])
                                    : CToken::Match(length, (int32_t)(choice[pos] >> 16));
        pos -= length;
    }
    tokens.erase(tokens.begin(), tokens.begin() + count);
}

// ---- level 3: blocks planned, each parsed again ----

// Blocks where the statistics change, each parsed again with its own
// prices; prices end as those of the last block.
void CLh5Encoder::WriteRefined(const uint8_t* data, int32_t from, int32_t to, CPrices& prices,
                               CBitWriter& out) {
    int32_t blockStart = from, pos = from;
    size_t first = 0, next = 0;
    for (const int32_t blockEnd : PlanBlocks(from, to, m_tokens)) {
        // Blocks end where tokens do.
        while (pos < blockEnd) pos += m_tokens[next++].Length();
        PricesOf(m_tokens.data() + first, (int32_t)(next - first), prices);
        Refine(data, blockStart, blockEnd, prices, m_refined);
        m_block.Write(m_refined.data(), (int32_t)m_refined.size(), out);
        blockStart = blockEnd;
        first = next;
    }
    PricesOf(m_refined.data(), (int32_t)m_refined.size(), prices);
}

size_t CLh5Encoder::Refine(const uint8_t* data, int32_t start, int32_t end, CPrices& prices,
                           std::vector<CToken>& tokens) {
    ChooseTokens(data, start, end, prices, tokens);
    size_t bits = m_block.Bits(tokens.data(), (int32_t)tokens.size());
    for (int32_t pass = 0; pass < m_options.passes; ++pass) {
        PricesOf(tokens.data(), (int32_t)tokens.size(), prices);
        ChooseTokens(data, start, end, prices, m_trial);
        size_t trialBits = m_block.Bits(m_trial.data(), (int32_t)m_trial.size());
        if (trialBits >= bits) break;
        tokens.swap(m_trial);
        bits = trialBits;
    }
    return bits;
}

std::vector<int32_t> CLh5Encoder::PlanBlocks(int32_t start, int32_t end,
                                             const std::vector<CToken>& tokens) {
    FindPlaces(start, end, tokens);
    std::vector<int32_t> cuts = CoarseCuts();
    MoveCuts(cuts);
    std::vector<int32_t> ends;
    for (size_t j = 1; j < cuts.size(); ++j) ends.push_back(m_places.at[cuts[j]]);
    return ends;
}

void CLh5Encoder::FindPlaces(int32_t start, int32_t end, const std::vector<CToken>& tokens) {
    CCutPlaces& places = m_places;
    const int32_t step = std::max(1, m_options.minSplit / kFineSteps);
    places.at.assign(1, start);
    places.before.assign(1, CBlockCounts());
    CBlockCounts running;
    int32_t pos = start;
    for (const CToken& t : tokens) {
        if (pos - places.at.back() >= step) {
            places.at.push_back(pos);
            places.before.push_back(running);
        }
        running.Add(&t, 1);
        pos += t.Length();
    }
    places.at.push_back(end);
    places.before.push_back(running);
}

// Bits of one block from place a to place b; SIZE_MAX for more codes than
// a block holds.
size_t CLh5Encoder::BitsBetween(int32_t a, int32_t b) {
    m_between.SetBetween(m_places.before[a], m_places.before[b]);
    return m_block.Bits(m_between);
}

// The cheapest cuts among the coarse places only (every kFineSteps-th, and
// the end), as place indexes with the first and last: the cheapest way to
// each is a block from one of the planReach coarse places before it, then
// the cheapest way to that one.
std::vector<int32_t> CLh5Encoder::CoarseCuts() {
    const int32_t n = (int32_t)m_places.at.size();
    std::vector<int32_t> coarse;
    for (int32_t k = 0; k < n - 1; k += kFineSteps) coarse.push_back(k);
    coarse.push_back(n - 1);
    const int32_t m = (int32_t)coarse.size();
    std::vector<size_t> cost(m, SIZE_MAX);
    std::vector<int32_t> from(m, 0);
    cost[0] = 0;
    for (int32_t b = 1; b < m; ++b) {
        for (int32_t a = b - 1; a >= 0 && a >= b - m_options.planReach; --a) {
            if (cost[a] == SIZE_MAX) continue;
            const size_t bits = BitsBetween(coarse[a], coarse[b]);
            if (bits == SIZE_MAX) break;  // farther places hold still more codes
            if (cost[a] + bits < cost[b]) {
                cost[b] = cost[a] + bits;
                from[b] = a;
            }
        }
    }
    std::vector<int32_t> cuts;
    for (int32_t b = m - 1; b > 0; b = from[b]) cuts.push_back(coarse[b]);
    cuts.push_back(0);
    std::reverse(cuts.begin(), cuts.end());
    return cuts;
}

// Each cut between the first and the last moved to the fine place near it
// that makes its two blocks cheapest.
void CLh5Encoder::MoveCuts(std::vector<int32_t>& cuts) {
    for (size_t j = 1; j + 1 < cuts.size(); ++j) {
        const int32_t a = cuts[j - 1], b = cuts[j + 1];
        int32_t bestCut = cuts[j];
        size_t best = BitsBetween(a, bestCut) + BitsBetween(bestCut, b);
        const int32_t low = std::max(a + 1, cuts[j] - kFineSteps);
        const int32_t high = std::min(b - 1, cuts[j] + kFineSteps);
        for (int32_t c = low; c <= high; ++c) {
            const size_t left = BitsBetween(a, c), right = BitsBetween(c, b);
            if (left == SIZE_MAX || right == SIZE_MAX) continue;
            if (left + right < best) {
                best = left + right;
                bestCut = c;
            }
        }
        cuts[j] = bestCut;
    }
}

// ---- levels 1 and 2: blocks halved where that costs less ----

size_t CLh5Encoder::PlanHalves(const CToken* tokens, int32_t from, int32_t to, int32_t depth,
                               std::vector<int32_t>& ends, CBlockCounts& counts) {
    if (depth == 0 || to - from < 2) {
        counts = CBlockCounts();
        counts.Add(tokens + from, to - from);
        ends.push_back(to);
        return m_block.Bits(tokens + from, to - from, counts);
    }
    // The halves' counts add up to the whole's.
    std::vector<int32_t> halfEnds;
    CBlockCounts right;
    const int32_t middle = from + (to - from) / 2;
    const size_t halves = PlanHalves(tokens, from, middle, depth - 1, halfEnds, counts) +
                          PlanHalves(tokens, middle, to, depth - 1, halfEnds, right);
    counts.Add(right);
    const size_t whole = m_block.Bits(tokens + from, to - from, counts);
    if (halves < whole) {
        ends.insert(ends.end(), halfEnds.begin(), halfEnds.end());
        return halves;
    }
    ends.push_back(to);
    return whole;
}

int32_t CLh5Encoder::WritePlanned(const CToken* tokens, int32_t count, CBitWriter& out) {
    std::vector<int32_t> ends;
    CBlockCounts counts;
    PlanHalves(tokens, 0, count, m_options.splitDepth, ends, counts);
    int32_t first = 0, last = 0;
    for (int32_t blockEnd : ends) {
        m_block.Write(tokens + first, blockEnd - first, out);
        last = first;
        first = blockEnd;
    }
    return last;
}

}  // namespace lzhpack
