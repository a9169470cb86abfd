// The file calls of the platform door over files kept in memory, for the
// fuzz targets: a run that creates, writes, renames and deletes files costs
// no system call. Linked instead of posix_files.cpp; paths are compared as
// texts once their separators are made one, and a folder must exist before
// anything is made in it, as on a disk.
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace {

// One open file: the key it was opened with, the access and sharing that later opens are checked
// against, and a 32-bit position that ReadFile, WriteFile and SetFilePointer share.
struct OpenHandle {
    std::string path;
    DWORD access;
    DWORD share;
    uint32_t position;
};

// File contents by key. A file exists exactly when its key is here; folders are a separate set,
// and CreateFileA and MakeFolder refuse to make a key that is already in the other one.
std::map<std::string, std::vector<uint8_t>> g_files;
std::set<std::string> g_folders;
std::map<intptr_t, OpenHandle> g_handles;
// Handles are counters cast to HANDLE. They start at 1 and are never reused within a run.
intptr_t g_nextHandle = 1;
// What GetDiskFreeSpaceExA answers: memory has room for anything a run
// writes unless a test says otherwise.
int64_t g_freeSpaceAnswer = -1;

// One separator, '/', and no final one.
std::string Key(const char* path) {
    std::string key = path;
    SlashSeparators(key.data());
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

std::string Parent(const std::string& key) {
    // The parent of "a/b/c" is "a/b". A key with no slash, or with its only slash at index 0 such
    // as "/x", gets the empty parent, which FolderExists accepts as the root.
    const size_t slash = key.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : key.substr(0, slash);
}

bool FolderExists(const std::string& key) { return key.empty() || g_folders.count(key) != 0; }

// Scans every handle; MoveFileExA uses it to refuse a rename when either end is open.
bool IsOpen(const std::string& key) {
    for (const auto& h : g_handles)
        if (h.second.path == key) return true;
    return false;
}

// Every handle already open on the key must accept the new access and share; ShareModesAllow
// decides each pair.
bool SharingAllows(const std::string& key, DWORD access, DWORD share) {
    for (const auto& h : g_handles)
        if (h.second.path == key && !ShareModesAllow(h.second.access, h.second.share, access, share))
            return false;
    return true;
}

OpenHandle* Find(HANDLE file) {
    auto it = g_handles.find((intptr_t)file);
    return it == g_handles.end() ? nullptr : &it->second;
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void*, DWORD disposition,
                   DWORD, HANDLE) {
    const std::string key = Key(path);
    const bool exists = g_files.count(key) != 0;
    if (key.empty() || g_folders.count(key) != 0) return RefuseOpen(EISDIR);
    // The parent must exist for every disposition, including OPEN_EXISTING.
    if (!FolderExists(Parent(key))) return RefuseOpen(ENOENT);
    if (disposition == OPEN_EXISTING && !exists) return RefuseOpen(ENOENT);
    if (disposition == CREATE_NEW && exists) return RefuseOpen(EEXIST);
    // Any other disposition, such as OPEN_ALWAYS or TRUNCATE_EXISTING, is refused.
    if (disposition != OPEN_EXISTING && disposition != CREATE_NEW && disposition != CREATE_ALWAYS)
        return RefuseOpen(EINVAL);
    // Sharing is checked before truncation, so a refused open leaves the contents untouched.
    if (!SharingAllows(key, access, share)) return RefuseOpen(EBUSY);
    // CREATE_NEW and CREATE_ALWAYS both start the file empty; operator[] also adds the entry when
    // the file is new.
    if (disposition != OPEN_EXISTING) g_files[key].clear();
    const intptr_t handle = g_nextHandle++;
    g_handles[handle] = OpenHandle{key, access, share, 0};
    return (HANDLE)handle;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, LPDWORD read, void*) {
    if (read) *read = 0;
    OpenHandle* h = Find(file);
    if (h == nullptr || !(h->access & GENERIC_READ)) return Refuse(EBADF);
    const std::vector<uint8_t>& bytes = g_files[h->path];
    // SetFilePointer can leave the position past the end, which reads as zero bytes and TRUE. With
    // 10 bytes, position 7 and toRead 5: left is 3, n is 3, and the position becomes 10.
    const uint32_t left = h->position < bytes.size() ? (uint32_t)bytes.size() - h->position : 0;
    const uint32_t n = toRead < left ? toRead : left;
    if (n > 0) memcpy(buffer, bytes.data() + h->position, n);
    h->position += n;
    if (read) *read = n;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, LPDWORD written, void*) {
    if (written) *written = 0;
    OpenHandle* h = Find(file);
    if (h == nullptr || !(h->access & GENERIC_WRITE)) return Refuse(EBADF);
    std::vector<uint8_t>& bytes = g_files[h->path];
    // Writing past the end grows the file first and zero-fills the gap: with a size of 4, position
    // 6 and 2 bytes written, the size becomes 8 and bytes 4 and 5 are 0.
    if (bytes.size() < (size_t)h->position + toWrite) bytes.resize((size_t)h->position + toWrite);
    if (toWrite > 0) memcpy(bytes.data() + h->position, buffer, toWrite);
    h->position += toWrite;
    if (written) *written = toWrite;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    OpenHandle* h = Find(file);
    // Only 32-bit offsets are kept, so any high part is refused.
    if (h == nullptr || distanceHigh != nullptr) {
        Refuse(EINVAL);
        return INVALID_SET_FILE_POINTER;
    }
    // Any method other than FILE_BEGIN or FILE_CURRENT counts from the end.
    const int64_t base = method == FILE_BEGIN     ? 0
                         : method == FILE_CURRENT ? (int64_t)h->position
                                                  : (int64_t)g_files[h->path].size();
    const int64_t target = base + distance;
    // A target at or above INVALID_SET_FILE_POINTER could not be told apart from failure. For
    // example, FILE_END with distance -20 on a 10-byte file gives -10 and is refused.
    if (target < 0 || target >= (int64_t)INVALID_SET_FILE_POINTER) {
        Refuse(EINVAL);
        return INVALID_SET_FILE_POINTER;
    }
    h->position = (uint32_t)target;
    return (DWORD)target;
}

// Removing the handle also drops its sharing claim and lets renames of its file go ahead.
BOOL CloseHandle(HANDLE handle) { return g_handles.erase((intptr_t)handle) == 1 ? TRUE : Refuse(EBADF); }

// File times are not kept, so only the handle is checked.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME*, const FILETIME*) {
    return Find(file) != nullptr ? TRUE : Refuse(EBADF);
}

BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags) {
    const std::string from = Key(existing), to = Key(newName);
    auto source = g_files.find(from);
    // Only files move; a folder as the source gives ENOENT.
    if (source == g_files.end()) return Refuse(ENOENT);
    if (g_folders.count(to) != 0) return Refuse(EISDIR);
    if (!FolderExists(Parent(to))) return Refuse(ENOENT);
    if (g_files.count(to) != 0 && !(flags & MOVEFILE_REPLACE_EXISTING)) return Refuse(EEXIST);
    if (IsOpen(to) || IsOpen(from)) return Refuse(EBUSY);
    // A move onto the same key ends here, after every check, and leaves the file as it is.
    if (from == to) return TRUE;
    std::vector<uint8_t> bytes;
    // The contents move by swap rather than copy, and any file already at the target is replaced.
    bytes.swap(source->second);
    g_files.erase(source);
    g_files[to].swap(bytes);
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(const char* directory, ULARGE_INTEGER* freeToCaller,
                         ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFree) {
    if (!FolderExists(Key(directory))) return Refuse(ENOENT);
    // By default all three fields report half the largest 64-bit value; SetFreeSpaceAnswer with 0
    // or more sets them all to that value.
    const uint64_t bytes = g_freeSpaceAnswer >= 0 ? (uint64_t)g_freeSpaceAnswer : UINT64_MAX / 2;
    if (freeToCaller) freeToCaller->QuadPart = bytes;
    if (totalBytes) totalBytes->QuadPart = bytes;
    if (totalFree) totalFree->QuadPart = bytes;
    return TRUE;
}

void SetFreeSpaceAnswer(int64_t bytes) { g_freeSpaceAnswer = bytes; }

bool PathExists(const char* path) {
    const std::string key = Key(path);
    // The empty key, the root, never counts as existing, even though FolderExists accepts it as a
    // parent.
    return !key.empty() && (g_files.count(key) != 0 || g_folders.count(key) != 0);
}

bool MakeFolder(const char* path) {
    const std::string key = Key(path);
    // Parents are not created, so "a/b" needs "a" to exist first.
    if (key.empty() || PathExists(path)) return Refuse(EEXIST);
    if (!FolderExists(Parent(key))) return Refuse(ENOENT);
    g_folders.insert(key);
    return true;
}

bool QueryIsFolder(const char* path, bool* isFolder) {
    const std::string key = Key(path);
    if (!PathExists(path)) return Refuse(ENOENT);
    *isFolder = g_folders.count(key) != 0;
    return true;
}

bool RemoveFile(const char* path) { return g_files.erase(Key(path)) == 1 ? true : Refuse(ENOENT); }

// Folder listings: the entries directly in the folder, files and folders,
// whatever the pattern's name part.
namespace {

// A snapshot taken at StartListing, so later changes to the maps do not show in it. next is the
// index of the entry NextListing hands out next.
struct Listing {
    std::vector<FolderEntry> entries;
    size_t next;
};

void AddEntry(Listing* l, const std::string& name, bool folder, size_t size) {
    FolderEntry e = {};
    // Times are -1, the unknown value, and a size over 32 bits is cut to its low bits by the cast.
    e.attributes = folder ? (uint32_t)FOLDER_ATTR_DIRECTORY : 0u;
    e.creationTime = e.accessTime = e.writeTime = -1;
    e.size = (uint32_t)size;
    // A name that does not fit, with its NUL, into the name field is left out of the listing.
    if (name.size() >= sizeof e.name) return;
    memcpy(e.name, name.c_str(), name.size() + 1);
    l->entries.push_back(e);
}

}  // namespace

intptr_t StartListing(const char* pattern, FolderEntry* entry) {
    const std::string folder = Parent(Key(pattern));
    if (!FolderExists(folder)) return -1;
    Listing* l = new Listing{{}, 0};
    const std::string prefix = folder + "/";
    // Files come first, then folders, each in key order. Only direct children pass, because their
    // parent must equal the folder.
    for (const auto& f : g_files)
        if (f.first.compare(0, prefix.size(), prefix) == 0 && Parent(f.first) == folder)
            AddEntry(l, f.first.substr(prefix.size()), false, f.second.size());
    for (const std::string& d : g_folders)
        if (d.compare(0, prefix.size(), prefix) == 0 && Parent(d) == folder)
            AddEntry(l, d.substr(prefix.size()), true, 0);
    // An empty folder has no first entry, so it returns -1 and the snapshot is freed.
    if (!NextListing((intptr_t)l, entry)) {
        delete l;
        return -1;
    }
    return (intptr_t)l;
}

bool NextListing(intptr_t handle, FolderEntry* entry) {
    // The handle is the Listing pointer itself, so it must come from StartListing and must not
    // have been closed yet.
    Listing* l = reinterpret_cast<Listing*>(handle);
    if (l->next >= l->entries.size()) return false;
    *entry = l->entries[l->next++];
    return true;
}

void CloseListing(intptr_t handle) { delete reinterpret_cast<Listing*>(handle); }
