// CLzhExtractor: a run over an LZH archive inside a file. It finds the
// archive and walks its member headers with the engine's walk
// (header_walk.h, over the one header reader of lzh_header.h), and
// extracts members into a folder, or tests them, one small unit of work
// per Step, reporting every failure as an ExtractError. The header fields
// (m_headerSize, m_name, ...) are the run's current member.
//
// A member is written to a temporary file in the destination folder and
// takes its own name only once it is complete, its CRC matches and its
// times are set: a file already at that name (an earlier installation) is
// replaced in one step or, on any failure or Abort, left exactly as it was.
//
// Before the first member is written, a run that extracts looks at the
// destination (LookAtDestination) and refuses at once what would fail
// later: too little free space, or a member's name taken by what cannot be
// replaced. An installer's run first checks the archive against the record
// its build left of it (payload_record.h), a piece per Step, and writes
// nothing unless it matches.
//
// How it reports: every operation of a run by its boolean result and
// m_error (with SystemError where a system call failed), every failure
// ending through Fail and its kin, which close the archive; the streams'
// and tables' exceptions never leave the member steps and the opening of
// a member. ParseHeader only answers whether bytes form a header the
// installer's run takes. Buffers are allocated without exceptions; an
// engine without its window fails every run as one that cannot open the
// archive. An engine destroyed during a run ends it as Abort does.
//
// The installer's runs drop the folders of stored names and refuse folder
// entries. For the tools (never the installer), BeginAt and BeginTestAt run
// from a header their walk over the archive found (header_walk.h) up to
// another, keeping or passing over folders, so that a tool can go on past
// a member that failed.
#ifndef ENGINE_LZH_EXTRACTOR_H
#define ENGINE_LZH_EXTRACTOR_H

#include <cstdint>

#include "engine/header_walk.h"
#include "engine/huffman_table.h"
#include "engine/lzh_file.h"
#include "engine/lzh_format.h"
#include "engine/lzh_header.h"
#include "engine/payload_record.h"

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
    EXTRACT_ERR_PAYLOAD = 10,       // the archive differs from the installer's
                                    // record of it (PayloadFault says how)
};

// How an installer's archive failed its check against the record.
enum PayloadFault {
    PAYLOAD_OK = 0,
    PAYLOAD_NO_RECORD,   // the file carries no record of its archive
    PAYLOAD_BAD_RECORD,  // the record cannot be read or does not describe
                         // the archive resource
    PAYLOAD_MISPLACED,   // the first valid member header is not where the
                         // archive starts: a damaged header passed over
    PAYLOAD_CUT,         // the file ends inside the archive
    PAYLOAD_CRC,         // the archive's CRC-32 differs from the record's
};

// How a run treats the folders of stored names. Begin's and the
// installer's way is FOLDERS_NONE; the others are for tools' runs (BeginAt).
enum FolderMode : int32_t {
    FOLDERS_NONE = 0,  // names lose their paths; a -lhd- folder entry is an invalid header
    FOLDERS_SKIPPED,   // names lose their paths; a folder entry is read and passed over
    FOLDERS_KEPT,      // members land below the folder by their stored paths made safe
                       // (SafePath), and a folder entry is a folder to create
};

// What SafePath dropped from a stored path, beyond empty and "." levels.
enum : uint32_t {
    PATH_DROPPED_ROOT = 1,   // leading separators: an absolute path
    PATH_DROPPED_DRIVE = 2,  // a drive letter and its colon
    PATH_DROPPED_UP = 4,     // ".." levels, which would climb
};

class CLzhExtractor {
public:
    // m_window is the scan buffer, the buffer of following headers, the
    // copy buffer of stored members (kWindowSize at a time) and the -lh5-
    // output window: the last lzh::kDictionarySize bytes produced (-lh5-
    // distances reach 8 KB back), then the output not yet written, which
    // goes out in pieces of kOutputChunk.
    static const int32_t kWindowSize = 0x4000;
    static const int32_t kOutputChunk = 0x10000;
    static const int32_t kCopySlack = 16;        // a match copy may run this far past its end
    static const int32_t kWindowAlloc =
        lzh::kDictionarySize + kOutputChunk + lzh::kMaxMatch + kCopySlack;
    static const int32_t kTextSize = CLzhHeader::kTextSize;
    static const int32_t kHeaderRead = ::kHeaderRead;

    CLzhExtractor();
    // A run still in progress ends as Abort ends it.
    ~CLzhExtractor();
    CLzhExtractor(const CLzhExtractor&) = delete;
    CLzhExtractor& operator=(const CLzhExtractor&) = delete;

