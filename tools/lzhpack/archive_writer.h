// Level-2 member headers and the archive file that holds them.
//
// Each header carries a header-CRC record (type 0), the file-name record
// (type 1) and a Windows time-stamp record (type 0x41); the archive ends with
// one 0 byte. The archive is written to a temporary file beside its final
// name and renamed into place only when complete; SIGINT, SIGTERM, SIGHUP
// and SIGPIPE remove that file too, before the process ends as the signal
// ends it (a message names it only when it cannot be removed).
//
// Failures are thrown as std::runtime_error with the whole message, as
// everywhere in lzhpack (see main.cpp).
#ifndef TOOLS_LZHPACK_ARCHIVE_WRITER_H
#define TOOLS_LZHPACK_ARCHIVE_WRITER_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lzhpack {

const int kMaxNameBytes = 259;  // what the installer's name buffer holds

// The most bytes a member may hold, and the farthest into the archive its
// data may end: the installer and lzhx read sizes and offsets as signed
// 32-bit numbers, though a level-2 header could say up to 4 GiB.
const uint32_t kMaxArchiveBytes = 0x7FFFFFFF;

// What one member's header says.
struct CMemberHeader {
    std::string name;             // code page 932 bytes, no path
    bool compressed = true;       // "-lh5-", else "-lh0-"
    uint32_t packedSize = 0;
    uint32_t originalSize = 0;
    uint16_t dataCrc = 0;
    int64_t writeTime = 0;        // seconds since 1970 UTC
    int64_t creationTime = 0;
    int64_t accessTime = 0;
};

// The header bytes; throws when the member does not fit the format.
std::vector<uint8_t> BuildHeader(const CMemberHeader& member);

class CArchiveWriter {
public:
    CArchiveWriter() = default;
    ~CArchiveWriter();  // an archive that was not committed is removed
    CArchiveWriter(const CArchiveWriter&) = delete;
    CArchiveWriter& operator=(const CArchiveWriter&) = delete;
    void Open(const std::string& path);
    void Write(const std::vector<uint8_t>& bytes);
    // Writes the end mark, closes and renames the archive into place.
    void Commit();
    void Discard();

private:
    void WatchSignals();
    void RestoreSignals();

    std::string m_path;
    std::string m_tempPath;
    FILE* m_file = nullptr;
    bool m_watching = false;
    struct sigaction m_saved[4];  // the signals' actions before Open
};

// Whether a file's name has the form of the temporary archive Open makes
// ("a.lzh.part4242": a name, ".part", the process id), which a run that was
// killed (SIGKILL, a power cut) leaves behind.
bool IsTemporaryArchiveName(const std::string& name);

// Why Windows could not create a file of this name (code page 932 bytes),
// or "" when it can: the device names CON, PRN, AUX, NUL, COM0-COM9,
// LPT0-LPT9, CONIN$ and CONOUT$ in any case, alone or before a '.'; the
// characters < > : " / \ | ? * and control characters; a '.' or a space at
// the end.
std::string WindowsNameProblem(const std::string& name);

// FILETIME ticks (100 ns since 1601) of a time in seconds since 1970.
uint64_t FileTimeOf(int64_t unixTime);

}  // namespace lzhpack

#endif
