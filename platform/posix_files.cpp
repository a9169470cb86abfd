// Linux side of the platform layer: the Win32 file calls (see
// win32_posix.h for what they promise), folders and folder listings, on
// the files Linux has.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/calendar.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace {

// Open files of this process with their Win32 access and share modes, so
// that a second open that Windows would refuse is refused here too.
struct OpenFile {
    int fd;
    dev_t device;
    ino_t inode;
    DWORD access;
    DWORD share;
};
std::vector<OpenFile> g_openFiles;

// The free space every volume reports when a test has set it; negative:
// the file system's own answer.
int64_t g_freeSpaceAnswer = -1;

int FdOf(HANDLE h) { return (int)(intptr_t)h; }

bool SharingAllows(const struct stat& st, DWORD access, DWORD share) {
    for (const OpenFile& f : g_openFiles)
        if (f.device == st.st_dev && f.inode == st.st_ino &&
            !ShareModesAllow(f.access, f.share, access, share))
            return false;
    return true;
}

struct timespec ToTimespec(const FILETIME* ft) {
    int64_t ticks = ((int64_t)ft->dwHighDateTime << 32) | ft->dwLowDateTime;
    ticks -= kFileTimeAt1970;
    struct timespec ts;
    ts.tv_sec = (time_t)(ticks / 10000000);
    ts.tv_nsec = (long)(ticks % 10000000) * 100;
    if (ts.tv_nsec < 0) {
        ts.tv_sec -= 1;
        ts.tv_nsec += 1000000000L;
    }
    return ts;
}

int32_t ToTime32(time_t t) {
    if (t < INT32_MIN || t > INT32_MAX) return -1;
    return (int32_t)t;
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void*,
                   DWORD disposition, DWORD, HANDLE) {
    if (FaultHit(FAULT_CALL_CREATE, -1, 0, path) >= 0) return INVALID_HANDLE_VALUE;
    char name[PATH_MAX];
    if (!AnsiPathToNative(path, name, sizeof name)) return RefuseOpen(EINVAL);
    int flags = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    struct stat st;
    bool exists = stat(name, &st) == 0;
    if (disposition == OPEN_EXISTING) {
        if (!exists) return INVALID_HANDLE_VALUE;  // stat said why
        if (S_ISDIR(st.st_mode)) return RefuseOpen(EISDIR);
    } else if (disposition == CREATE_ALWAYS) {
        if (exists && S_ISDIR(st.st_mode)) return RefuseOpen(EISDIR);
        flags |= O_CREAT;
    } else if (disposition == CREATE_NEW) {
        if (exists) return RefuseOpen(EEXIST);
        flags |= O_CREAT | O_EXCL;
    } else {
        return RefuseOpen(EINVAL);
    }
    if (exists && (access & GENERIC_WRITE) && !(st.st_mode & S_IWUSR))
        return RefuseOpen(EACCES);
    if (exists && !SharingAllows(st, access, share)) return RefuseOpen(EBUSY);
    int fd = open(name, flags | O_CLOEXEC, 0644);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    if (fstat(fd, &st) != 0 || !SharingAllows(st, access, share)) {
        close(fd);
        return RefuseOpen(EBUSY);
    }
    // Truncate only once sharing is settled, as Windows does.
    if (disposition == CREATE_ALWAYS && ftruncate(fd, 0) != 0) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    g_openFiles.push_back({fd, st.st_dev, st.st_ino, access, share});
    FaultNoteOpened(fd);
    return (HANDLE)(intptr_t)fd;
}