    // A run: Begin, then Step until it fails or reports done; Abort ends a
    // run early. Progress and the current member describe the run.
    bool Begin(const char* archivePath, const char* folder, const char* filter);
    // As Begin, but nothing is written: Step decodes every member the
    // filter selects and checks its CRC, for tools that test an archive.
    bool BeginTest(const char* archivePath, const char* filter);
    // A test run from the member header at headerPos (one a walk gave) to
    // the end, or to the last member whose header lies before `end` when
    // that is not -1: for tools that go on past a member that failed.
    // Folder entries are passed over.
    bool BeginTestAt(const char* archivePath, int32_t headerPos, int32_t end = -1);
    // The same for an extraction into a folder, as Begin makes it, with
    // folders kept or dropped (FOLDERS_KEPT or FOLDERS_SKIPPED).
    bool BeginAt(const char* archivePath, const char* folder, int32_t headerPos, int32_t end,
                 int32_t folderMode);
    // As Begin, for an installer: the archive is first checked against the
    // record the build left of it, a piece per Step, and the destination
    // is touched (its folder created, its members written) only once it
    // matches. A mismatch fails the run with EXTRACT_ERR_PAYLOAD.
    bool BeginVerified(const char* archivePath, const char* folder, const char* filter);
    // That check alone, for tools: Step reports done once the archive
    // matches its record.
    bool BeginPayloadCheck(const char* archivePath);
    bool Step(bool* done);
    // The same work as Step called again and again, in one call: it
    // returns after the step that has produced `budget` more bytes of the
    // current -lh5- member (the last match may run past it), or that
    // writes out the window, or that ends a member; a stored member takes
    // one step. Results, errors and state are those of that many Steps,
    // so a caller may mix the two freely.
    bool StepMany(bool* done, int32_t budget);
    // False when the member under way had a temporary file that could not
    // be removed (TempPath names it).
    bool Abort();
    int Progress() const;
    const char* CurrentName() const { return m_name; }
    // The run's current member as a header value.
    CLzhHeader CurrentMember() const;
    // Where the current member's header starts: a cheap test, after every
    // step, of whether another member has begun.
    int32_t CurrentHeaderPos() const { return m_headerPos; }
    // The system's code for the failing call behind the last failure, or 0
    // when no system call failed (damaged data, a name that does not fit).
    uint32_t SystemError() const { return m_systemError; }
    // How the last run's archive failed its check (EXTRACT_ERR_PAYLOAD);
    // PAYLOAD_OK otherwise.
    int32_t PayloadFault() const { return m_payloadFault; }
    // The temporary file of the member under way, or of the last one.
    const char* TempPath() const { return m_tempPath; }

    // The header format's helpers (lzh_header.cpp).
    static uint8_t HeaderSum(const uint8_t* bytes, int32_t count);
    static const char* StripPath(const char* name);
    // A stored path (StripPath's separators) as a path below a folder: its
    // levels joined by single backslashes, with a drive and its colon,
    // leading separators, and ".", ".." and empty levels dropped, so that
    // nothing can lead out of the folder. *dropped tells which PATH_DROPPED_
    // parts there were. False when the result and its NUL do not fit `size`.
    static bool SafePath(const char* stored, char* out, int32_t size, uint32_t* dropped);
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
    bool OpenInput(const char* archivePath, bool testOnly, int32_t folderMode);
    bool FindArchive();
    bool Start(const char* folder, const char* filter);
    bool StartAt(const char* folder, int32_t headerPos, int32_t end);
    bool TakeFolder(const char* folder);
    bool TakeFilter(const char* filter);
    bool StartMembers();
    bool PrepareFolder();
    bool NextHeader();
    bool OpenMember();
    bool OutPathOf(const CLzhHeader& member, char* path) const;
    void MakeFoldersOf(int32_t end);
    bool OpenFolderMember();
    bool CreateOutput(const char* beside);
    bool FinishMember();
    bool NextMember(bool* done);
    bool EndRun(bool* done);
    void StampOutput();
    // Every failure ends through these: the archive closed, m_error set.
    bool Fail(int32_t error);
    bool FailSystem(int32_t error);
    bool FailMember(int32_t error);
    bool FailPayload(int32_t fault);

    // The installer's archive against its record (lzh_extractor.cpp).
    bool StartPayloadCheck(int32_t phase);
    bool StepPayloadCheck(bool* done);

    // The destination before the first member (lzh_extractor.cpp).
    int32_t LookAtDestination();

    // The run's header fields from a header value (lzh_header.cpp).
    bool Takes(const CLzhHeader& header) const;
    void TakeHeader(const CLzhHeader& header);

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
    int32_t m_windowPos;  // -lh5-: next output position, lzh::kDictionarySize and up
    int32_t m_stopAt;     // -lh5-: the position where the window is flushed
    CHuffmanTable m_codeTable;
    CHuffmanTable m_auxTable;
    uint16_t m_crc;
    int32_t m_blockLeft;
    int32_t m_headerSize;
    int32_t m_method;
    int32_t m_packedSize;
    int32_t m_originalSize;
    int32_t m_time;
    char m_name[kTextSize];
    char m_path[kTextSize];  // the stored name with its folders, when it fits
    int32_t m_pathLength;
    bool m_isFolder;
    int32_t m_folderMode;  // the run's, a FolderMode
    int32_t m_runEnd;      // -1, or where the run ends: the first header not to open
    bool m_noCrc;
    uint16_t m_expectedCrc;
    int32_t m_level;
    bool m_testOnly;  // the run writes nothing (BeginTest)
    uint32_t m_systemError;
    CPayloadCheck m_payload;
    // Whether Step checks the archive against its record, and what follows.
    enum { CHECK_NONE, CHECK_THEN_RUN, CHECK_ONLY };
    int32_t m_checkPhase;
    int32_t m_payloadFault;
    // The block's distance code for DecodeGroup: per 8-bit look-ahead, the
    // copy distance (before its extra bits), their mask and the bits the
    // code and they take; 0 where the code is longer than 8 bits. Built
    // once a block needs it. Last, so that the fields a Step reads stay
    // close together.
    uint32_t m_distanceTable[256];
    bool m_distanceTableBuilt;
};

// The window holds a scan piece and a stored member's piece, and an -lh5-
// match copy never leaves it.
static_assert(CLzhExtractor::kWindowAlloc >= kScanPiece, "scan pieces fit");
static_assert(CLzhExtractor::kWindowSize >= CLzhExtractor::kHeaderRead, "headers fit");
static_assert(CLzhExtractor::kWindowSize == CLzhFile::kBufferSize,
              "a stored member's step copies one stream buffer");
static_assert(CLzhExtractor::kWindowAlloc >= CLzhExtractor::kOutputChunk,
              "a piece of the payload check fits");

#endif
