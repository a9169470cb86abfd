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
    return Name(path);
}

// Missing levels are made from the root outward, as the engine makes its
// destination; a level that cannot be made shows when the next one fails.
bool CHeldPath::OpenFolder(const char* path) {
    const std::string text = path;
    struct stat st;
    if (stat(path, &st) != 0) {
        for (size_t slash = text.find('/', 1); slash != std::string::npos;
             slash = text.find('/', slash + 1)) {
            const std::string level = text.substr(0, slash);
            if (stat(level.c_str(), &st) != 0) mkdir(level.c_str(), 0755);
        }
        if (mkdir(path, 0755) != 0 && errno != EEXIST) return false;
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
