/*
 * Turns names from archives and text from the command line into terminal text with a column width.
 * ShowName walks a code page 932 name one character at a time by CharLength and converts each to
 * UTF-8, escaping whatever it cannot show. ShowPath first unifies separators, then defers to
 * ShowName. ShowText only escapes control bytes in text already UTF-8.
 */
#include "tools/lzhx/shown.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

void AppendEscape(std::string& text, unsigned char byte) {
    // Four characters plus the terminator: byte 0x1B becomes "\x1B".
    char escape[5];
    snprintf(escape, sizeof escape, "\\x%02X", byte);
    text += escape;
}

// U+0080 to U+009F, two bytes in UTF-8.
bool IsC1(const unsigned char* utf8) {
    return utf8[0] == 0xC2 && utf8[1] >= 0x80 && utf8[1] <= 0x9F;
}

}  // namespace

Shown ShowName(const char* ansi) {
    Shown shown{"", 0};
    for (int i = 0; ansi[i] != 0;) {
        const int n = CharLength(ansi, i);
        const unsigned char first = (unsigned char)ansi[i];
        if (n == 1 && first >= 0x20 && first < 0x7F) {
            shown.text += ansi[i];  // ASCII is the same in both
            shown.width += 1;
            i += 1;
            continue;
        }
        char utf8[8];
        // A character is escaped byte by byte when it starts below 0x20, is DEL, fails to convert,
        // or converts to a C1 control.
        if (first >= 0x20 && first != 0x7F && AnsiCharToUtf8(ansi + i, n, utf8, sizeof utf8) &&
            !IsC1((const unsigned char*)utf8)) {
            shown.text += utf8;
            shown.width += n;
        } else {
            for (int k = 0; k < n; ++k) AppendEscape(shown.text, (unsigned char)ansi[i + k]);
            shown.width += 4 * n;
        }
        i += n;
    }
    return shown;
}

Shown ShowPath(const char* ansi) {
    std::string text = ansi;
    // Stepping by CharLength keeps a trail byte equal to '\\' inside a double-byte character from
    // being taken as a separator.
    for (size_t i = 0; i < text.size(); i += (size_t)CharLength(text.c_str(), (int)i))
        if (text[i] == '\\' || text[i] == '\xFF') text[i] = '/';
    return ShowName(text.c_str());
}

std::string ShowText(const char* utf8) {
    std::string text;
    for (const unsigned char* p = (const unsigned char*)utf8; *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F) {
            AppendEscape(text, *p);
        } else if (IsC1(p)) {
            AppendEscape(text, p[0]);
            AppendEscape(text, p[1]);
            ++p;
        } else {
            text += (char)*p;
        }
    }
    return text;
}
