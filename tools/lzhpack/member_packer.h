// Packs members on several threads at once.
//
// Each member is cut into chunks at fixed offsets (every kChunkBytes), and
// every chunk of every member given to Pack is one job, as is each
// member's CRC: a thread takes the next job (the largest first, so that
// the last ones are short), does it with its own encoder, and the chunks
// of a member are joined in order when all are done. What a chunk's bits
// are depends only on the member's data and the options, so the archive
// is the same whatever the number of threads and however the jobs fall to
// them.
//
// Failures are thrown, as everywhere in lzhpack (see main.cpp); one thrown
// on a worker thread is thrown again by Pack once every thread stopped.
#ifndef TOOLS_LZHPACK_MEMBER_PACKER_H
#define TOOLS_LZHPACK_MEMBER_PACKER_H

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/lzhpack/lh5_encoder.h"

namespace lzhpack {

const int32_t kChunkBytes = 1 << 20;

struct CPackedMember {
    std::vector<uint8_t> stream;  // the -lh5- data
    uint16_t crc = 0;             // CRC-16 of the member's own bytes
};

class CMemberPacker {
public:
    // threads: 1 or more; chunkBytes: where chunks start (tests make it
    // small to have many joins).
    CMemberPacker(const CEncoderOptions& options, int threads,
                  int32_t chunkBytes = kChunkBytes);

    // Called on the calling thread a few times a second while Pack works,
    // with the input bytes done and the total. It must not throw: the
    // threads are still running.
    typedef std::function<void(uint64_t done, uint64_t total)> Progress;

    // Each member (at most 2^31 - 1 bytes) packed. An encoder's exception
    // (memory) is passed on once every thread has stopped.
    std::vector<CPackedMember> Pack(const std::vector<const std::vector<uint8_t>*>& members,
                                    const Progress& progress = Progress());

private:
    CEncoderOptions m_options;
    int m_threads;
    int32_t m_chunkBytes;
};

// Threads that Pack uses unless told otherwise: one per processor.
int DefaultThreads();

}  // namespace lzhpack

#endif
