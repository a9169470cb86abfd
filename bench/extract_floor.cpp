// extract_floor: the least work any extractor of an archive does, for the
// extraction benchmark to set the decoder against. Each member's packed
// bytes are read in 16 KB pieces through the engine's stream, and as many
// bytes as the member holds are CRC'd and written to its file in 64 KB
// chunks, as the engine writes them. Nothing is decoded: the chunks hold
// the packed bytes over and over.
//
//   extract_floor ARCHIVE DEST_DIR
//
// Exits with 0, or the engine's ExtractError when the archive cannot be
// listed, or 1 when a file cannot be read or written. Paths are taken as
// they are (ASCII in the benchmark).
#include <cstdio>
#include <string>
#include <vector>

#include "engine/crc16.h"
#include "engine/lzh_extractor.h"

namespace {

struct Member {
    std::string name;
    int32_t dataPos;
    int32_t packedSize;
    int32_t originalSize;
};

uint8_t g_chunk[CLzhExtractor::kOutputChunk];

// The member's packed bytes into g_chunk, wrapping round; false when the
// file ends first.
bool ReadPacked(CLzhFile& in, const Member& m) {
    in.SetRegion(m.dataPos, m.packedSize);
    int32_t at = 0;
    for (int32_t left = m.packedSize; left > 0;) {
        int32_t n = left < CLzhFile::kBufferSize ? left : CLzhFile::kBufferSize;
        if (n > CLzhExtractor::kOutputChunk - at) n = CLzhExtractor::kOutputChunk - at;
        if (in.ReadBlock(g_chunk + at, n) < n) return false;
        at = (at + n) % CLzhExtractor::kOutputChunk;
        left -= n;
    }
    return true;
}

uint16_t WriteOriginal(const std::string& path, const Member& m) {
    CLzhFile out;
    if (!out.OpenWrite(path.c_str())) throw CFileException();
    uint16_t crc = 0;
    for (int32_t left = m.originalSize; left > 0;) {
        const int32_t n = left < CLzhExtractor::kOutputChunk ? left : CLzhExtractor::kOutputChunk;
        crc = Crc16Update(crc, g_chunk, (size_t)n);
        out.WriteDirect(g_chunk, n);
        left -= n;
    }
    out.Close();
    return crc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: extract_floor ARCHIVE DEST_DIR\n");
        return 64;
    }
    // The members as the engine's walk reads them.
    std::vector<Member> members;
    {
        CLzhFile archive;
        static uint8_t buffer[kScanPiece];
        if (!archive.OpenRead(argv[1])) return EXTRACT_ERR_OPEN_ARCHIVE;
        CLzhHeader h;
        if (!ScanForHeader(archive.m_handle, 0, INT32_MAX, SCAN_ARCHIVE, buffer, &h))
            return EXTRACT_ERR_NO_ARCHIVE;
        for (WalkStep step = WALK_HEADER; step != WALK_END;) {
            if (step != WALK_HEADER || h.fault != HEADER_SOUND) return EXTRACT_ERR_BAD_HEADER;
            members.push_back({h.name, (int32_t)(h.headerPos + h.headerSize),
                               (int32_t)h.packedSize, (int32_t)h.originalSize});
            step = ReadHeaderAt(archive.m_handle, (int32_t)h.Next(), buffer, &h);
        }
    }

    CLzhFile in;
    if (!in.OpenRead(argv[1])) return 1;
    uint16_t crcs = 0;
    try {
        for (const Member& m : members) {
            if (!ReadPacked(in, m)) return 1;
            crcs ^= WriteOriginal(std::string(argv[2]) + "/" + m.name, m);
        }
    } catch (CFileException&) {
        return 1;
    }
    in.Close();
    printf("%zu members, CRCs %04x\n", members.size(), crcs);
    return 0;
}
