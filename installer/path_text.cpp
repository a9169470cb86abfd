/*
 * Byte-level helpers that cut and extend paths inside fixed buffers; those that add text return
 * false instead of truncating.
 */
#include "installer/path_text.h"

#include <cstring>

#include "platform/platform.h"

bool HasRemovableBackslash(const char* text) {
    int i = ReverseFindChar(text, '\\');
    // An index above 2 spares a drive root: "C:\" gives 2, so false; "C:\App\" gives 6, its last
    // index, so true.
    return i > 2 && i == (int)strlen(text) - 1;
}

bool AppendText(char* text, size_t size, const char* src) {
    size_t used = strlen(text);
    size_t add = strlen(src);
    // The 1 counts the terminator: 250 used bytes take at most 9 more in 260.
    if (used + add + 1 > size) return false;
    memcpy(text + used, src, add + 1);
    return true;
}

bool AppendBackslashIfMissing(char* text, size_t size) {
    if (EndsWithBackslash(text)) return true;
    return AppendText(text, size, "\\");
}

void CutAfterLastBackslash(char* path) {
    int i = ReverseFindChar(path, '\\');
    path[i + 1] = '\0';
}

bool DriveRootOf(char* windowsDir, size_t size) {
    if (strlen(windowsDir) >= 3 && windowsDir[1] == ':' && windowsDir[2] == '\\')
        windowsDir[3] = '\0';
    return AppendBackslashIfMissing(windowsDir, size);
}

bool PrepareInstallFolder(char* folder, const char* exeName) {
    size_t len = strlen(folder);
    size_t separator = EndsWithBackslash(folder) ? 0 : 1;
    // A 250-byte folder lacking a backslash, plus a 9-byte name, needs 261 bytes: refused, text
    // unchanged.
    if (len + separator + strlen(exeName) + 1 > (size_t)kPathSize) return false;
    if (separator) AppendText(folder, kPathSize, "\\");
    return true;
}

bool NormaliseFolder(const char* absolute, char* bare, char* folder,
                     const char* nameAfter) {
    size_t len = strlen(absolute);
    if (len + 1 > (size_t)kPathSize) return false;
    memcpy(bare, absolute, len + 1);
    // A root such as "C:\" keeps its backslash in bare, so it stays whole for the existence tests.
    if (HasRemovableBackslash(bare)) bare[len - 1] = '\0';
    memcpy(folder, bare, strlen(bare) + 1);
    if (!AppendBackslashIfMissing(folder, kPathSize)) return false;
    return strlen(folder) + strlen(nameAfter) + 1 <= (size_t)kPathSize;
}
