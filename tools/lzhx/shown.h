// Text as lzhx puts it on a terminal. Names come from archives, and an
// archive is untrusted input: a control character in a name (an escape
// sequence is an attack on the terminal) is shown as a \xHH escape, never
// as itself.
#ifndef TOOLS_LZHX_SHOWN_H
#define TOOLS_LZHX_SHOWN_H

#include <string>

struct Shown {
    std::string text;  // UTF-8
    int width;         // columns on a terminal
};

// A member name in code page 932 as UTF-8. A double-byte character takes
// two columns and every single byte one (half-width katakana included),
// the widths the code page was made for. Bytes that are control
// characters or not code page 932 become escapes of four columns.
Shown ShowName(const char* ansi);

// A stored path as ShowName shows a name, with '/' between its levels
// whichever separator ('\\', '/' or 0xFF) the archive has there.
Shown ShowPath(const char* ansi);

// UTF-8 text from the command line (a path, a member name) with its
// control characters, C1 ones included, as escapes.
std::string ShowText(const char* utf8);

#endif
