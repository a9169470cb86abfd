#include "installer/ansi_path.h"

#include "installer/path_text.h"

#ifndef WC_ERR_INVALID_CHARS
#define WC_ERR_INVALID_CHARS 0x00000080
#endif

namespace {

// True when `wide` converts into `out` (kPathSize bytes) with every
// character kept. Best-fit look-alikes (é written as e) count as lost: they
// name another file. A UTF-8 ANSI code page has no default character and
// refuses the used-default flag; there only a lone surrogate is lost.
bool ConvertExactly(const wchar_t* wide, char* out) {
    BOOL usedDefault = FALSE;
    bool utf8 = GetACP() == CP_UTF8;
    int length = WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                                     wide, -1, out, kPathSize, nullptr,
                                     utf8 ? nullptr : &usedDefault);
    // A text too long for the buffer fails as a whole, never cut.
    if (length > 0 && !usedDefault) return true;
    out[0] = '\0';
    return false;
}

}  // namespace

bool AnsiPathOf(const wchar_t* path, char* out) {
    if (ConvertExactly(path, out)) return true;
    // Where short names are switched off the call gives the long form back,
    // which then fails the same test.
    wchar_t shortPath[kPathSize];
    DWORD length = GetShortPathNameW(path, shortPath, kPathSize);
    if (length == 0 || length >= (DWORD)kPathSize) {
        out[0] = '\0';
        return false;
    }
    return ConvertExactly(shortPath, out);
}
