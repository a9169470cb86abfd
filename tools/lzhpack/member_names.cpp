#include "tools/lzhpack/member_names.h"

#include <cstring>
#include <stdexcept>
#include <wctype.h>

#include "platform/platform.h"
#include "tools/lzhpack/archive_writer.h"

namespace lzhpack {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// The code point at text[*at], *at moved past it. The text came through
// iconv, so it is valid UTF-8.
char32_t NextCodePoint(const std::string& text, size_t* at) {
    const unsigned char lead = (unsigned char)text[*at];
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length && *at + (size_t)i < text.size(); ++i)
        c = (c << 6) | ((unsigned char)text[*at + (size_t)i] & 0x3F);
    *at += (size_t)length;
    return c;
}

}  // namespace

std::string MemberName(const std::string& path, const std::string& native) {
    char ansi[1024];
    if (!NativePathToAnsi(native.c_str(), ansi, sizeof ansi))
        Fail("name of " + path + " has no code page 932 form");
    if (strlen(ansi) > (size_t)kMaxNameBytes)
        Fail("name of " + path + " is longer than 259 bytes in code page 932");
    std::string problem = WindowsNameProblem(ansi);
    // ¥ has no code of its own in code page 932: it is stored as '\\',
    // which Windows reads as a folder separator.
    if (problem.find("'\\'") != std::string::npos && native.find('\\') == std::string::npos &&
        native.find("\xC2\xA5") != std::string::npos)
        problem = "contains '\xC2\xA5', which code page 932 stores as '\\', a folder separator "
                  "on Windows";
    if (!problem.empty()) Fail("cannot pack " + path + ": the name " + problem);
    // Windows reads each code back by one table; some characters are
    // stored as the code of another. The name checked has no '\\' left.
    char back[1024] = "";
    if (!AnsiPathToNative(ansi, back, sizeof back) || native != back)
        Fail("cannot pack " + path + ": the name " + native + " comes back from code page 932 "
             "as " + back + ", the name Windows would give the file");
    return ansi;
}

CCaseKeys::CCaseKeys() : m_locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0)) {
    if (m_locale == (locale_t)0)
        Fail("no C.UTF-8 locale, whose upper-case mapping tells which names Windows takes "
             "for one");
}

CCaseKeys::~CCaseKeys() { freelocale(m_locale); }

std::u32string CCaseKeys::Key(const std::string& native) const {
    std::u32string key;
    for (size_t at = 0; at < native.size();) {
        const char32_t c = NextCodePoint(native, &at);
        // A character past the BMP is two UTF-16 units, which NTFS leaves as they are.
        key += c > 0xFFFF ? c : (char32_t)towupper_l((wint_t)c, m_locale);
    }
    return key;
}

}  // namespace lzhpack
