// Archives made with lzhpack's own classes, for round trips through the
// engine.
#ifndef TESTS_PACK_PACK_SUPPORT_H
#define TESTS_PACK_PACK_SUPPORT_H

#include <string>
#include <vector>

#include "tests/support/lzh_builder.h"
#include "tools/lzhpack/archive_writer.h"
#include "tools/lzhpack/lh5_encoder.h"
#include "tools/lzhpack/member_packer.h"

namespace packtest {

struct File {
    std::string name;
    lzhtest::Bytes data;
};

// Level-2 headers and -lh5- data for every file, then the end mark, packed
// as lzhpack does: members cut into chunks, on threads.
inline lzhtest::Bytes PackArchive(const std::vector<File>& files,
                                  const lzhpack::CEncoderOptions& options =
                                      lzhpack::CEncoderOptions(),
                                  int threads = 2,
                                  int32_t chunkBytes = lzhpack::kChunkBytes) {
    lzhpack::CMemberPacker packer(options, threads, chunkBytes);
    std::vector<const lzhtest::Bytes*> data;
    for (const File& f : files) data.push_back(&f.data);
    std::vector<lzhpack::CPackedMember> streams = packer.Pack(data);
    lzhtest::Bytes archive;
    for (size_t i = 0; i < files.size(); ++i) {
        const File& f = files[i];
        const lzhtest::Bytes& packed = streams[i].stream;
        lzhpack::CMemberHeader m;
        m.name = f.name;
        m.originalSize = (uint32_t)f.data.size();
        m.packedSize = (uint32_t)packed.size();
        m.dataCrc = streams[i].crc;
        m.writeTime = m.creationTime = m.accessTime = 1094040000;
        lzhtest::Bytes header = lzhpack::BuildHeader(m);
        archive.insert(archive.end(), header.begin(), header.end());
        archive.insert(archive.end(), packed.begin(), packed.end());
    }
    archive.push_back(0);
    return archive;
}

}  // namespace packtest

#endif
