#include "tools/lzhpack/archive_writer.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "engine/crc16.h"
#include "engine/lzh_format.h"
#include "platform/calendar.h"
#include "platform/platform.h"

namespace lzhpack {

uint64_t FileTimeOf(int64_t unixTime) {
    return (uint64_t)(kFileTimeAt1970 + unixTime * 10000000LL);
}

std::string WindowsNameProblem(const std::string& name) {
    static const char* const kDevices[] = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2", "COM3", "COM4",
        "COM5", "COM6", "COM7", "COM8", "COM9", "LPT0", "LPT1", "LPT2", "LPT3",
        "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
    // Windows drops spaces before the extension when it looks for a device,
    // so "nul .txt" is the device too.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* device : kDevices)
        if (EqualAsciiNoCase(stem.c_str(), device))
            return "is the device name " + std::string(device) + ", which Windows reserves";
    for (size_t i = 0; i < name.size(); ++i) {
        // The second byte of a double-byte character may be '\\' or '|'.
        if (CharLength(name.c_str(), (int)i) == 2) {
            ++i;
            continue;
        }
        const unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7F) {
            char text[8];
            snprintf(text, sizeof text, "0x%02X", c);
            return std::string("contains the control character ") + text;
        }
        if (strchr("<>:\"/\\|?*", c))
            return std::string("contains '") + (char)c + "', which Windows does not allow in names";
    }
    if (!name.empty() && name.back() == '.') return "ends in a dot, which Windows drops";
    if (!name.empty() && name.back() == ' ') return "ends in a space, which Windows drops";
    return "";
}

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
    Put32(out, (uint32_t)v);
    Put32(out, (uint32_t)(v >> 32));
}

using lzh::RECORD_FILE_NAME;
using lzh::RECORD_HEADER_CRC;
const uint8_t RECORD_WINDOWS_TIMES = 0x41;  // creation, write, access as FILETIMEs

const uint8_t kOsWindows = 'W';
const uint8_t kAttributeArchive = 0x20;

}  // namespace

// Level-2 header:
//   0  2  header size, records included
//   2  5  method id
//   7  4  packed size          11 4  original size
//   15 4  modification time (seconds since 1970 UTC)
//   19 1  attribute            20 1  level (2)
//   21 2  data CRC-16          23 1  OS id
//   24 2  size of the first record, then the records:
//         type, data, size of the next record (0 after the last)
std::vector<uint8_t> BuildHeader(const CMemberHeader& m) {
    if (m.name.empty() || m.name.size() > (size_t)kMaxNameBytes ||
        m.name.find('\0') != std::string::npos)
        throw std::runtime_error("member name must be 1 to 259 bytes");
    if (m.packedSize > kMaxArchiveBytes || m.originalSize > kMaxArchiveBytes)
        throw std::runtime_error("member larger than 2147483647 bytes (2 GiB - 1)");
    if (m.writeTime < INT32_MIN || m.writeTime > INT32_MAX)
        throw std::runtime_error("time stamp outside 1901-2038");
    std::vector<uint8_t> h;
    Put16(h, 0);  // header size, filled in below
    const char* method = m.compressed ? "-lh5-" : "-lh0-";
    h.insert(h.end(), method, method + 5);
    Put32(h, m.packedSize);
    Put32(h, m.originalSize);
    Put32(h, (uint32_t)(int32_t)m.writeTime);
    h.push_back(kAttributeArchive);
    h.push_back(2);
    Put16(h, m.dataCrc);
    h.push_back(kOsWindows);

    Put16(h, 5);
    h.push_back(RECORD_HEADER_CRC);
    const size_t crcAt = h.size();
    Put16(h, 0);

    Put16(h, (uint32_t)(3 + m.name.size()));
    h.push_back(RECORD_FILE_NAME);
    h.insert(h.end(), m.name.begin(), m.name.end());

    Put16(h, 27);
    h.push_back(RECORD_WINDOWS_TIMES);
    Put64(h, FileTimeOf(m.creationTime));
    Put64(h, FileTimeOf(m.writeTime));
    Put64(h, FileTimeOf(m.accessTime));
    Put16(h, 0);

    // Readers take a first byte of 0 for the end of the archive, so a size
    // with a low byte of 0 gets one byte of padding after the records.
    if ((h.size() & 0xFF) == 0) h.push_back(0);
    h[0] = (uint8_t)h.size();
    h[1] = (uint8_t)(h.size() >> 8);

    uint16_t crc = Crc16Update(0, h.data(), h.size());
    h[crcAt] = (uint8_t)crc;
    h[crcAt + 1] = (uint8_t)(crc >> 8);
    return h;
}

