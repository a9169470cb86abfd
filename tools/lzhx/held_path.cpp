#include "tools/lzhx/held_path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

CHeldPath::~CHeldPath() {
    if (m_fd >= 0) close(m_fd);
}

bool CHeldPath::OpenFile(const char* path) {
    m_fd = open(path, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return false;
    struct stat st;
    if (fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // The engine moves about in its archive: a pipe (`<(cat a.lzh)`) is
    // refused here rather than failing at its first seek.
    if (lseek(m_fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) return false;
    return Name(path);
}

namespace {

// One level of a folder's path, made when missing. False with errno set:
// ENOTDIR when a file is in the way; EEXIST for a name taken by what is
// no folder and leads nowhere (a dangling link).
bool MakeLevel(const std::string& level) {
    struct stat st;
    if (stat(level.c_str(), &st) != 0) {
        if (mkdir(level.c_str(), 0755) == 0) return true;
        if (errno != EEXIST) return false;
        // Made meanwhile by another run, or taken by a dangling link.
        const bool folder = stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        errno = EEXIST;
        return folder;
    }
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

}  // namespace

// Missing levels are made from the root outward, as the engine makes its
// destination. The first level that cannot be made, or is no folder, is
// the one named, as mkdir -p names it: "ro/sub", not the path's end.
bool CHeldPath::OpenFolder(const char* path) {
    const std::string text = path;
    m_failedLevel.clear();
    for (size_t end = text.find('/', 1);; end = text.find('/', end + 1)) {
        const std::string level = text.substr(0, end);
        if (!MakeLevel(level)) {
            m_failedLevel = level;
            return false;
        }
        if (end == std::string::npos) break;
    }
    m_fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return false;
    return Name(path);
}

int64_t CHeldPath::Size() const {
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0) return -1;
    return (int64_t)st.st_size;
}

bool CHeldPath::Name(const char* path) {
    snprintf(m_engineName, sizeof m_engineName, "/proc/self/fd/%d", m_fd);
    if (access(m_engineName, F_OK) == 0) return true;
    if (NativePathToAnsi(path, m_engineName, (int)sizeof m_engineName)) return true;
    errno = EILSEQ;
    return false;
}
