// Member names: the code page 932 bytes a file is packed under, and which
// names Windows takes for one file.
//
// The installer creates each member's file by its code page 932 name, and
// Windows turns that name into Unicode its own way; a name is packed only
// when that gives back the file's own name. NTFS looks names up without
// regard to case: two members it would take for one file are refused.
//
// Failures are thrown as std::runtime_error with the whole message, as
// everywhere in lzhpack (see main.cpp).
#ifndef TOOLS_LZHPACK_MEMBER_NAMES_H
#define TOOLS_LZHPACK_MEMBER_NAMES_H

#include <locale.h>
#include <string>

namespace lzhpack {

// The code page 932 name of the file at `path`, whose own name is
// `native` (UTF-8). Refused, naming the file: a name with no code page 932
// form, of more than 259 bytes in it, one Windows cannot create
// (WindowsNameProblem; a '¥' is stored as '\'), and one whose code page
// 932 form comes back as another name ('〜' U+301C is stored as the code
// Windows reads as '～' U+FF5E).
std::string MemberName(const std::string& path, const std::string& native);

// The key under which NTFS finds a name: each UTF-16 unit upper-cased by
// the one-to-one mapping of its volume's upper-case table. That table is
// Unicode's simple upper-case mapping of the BMP, which the C library's
// C.UTF-8 locale holds too: for every letter code page 932 has (A-Z,
// full-width Latin, Greek, Cyrillic, Roman numerals) the two agree.
class CCaseKeys {
public:
    CCaseKeys();  // throws when the C.UTF-8 locale is missing
    ~CCaseKeys();
    CCaseKeys(const CCaseKeys&) = delete;
    CCaseKeys& operator=(const CCaseKeys&) = delete;

    // `native` (valid UTF-8) as NTFS compares it.
    std::u32string Key(const std::string& native) const;

private:
    locale_t m_locale;
};

}  // namespace lzhpack

#endif
