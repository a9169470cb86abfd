// A file or folder that lzhx holds open by the path given on its command
// line, and the name by which the engine opens that same file again.
//
// The engine's paths are code page 932 of at most 259 bytes (its folder
// text leaves room for member names); a user's path need be neither
// (/home/josé, a folder deep down). Linux names every open descriptor
// /proc/self/fd/N, a short ASCII path that leads to the file or folder
// held whatever its own name, and that is the engine's name for it. Where
// /proc is not mounted, the path's own code page 932 form is used, when it
// has one. The descriptor is closed with the object.
#ifndef TOOLS_LZHX_HELD_PATH_H
#define TOOLS_LZHX_HELD_PATH_H

#include <cstdint>
#include <string>

class CHeldPath {
public:
    CHeldPath() = default;
    ~CHeldPath();
    CHeldPath(const CHeldPath&) = delete;
    CHeldPath& operator=(const CHeldPath&) = delete;

    // An existing file, for reading. False with errno set; EILSEQ when it
    // has no name the engine can open, ESPIPE for a pipe.
    bool OpenFile(const char* path);
    // A folder, made first with any missing folders above it. False with
    // errno set; ENOTDIR also when a file of that name is in the way.
    bool OpenFolder(const char* path);
    // After OpenFolder failed: the level of its path that could not be
    // made or is no folder ("" when the folder itself could not be opened).
    const std::string& FailedLevel() const { return m_failedLevel; }

    const char* EngineName() const { return m_engineName; }
    int Descriptor() const { return m_fd; }
    int64_t Size() const;  // of a file, -1 when unknown

private:
    bool Name(const char* path);

    int m_fd = -1;
    std::string m_failedLevel;
    char m_engineName[4096] = {};
};

#endif
