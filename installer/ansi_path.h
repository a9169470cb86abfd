// ANSI names for paths the system gives in UTF-16. The installer opens files
// and folders through the ANSI calls; a path whose name holds a character
// the ANSI code page lacks (Hangul, emoji, kanji outside code page 932)
// comes out of those calls with '?' in it, or with a look-alike (é as e)
// that names another file.
#ifndef INSTALLER_ANSI_PATH_H
#define INSTALLER_ANSI_PATH_H

#include <windows.h>

// Writes into `out` (kPathSize bytes) an ANSI text that names the same file
// or folder as `path`: the path itself when it converts without loss, else
// its short form (8.3 names are plain ASCII) when that converts without
// loss and fits. False, with `out` empty, when neither does: the volume
// keeps no short names, or the short form is too long.
bool AnsiPathOf(const wchar_t* path, char* out);

#endif