// How much of a read or write goes ahead once an injected fault has cut it
// short; false when the call is to fail outright.
static bool SizeAfterFault(FaultCall call, HANDLE file, DWORD* size) {
    switch (FaultHit(call, FdOf(file), *size, nullptr)) {
    case FAULT_FAIL: return false;
    case FAULT_SHORT_HALF: *size /= 2; break;
    case FAULT_SHORT_ZERO: *size = 0; break;
    default: break;
    }
    return true;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, LPDWORD read, void*) {
    DWORD total = 0;
    if (!SizeAfterFault(FAULT_CALL_READ, file, &toRead)) {
        if (read) *read = 0;
        return FALSE;
    }
    char* dst = static_cast<char*>(buffer);
    while (total < toRead) {
        ssize_t n = ::read(FdOf(file), dst + total, toRead - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (read) *read = total;
            return FALSE;
        }
        if (n == 0) break;
        total += (DWORD)n;
    }
    if (read) *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite,
               LPDWORD written, void*) {
    DWORD total = 0;
    if (!SizeAfterFault(FAULT_CALL_WRITE, file, &toWrite)) {
        if (written) *written = 0;
        return FALSE;
    }
    const char* src = static_cast<const char*>(buffer);
    while (total < toWrite) {
        ssize_t n = ::write(FdOf(file), src + total, toWrite - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = total;
            return FALSE;
        }
        total += (DWORD)n;
    }
    if (written) *written = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh,
                     DWORD method) {
    if (FaultHit(FAULT_CALL_SEEK, FdOf(file), 0, nullptr) >= 0)
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh != nullptr) return INVALID_SET_FILE_POINTER;
    int whence = method == FILE_BEGIN ? SEEK_SET
               : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t here = lseek(FdOf(file), 0, SEEK_CUR);
    if (here < 0) return INVALID_SET_FILE_POINTER;
    off_t base = whence == SEEK_SET ? 0 : here;
    if (whence == SEEK_END) {
        struct stat st;
        if (fstat(FdOf(file), &st) != 0) return INVALID_SET_FILE_POINTER;
        base = st.st_size;
    }
    int64_t target = (int64_t)base + distance;
    if (target < 0 || target >= (int64_t)INVALID_SET_FILE_POINTER)
        return INVALID_SET_FILE_POINTER;
    if (lseek(FdOf(file), (off_t)target, SEEK_SET) < 0)
        return INVALID_SET_FILE_POINTER;
    return (DWORD)target;
}

BOOL CloseHandle(HANDLE handle) {
    int fd = FdOf(handle);
    FaultHit(FAULT_CALL_CLOSE, fd, 0, nullptr);
    for (size_t i = 0; i < g_openFiles.size(); ++i) {
        if (g_openFiles[i].fd == fd) {
            g_openFiles.erase(g_openFiles.begin() + (long)i);
            break;
        }
    }
    return close(fd) == 0 ? TRUE : FALSE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* access,
                 const FILETIME* write) {
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (access) times[0] = ToTimespec(access);
    if (write) times[1] = ToTimespec(write);
    return futimens(FdOf(file), times) == 0 ? TRUE : FALSE;
}

// Windows refuses to replace a folder, a read-only file, or a file that is
// open (no handle here allows deletion); rename would do all three.
BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags) {
    if (FaultHit(FAULT_CALL_MOVE, -1, 0, newName) >= 0) return FALSE;
    char from[PATH_MAX], to[PATH_MAX];
    if (!AnsiPathToNative(existing, from, sizeof from) ||
        !AnsiPathToNative(newName, to, sizeof to))
        return Refuse(EINVAL);
    struct stat st;
    if (stat(from, &st) != 0) return FALSE;
    if (S_ISDIR(st.st_mode)) return Refuse(EISDIR);
    if (stat(to, &st) == 0) {
        int refusal = !(flags & MOVEFILE_REPLACE_EXISTING) ? EEXIST
                    : S_ISDIR(st.st_mode)                  ? EISDIR
                    : !(st.st_mode & S_IWUSR)              ? EACCES
                                                           : 0;
        for (const OpenFile& f : g_openFiles)
            if (f.device == st.st_dev && f.inode == st.st_ino) refusal = EBUSY;
        if (refusal != 0) return Refuse(refusal);
    }
    return rename(from, to) == 0 ? TRUE : FALSE;
}

BOOL GetDiskFreeSpaceExA(const char* directory, ULARGE_INTEGER* freeToCaller,
                         ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFree) {
    if (FaultHit(FAULT_CALL_FREE_SPACE, -1, 0, directory) >= 0) return FALSE;
    char name[PATH_MAX];
    struct statvfs vfs;
    if (!AnsiPathToNative(directory, name, sizeof name)) return Refuse(EINVAL);
    if (statvfs(name[0] != 0 ? name : ".", &vfs) != 0) return FALSE;
    const uint64_t unit = vfs.f_frsize;
    uint64_t available = (uint64_t)vfs.f_bavail * unit, free = (uint64_t)vfs.f_bfree * unit;
    if (g_freeSpaceAnswer >= 0) available = free = (uint64_t)g_freeSpaceAnswer;
    if (freeToCaller) freeToCaller->QuadPart = available;
    if (totalBytes) totalBytes->QuadPart = (uint64_t)vfs.f_blocks * unit;
    if (totalFree) totalFree->QuadPart = free;
    return TRUE;
}

void SetFreeSpaceAnswer(int64_t bytes) { g_freeSpaceAnswer = bytes; }

