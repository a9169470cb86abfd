#include "tests/support/lh5_reference.h"

#include <vector>

namespace lzhtest {

namespace {

struct Corrupt {};

// The packed bits, most significant first; zero bits past the end.
class BitSource {
public:
    explicit BitSource(const Bytes& bytes) : m_bytes(bytes) {}
    uint32_t Peek(int n) const {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k) {
            const size_t at = m_pos + (size_t)k;
            const int bit = at / 8 < m_bytes.size() ? (m_bytes[at / 8] >> (7 - at % 8)) & 1 : 0;
            v = v << 1 | (uint32_t)bit;
        }
        return v;
    }
    uint32_t Read(int n) {
        const uint32_t v = Peek(n);
        m_pos += (size_t)n;
        return v;
    }

private:
    const Bytes& m_bytes;
    size_t m_pos = 0;
};

// A prefix code: either the symbols of each length 1..16, in symbol order,
// whose codes fill the code space exactly, or the single-value form, whose
// one symbol takes no bits.
struct Code {
    std::vector<std::vector<int>> byLength;
    int single = -1;
};

Code Single(uint32_t value, int count) {
    Code c;
    c.single = value < (uint32_t)count ? (int)value : 0;
    return c;
}

Code Complete(const std::vector<int>& lengths) {
    long space = 0;
    for (int len : lengths) {
        if (len > 16) throw Corrupt();
        if (len > 0) space += 1L << (16 - len);
    }
    if (space != 1L << 16) throw Corrupt();
    Code c;
    c.byLength.resize(17);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] > 0) c.byLength[(size_t)lengths[s]].push_back((int)s);
    return c;
}

// Canonical: shorter codes first, equal lengths in symbol order.
int Decode(BitSource& in, const Code& c) {
    if (c.single >= 0) return c.single;
    uint32_t code = 0, first = 0;
    for (int len = 1; len <= 16; ++len) {
        code = code << 1 | in.Read(1);
        const std::vector<int>& symbols = c.byLength[(size_t)len];
        if (code - first < symbols.size()) return symbols[code - first];
        first = (first + (uint32_t)symbols.size()) << 1;
    }
    throw Corrupt();  // a complete code never gets here
}

// 3 bits; 7 is followed by ones, counted over at most 16 bits, and the bit
// after them.
int BitLength(BitSource& in) {
    int c = (int)in.Read(3);
    if (c != 7) return c;
    const uint32_t ahead = in.Peek(16);
    int ones = 0;
    while (ones < 16 && (ahead & (0x8000u >> ones))) ++ones;
    in.Read(ones + 1);
    return c + ones;
}

// A code's count field of `bits` bits, refused past `symbols`. A count of
// 0 is followed by the single-value form's symbol, in as many bits: *code
// is then that code, and the caller reads no lengths.
uint32_t ReadCount(BitSource& in, int bits, int symbols, Code* code) {
    const uint32_t n = in.Read(bits);
    if (n > (uint32_t)symbols) throw Corrupt();
    if (n == 0) *code = Single(in.Read(bits), symbols);
    return n;
}

struct Block {
    long codes;
    Code lengthCode, literals, distances;
};

Block ReadBlock(BitSource& in) {
    Block b;
    b.codes = in.Read(16);

    const uint32_t n = ReadCount(in, 5, 19, &b.lengthCode);
    if (n > 0) {
        std::vector<int> lengths(19, 0);
        for (uint32_t i = 0; i < n;) {
            if (i == 3) {
                const uint32_t zeros = in.Read(2);
                if (zeros > 0) {
                    i += zeros;
                    continue;
                }
            }
            lengths[i++] = BitLength(in);
        }
        b.lengthCode = Complete(lengths);
    }

    const uint32_t nc = ReadCount(in, 9, 510, &b.literals);
    if (nc > 0) {
        std::vector<int> lengths(510, 0);
        for (uint32_t i = 0; i < nc;) {
            const int s = Decode(in, b.lengthCode);
            if (s > 2) {
                lengths[i++] = s - 2;
                continue;
            }
            const uint32_t run = s == 0 ? 1 : s == 1 ? 3 + in.Read(4) : 20 + in.Read(9);
            if (i + run > 510) throw Corrupt();
            i += run;
        }
        b.literals = Complete(lengths);
    }

    const uint32_t np = ReadCount(in, 4, 14, &b.distances);
    if (np > 0) {
        std::vector<int> lengths(14, 0);
        for (uint32_t i = 0; i < np; ++i) lengths[i] = BitLength(in);
        b.distances = Complete(lengths);
    }
    return b;
}

}  // namespace

ReferenceResult DecodeLh5Plainly(const Bytes& packed, size_t size) {
    ReferenceResult r{true, {}};
    BitSource in(packed);
    Block block{0, {}, {}, {}};
    try {
        while (r.output.size() < size) {
            if (block.codes <= 0) block = ReadBlock(in);
            block.codes -= 1;
            const int s = Decode(in, block.literals);
            if (s < 256) {
                r.output.push_back((uint8_t)s);
                continue;
            }
            const int d = Decode(in, block.distances);
            const long distance = (d <= 1 ? d : (1L << (d - 1)) + in.Read(d - 1)) + 1;
            for (int k = 0; k < s - 253 && r.output.size() < size; ++k) {
                const long from = (long)r.output.size() - distance;
                r.output.push_back(from >= 0 ? r.output[(size_t)from] : 0x20);
            }
        }
    } catch (Corrupt&) {
        r.ok = false;
    }
    return r;
}

}  // namespace lzhtest
