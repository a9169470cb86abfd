// CLzhExtractor: finds an LZH archive inside a file, checks its member
// headers, and extracts members into a folder one small unit of work per
// Step, reporting every failure as an ExtractError.
//
// A member is written to a temporary file in the destination folder and
// takes its own name only once it is complete, its CRC matches and its
// times are set: a file already at that name (an earlier installation) is
// replaced in one step or, on any failure or Abort, left exactly as it was.
//
// How it reports: every operation of a run or a listing by its boolean
// result and m_error (with SystemError where a system call failed); the
// streams' and tables' exceptions never leave the member steps and the
// opening of a member. ParseHeader only answers whether bytes form a
// header. Buffers are allocated without exceptions; an engine without its
// window fails every run as one that cannot open the archive.
#ifndef ENGINE_LZH_EXTRACTOR_H
#define ENGINE_LZH_EXTRACTOR_H

#include <cstdint>

#include "engine/huffman_table.h"
#include "engine/lzh_file.h"
#include "engine/lzh_format.h"

enum ExtractError {
    EXTRACT_OK = 0,
    EXTRACT_ERR_OPEN_ARCHIVE = 1,   // the archive file cannot be opened
    EXTRACT_ERR_CREATE_FOLDER = 2,  // destination folder cannot be made
    EXTRACT_ERR_CREATE_FILE = 3,    // a member's output file cannot be made
    EXTRACT_ERR_FILE_ACCESS = 4,    // a system read or write failed
    EXTRACT_ERR_NO_ARCHIVE = 5,     // no archive, or no member of that name
    EXTRACT_ERR_BAD_HEADER = 6,     // a following member header is invalid
    EXTRACT_ERR_BAD_DATA = 7,       // member data corrupt or cut short
    EXTRACT_ERR_METHOD = 8,         // neither stored nor -lh5-
    EXTRACT_ERR_CRC = 9,            // CRC-16 of a finished member differs
};

// The nine method ids, in the order that gives m_method.
extern const char g_methodIds[9][5];

enum : int32_t {
    METHOD_LH0 = 0,
    METHOD_LH5 = 5,
    METHOD_LZ4 = 8,
};

// What the tools show of the member whose header was read last.
struct CMemberInfo {
    const char* name;      // without its path
    int32_t method;        // index into g_methodIds
    int32_t level;         // header level 0, 1 or 2
    int32_t headerPos;     // file offset of the header
    int32_t headerSize;
    int32_t packedSize;
    int32_t originalSize;
    int32_t time;          // seconds since 1970 UTC; -1 when unknown
    bool hasCrc;
    uint16_t crc;          // the data CRC the header promises
};

struct CUnsupportedHeader;

class CLzhExtractor {
public:
    // m_window is the scan buffer, the buffer of following headers, the
    // copy buffer of stored members (kWindowSize at a time) and the -lh5-
    // output window: the last kDictionary bytes produced, then the output
    // not yet written, which goes out in pieces of kOutputChunk.
    static const int32_t kWindowSize = 0x4000;
    static const int32_t kDictionary = lzh::kDictionarySize;  // -lh5- distances reach 8 KB back
    static const int32_t kOutputChunk = 0x10000;
    static const int32_t kMaxMatch = lzh::kMaxMatch;
    static const int32_t kCopySlack = 16;        // a match copy may run this far past its end
    static const int32_t kWindowAlloc = kDictionary + kOutputChunk + kMaxMatch + kCopySlack;
    static const int32_t kTextSize = 260;
    static const int32_t kHeaderRead = 512;

    CLzhExtractor();
    ~CLzhExtractor();
    CLzhExtractor(const CLzhExtractor&) = delete;
    CLzhExtractor& operator=(const CLzhExtractor&) = delete;