namespace {

// What a signal handler removes: one archive is written at a time, and a
// handler reaches nothing but what lies here, set before it is armed.
char g_partPath[PATH_MAX];
size_t g_partLength = 0;
volatile sig_atomic_t g_partArmed = 0;
const int kSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void WriteError(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= (size_t)n;
    }
}

// Only async-signal-safe calls: unlink, write, signal, raise.
extern "C" void RemovePartAndEnd(int signal) {
    if (g_partArmed && unlink(g_partPath) != 0 && errno != ENOENT) {
        static const char kText[] = "lzhpack: interrupted; cannot remove ";
        WriteError(kText, sizeof kText - 1);
        WriteError(g_partPath, g_partLength);
        WriteError("\n", 1);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}


const char kTemporaryMark[] = ".part";

}  // namespace

bool IsTemporaryArchiveName(const std::string& name) {
    const size_t mark = name.rfind(kTemporaryMark);
    const size_t digits = mark + strlen(kTemporaryMark);
    return mark != std::string::npos && mark > 0 && digits < name.size() &&
           name.find_first_not_of("0123456789", digits) == std::string::npos;
}

CArchiveWriter::~CArchiveWriter() { Discard(); }

void CArchiveWriter::Open(const std::string& path) {
    Discard();
    m_path = path;
    const std::string temp = path + kTemporaryMark + std::to_string((long)getpid());
    if (temp.size() >= sizeof g_partPath)
        throw std::runtime_error("cannot create " + temp + ": " + strerror(ENAMETOOLONG));
    // Armed before the file exists, so that no moment leaves it behind.
    memcpy(g_partPath, temp.c_str(), temp.size() + 1);
    g_partLength = temp.size();
    WatchSignals();
    g_partArmed = 1;
    m_file = fopen(temp.c_str(), "wb");
    if (!m_file) {
        const int error = errno;
        Discard();
        throw std::runtime_error("cannot create " + temp + ": " + strerror(error));
    }
    m_tempPath = temp;  // ours to remove from now on
}

// A signal that was ignored when lzhpack started (nohup, a background job)
// stays ignored.
void CArchiveWriter::WatchSignals() {
    struct sigaction action = {};
    action.sa_handler = RemovePartAndEnd;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 4; ++i) {
        sigaction(kSignals[i], &action, &m_saved[i]);
        if (m_saved[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &m_saved[i], nullptr);
    }
    m_watching = true;
}

void CArchiveWriter::RestoreSignals() {
    g_partArmed = 0;
    if (!m_watching) return;
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &m_saved[i], nullptr);
    m_watching = false;
}

void CArchiveWriter::Write(const std::vector<uint8_t>& bytes) {
    if (!m_file) throw std::logic_error("archive written before it was opened");
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        throw std::runtime_error("cannot write " + m_tempPath + ": " + strerror(errno));
}

// On a failure the destructor (or the next Open) removes the temporary file.
void CArchiveWriter::Commit() {
    Write(std::vector<uint8_t>(1, 0));
    FILE* file = m_file;
    m_file = nullptr;
    if (fclose(file) != 0)
        throw std::runtime_error("cannot write " + m_tempPath + ": " + strerror(errno));
    if (rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + m_tempPath + " to " + m_path + ": " +
                                 strerror(errno));
    // A signal from here on finds no temporary file, and ends nothing
    // half done.
    m_tempPath.clear();
    RestoreSignals();
}

void CArchiveWriter::Discard() {
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tempPath.empty()) {
        remove(m_tempPath.c_str());
        m_tempPath.clear();
    }
    RestoreSignals();
}

}  // namespace lzhpack
