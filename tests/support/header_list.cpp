/*
 * Reads an archive's headers without running an extraction. It opens the file read-only and gives
 * the engine's scan and header reader one buffer of kScanPiece bytes.
 */
#include "tests/support/header_list.h"

namespace lzhtest {

namespace {

// The file opened through the platform door, as the engine opens it.
struct CHandle {
    explicit CHandle(const std::string& path)
        : handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    // Closes only a handle that actually opened; a failed open leaves INVALID_HANDLE_VALUE.
    ~CHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    HANDLE handle;
};

}  // namespace

bool FindHeader(const std::string& path, ScanRule rule, CLzhHeader* found) {
    CHandle f(path);
    std::vector<uint8_t> buffer(kScanPiece);
    // The scan starts at offset 0 with INT32_MAX as its limit.
    return f.handle != INVALID_HANDLE_VALUE &&
           ScanForHeader(f.handle, 0, INT32_MAX, rule, buffer.data(), found);
}

int64_t ArchiveStart(const std::string& path) {
    CLzhHeader first;
    return FindHeader(path, SCAN_ARCHIVE, &first) ? first.headerPos : -1;
}

std::vector<CLzhHeader> ArchiveHeaders(const std::string& path) {
    CHandle f(path);
    std::vector<uint8_t> buffer(kScanPiece);
    std::vector<CLzhHeader> headers;
    CLzhHeader h;
    if (f.handle == INVALID_HANDLE_VALUE ||
        !ScanForHeader(f.handle, 0, INT32_MAX, SCAN_ARCHIVE, buffer.data(), &h))
        return headers;
    // Each header's Next gives where the following one is read. A Next beyond int32 range, or a
    // read that is not WALK_HEADER, ends the list without adding that header.
    do {
        headers.push_back(h);
    } while (h.Next() <= INT32_MAX &&
             ReadHeaderAt(f.handle, (int32_t)h.Next(), buffer.data(), &h) == WALK_HEADER);
    return headers;
}

}  // namespace lzhtest