    // A run: Begin, then Step until it fails or reports done; Abort ends a
    // run early. Progress and the current member describe the run.
    bool Begin(const char* archivePath, const char* folder, const char* filter);
    // As Begin, but nothing is written: Step decodes every member the
    // filter selects and checks its CRC, for tools that test an archive.
    bool BeginTest(const char* archivePath, const char* filter);
    // A test run from the member header at headerPos (one a listing gave)
    // to the end, for tools that go on past a member that failed.
    bool BeginTestAt(const char* archivePath, int32_t headerPos);
    bool Step(bool* done);
    // The same work as Step called again and again, in one call: it
    // returns after the step that has produced `budget` more bytes of the
    // current -lh5- member (the last match may run past it), or that
    // writes out the window, or that ends a member; a stored member takes
    // one step. Results, errors and state are those of that many Steps,
    // so a caller may mix the two freely.
    bool StepMany(bool* done, int32_t budget);
    void Abort();
    int Progress() const;
    const char* CurrentName() const { return m_name; }
    CMemberInfo CurrentMember() const;
    // Where the current member's header starts: a cheap test, after every
    // step, of whether another member has begun.
    int32_t CurrentHeaderPos() const { return m_headerPos; }
    // The system's code for the failing call behind the last failure, or 0
    // when no system call failed (damaged data, a name that does not fit).
    uint32_t SystemError() const { return m_systemError; }

    // The first half of Begin, for tools that list an archive: opens the
    // file and finds its first header. ReadNextHeader then walks on (a
    // header size of 0 in CurrentMember is the end); the caller ends with
    // Abort. Both report as Begin does, by their result and m_error.
    bool OpenArchive(const char* archivePath);
    bool ReadNextHeader();
    // For a tool's message once a run or a listing has failed for want of
    // an archive or on an invalid header: the first member header at a
    // file offset from `from` up to, not including, `end` whose only fault
    // is a method id or a header level this engine does not read. Never
    // during a run.
    bool FindUnsupportedHeader(const char* archivePath, int32_t from, int32_t end,
                               CUnsupportedHeader* found);

    // The header format's helpers (lzh_header.cpp).
    static uint8_t HeaderSum(const uint8_t* bytes, int32_t count);
    static const char* StripPath(const char* name);
    bool ParseHeader(uint8_t* header, int32_t available);

    // Why the last run failed: an ExtractError, EXTRACT_OK while none did.
    // The front end reads it to choose its message.
    int32_t m_error;

private:
    // The tests' view of the internals (tests/support/engine_probe.h).
    friend class CLzhExtractorProbe;

    void UpdateCrc(const uint8_t* bytes, int32_t count);

    // Member steps. Every byte they produce goes through Emit, in order.
    bool StepStored(CLzhFile& in, CLzhFile& out, bool* done);
    bool StepLh5(CLzhFile& in, CLzhFile& out, bool* done);
    bool StepLh5Many(CLzhFile& in, CLzhFile& out, bool* done, int32_t budget);
    void Emit(CLzhFile& out, const uint8_t* bytes, int32_t count);
    void EndOutput(CLzhFile& out);
    int32_t Remaining() const;

    // -lh5- decoding (lzh_decoder.cpp).
    void StartLh5(CLzhFile& in);
    void SetStopAt();
    void DecodeOne(CLzhFile& in);
    void DecodeMany(CLzhFile& in, int32_t budget);
    int32_t GroupSize(const CLzhFile& in, int32_t goal) const;
    void DecodeGroup(CLzhFile& in, int32_t count);
    int32_t DecodeCode(uint64_t bits, int32_t* symbol) const;
    int32_t DecodeDistance(uint64_t bits, int32_t* used) const;
    void PutLiteral(uint8_t byte);
    void CopyMatch(int32_t length, int32_t distance);
    void CopyForward(int32_t destination, int32_t source, int32_t count);
    static void CopyBytes(uint8_t* d, const uint8_t* s, int32_t count);
    static void CopyNear(uint8_t* d, const uint8_t* s, int32_t count);
    void FlushWindow(CLzhFile& out);
    void ReadBlockHeader(CLzhFile& in);
    void ReadCodeLengthCode(CLzhFile& in);
    void ReadLiteralCode(CLzhFile& in);
    void ReadDistanceCode(CLzhFile& in);
    void BuildDistanceTable();
    int32_t ReadBitLength(CLzhFile& in);