bool PathExists(const char* path) {
    char name[PATH_MAX];
    if (!AnsiPathToNative(path, name, sizeof name) || name[0] == 0) return false;
    return access(name, F_OK) == 0;
}

bool MakeFolder(const char* path) {
    if (FaultHit(FAULT_CALL_MKDIR, -1, 0, path) >= 0) return false;
    char name[PATH_MAX];
    if (!AnsiPathToNative(path, name, sizeof name) || name[0] == 0) return false;
    return mkdir(name, 0755) == 0;
}

bool QueryIsFolder(const char* path, bool* isFolder) {
    char name[PATH_MAX];
    struct stat st;
    if (!AnsiPathToNative(path, name, sizeof name) || stat(name, &st) != 0)
        return false;
    *isFolder = S_ISDIR(st.st_mode);
    return true;
}

bool RemoveFile(const char* path) {
    char name[PATH_MAX];
    if (!AnsiPathToNative(path, name, sizeof name)) return false;
    return unlink(name) == 0;
}

// Folder listings.

namespace {

struct Listing {
    DIR* dir;
    bool driveRoot;  // a drive root lists no "." and "..", as on Windows
    char folder[PATH_MAX];
    char pattern[PATH_MAX];
};

// DOS attributes kept in the extended attribute Wine uses for them: a
// hexadecimal number such as "0x2". Zero when there is none.
uint32_t StoredDosAttributes(const char* path) {
    char value[32];
    ssize_t n = getxattr(path, "user.DOSATTRIB", value, sizeof value - 1);
    if (n <= 0) return 0;
    value[n] = 0;
    return (uint32_t)strtoul(value, nullptr, 16);
}

bool FillEntry(Listing* l, FolderEntry* entry) {
    for (;;) {
        struct dirent* d = readdir(l->dir);
        if (d == nullptr) return false;
        if (l->driveRoot &&
            (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0))
            continue;
        char ansiName[260];
        if (!NativePathToAnsi(d->d_name, ansiName, sizeof ansiName)) continue;
        if (fnmatch(l->pattern, d->d_name, 0) != 0 &&
            strcmp(l->pattern, "*.*") != 0)
            continue;
        char full[PATH_MAX];
        if ((size_t)snprintf(full, sizeof full, "%s/%s", l->folder, d->d_name) >=
            sizeof full)
            continue;
        struct stat st;
        if (lstat(full, &st) != 0) continue;
        if (S_ISLNK(st.st_mode) && stat(full, &st) != 0) continue;
        memset(entry, 0, sizeof *entry);
        entry->attributes = S_ISDIR(st.st_mode) ? (uint32_t)FOLDER_ATTR_DIRECTORY : 0u;
        // Dot names are hidden, as Wine shows them to Windows programs.
        if (d->d_name[0] == '.') entry->attributes |= FOLDER_ATTR_HIDDEN;
        entry->attributes |= StoredDosAttributes(full) & FOLDER_ATTR_HIDDEN;
        entry->creationTime = -1;
        entry->accessTime = ToTime32(st.st_atime);
        entry->writeTime = ToTime32(st.st_mtime);
        entry->size = st.st_size > (off_t)UINT32_MAX ? UINT32_MAX : (uint32_t)st.st_size;
        strcpy(entry->name, ansiName);
        return true;
    }
}

}  // namespace

intptr_t StartListing(const char* pattern, FolderEntry* entry) {
    char native[PATH_MAX];
    if (!AnsiPathToNative(pattern, native, sizeof native)) return -1;
    char* slash = strrchr(native, '/');
    if (slash == nullptr) return -1;
    Listing* l = new Listing;
    l->driveRoot = OnMappedDrive(pattern);
    for (int i = 3; l->driveRoot && pattern[i] != 0; i += CharLength(pattern, i))
        if (pattern[i] == '\\') l->driveRoot = false;
    size_t folderLen = (size_t)(slash - native);
    memcpy(l->folder, native, folderLen);
    l->folder[folderLen] = 0;
    if (folderLen == 0) strcpy(l->folder, "/");
    strcpy(l->pattern, slash + 1);
    l->dir = opendir(l->folder);
    if (l->dir == nullptr || !FillEntry(l, entry)) {
        if (l->dir) closedir(l->dir);
        delete l;
        return -1;
    }
    return (intptr_t)l;
}

bool NextListing(intptr_t handle, FolderEntry* entry) {
    return FillEntry(reinterpret_cast<Listing*>(handle), entry);
}

void CloseListing(intptr_t handle) {
    Listing* l = reinterpret_cast<Listing*>(handle);
    closedir(l->dir);
    delete l;
}