    // The driver (lzh_extractor.cpp).
    bool Start(const char* archivePath, const char* folder, const char* filter);
    bool Fail(int32_t error);
    bool FailSystem(int32_t error);
    bool FailMember(int32_t error);
    bool ScanForArchive();
    bool PrepareFolder(const char* folder);
    bool OpenMember();
    bool CreateOutput();
    bool FinishMember();
    bool NextMember(bool* done);
    void StampOutput();

    // Header levels (lzh_header.cpp).
    bool TakeName(const uint8_t* bytes, int32_t count);
    bool TakeRecord(uint8_t* record, int32_t length, uint8_t** crcField);
    bool ParseLevel2(uint8_t* header, int32_t available);
    bool ParseLevel01(uint8_t* header, int32_t available);
    bool CheckHeaderCrc(uint8_t* header, uint8_t* crcField);
    bool ParseUnsupported(const uint8_t* at, int32_t available, CUnsupportedHeader* found);
    bool ParseLevel3(uint8_t* header, int32_t available);

    const uint16_t* m_crcTable;  // the CRC-16 table (crc16.h)
    uint8_t* m_window;
    CLzhFile m_in;
    CLzhFile m_out;
    int32_t m_headerPos;
    char m_folder[kTextSize];
    char m_filter[kTextSize];
    char m_outPath[kTextSize];   // the member's own name in the folder
    char m_tempPath[kTextSize];  // where it is written until it is complete
    bool m_compressed;
    // Bytes of the member still to be produced; for -lh5- members, beyond
    // those waiting in the window, which a flush takes off.
    int32_t m_remaining;
    int32_t m_windowPos;  // -lh5-: next output position, kDictionary and up
    int32_t m_stopAt;     // -lh5-: the position where the window is flushed
    CHuffmanTable m_codeTable;
    CHuffmanTable m_auxTable;
    // The block's distance code for DecodeGroup: per 8-bit look-ahead, the
    // copy distance (before its extra bits), their mask and the bits the
    // code and they take; 0 where the code is longer than 8 bits. Built
    // once a block needs it.
    uint32_t m_distanceTable[256];
    bool m_distanceTableBuilt;
    uint16_t m_crc;
    int32_t m_blockLeft;
    int32_t m_headerSize;
    int32_t m_method;
    int32_t m_packedSize;
    int32_t m_originalSize;
    int32_t m_time;
    char m_name[kTextSize];
    bool m_noCrc;
    uint16_t m_expectedCrc;
    int32_t m_level;
    bool m_testOnly;  // the run writes nothing (BeginTest)
    uint32_t m_systemError;
};

// The window holds a scan piece and a stored member's piece, and an -lh5-
// match copy never leaves it.
static_assert(CLzhExtractor::kWindowAlloc >= CLzhExtractor::kWindowSize, "scan pieces fit");
static_assert(CLzhExtractor::kWindowSize >= CLzhExtractor::kHeaderRead, "headers fit");
static_assert(CLzhExtractor::kWindowSize == CLzhFile::kBufferSize,
              "a stored member's step copies one stream buffer");

// A member header that FindUnsupportedHeader found.
struct CUnsupportedHeader {
    char method[6];  // the method id as stored, "-l" and two printable bytes and "-"
    int32_t level;   // 0 to 3
    int32_t headerPos;
    int32_t headerSize;  // with packedSize, where the next member starts
    int32_t packedSize;
    char name[CLzhExtractor::kTextSize];  // without its path, as m_name
};

#endif
