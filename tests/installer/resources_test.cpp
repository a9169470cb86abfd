// Checks the built installer executable itself: its dialog templates and
// strings as compiled (the resource compiler adds style bits of its own to
// some statements), its icon, manifest and imports, that the engine's scan
// of the file meets the carried archive first, that the record of the
// archive is the payload's, and that nothing in it depends on when or
// where it was built. Skipped when the Windows build has not been made.
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/crc32.h"
#include "engine/lzh_extractor.h"
#include "engine/payload_record.h"
#include "tests/installer/pe_resources.h"
#include "tests/support/header_list.h"

namespace {

// Language id that every resource checked here must carry, except the manifest; the tests compare
// it with the language level of the resource tree.
const uint32_t kJapanese = 0x0411;
// Numbered resource types, as stored in the first level of the tree; a named type such as ARCHIVES
// is looked up by its string instead.
const uint32_t RT_ICON_ = 3, RT_DIALOG_ = 5, RT_STRING_ = 6, RT_RCDATA_ = 10,
               RT_GROUP_ICON_ = 14, RT_VERSION_ = 16, RT_MANIFEST_ = 24;

// Style bits, spelled here rather than taken from a Windows header.
const uint32_t WS_POPUP_ = 0x80000000, WS_CHILD_ = 0x40000000, WS_VISIBLE_ = 0x10000000,
               WS_CAPTION_ = 0x00C00000, WS_BORDER_ = 0x00800000, WS_SYSMENU_ = 0x00080000,
               WS_GROUP_ = 0x00020000, WS_TABSTOP_ = 0x00010000, DS_MODALFRAME_ = 0x80,
               DS_CENTER_ = 0x800, DS_SETFONT_ = 0x40, SS_LEFT_ = 0, SS_CENTER_ = 1,
               SS_ICON_ = 3, SS_NOPREFIX_ = 0x80, SS_CENTERIMAGE_ = 0x200,
               SS_SUNKEN_ = 0x1000, BS_PUSHBUTTON_ = 0, BS_DEFPUSHBUTTON_ = 1,
               BS_AUTOCHECKBOX_ = 3, ES_LEFT_ = 0, ES_AUTOHSCROLL_ = 0x80;
// Every expected control is a visible child window; each control's own style bits are added to
// this.
const uint32_t kChild = WS_CHILD_ | WS_VISIBLE_;
// Predefined classes are stored in a template as 0xFFFF followed by one of these ordinals.
// PROGRESS is 0 only as a marker, because the progress bar's class is stored by name, and the
// template check compares that name.
const uint16_t BUTTON = 0x80, EDIT = 0x81, STATIC = 0x82, PROGRESS = 0;

// Decodes UTF-8 sequences of one to three bytes into single UTF-16 code units, enough for this
// file's literals; e.g. E3 81 82 gives 0x3000 | 0x40 | 0x02 = 0x3042.
std::u16string Utf16(const char* utf8) {
    std::u16string out;
    const unsigned char* p = (const unsigned char*)utf8;
    while (*p) {
        uint32_t c;
        if (*p < 0x80) {
            c = *p++;
        } else if ((*p & 0xE0) == 0xC0) {
            c = (*p++ & 0x1Fu) << 6;
            c |= *p++ & 0x3Fu;
        } else {
            c = (*p++ & 0x0Fu) << 12;
            c |= (*p++ & 0x3Fu) << 6;
            c |= *p++ & 0x3Fu;
        }
        out += (char16_t)c;
    }
    return out;
}

// Byte length of a UTF-16 text in code page 932; -1 if it has no such form.
int Cp932Length(const std::u16string& text) {
    // Converts from little-endian UTF-16 to code page 932; if the iconv build lacks either
    // encoding, the result is -1, the same as for text with no such form.
    iconv_t cd = iconv_open("CP932", "UTF-16LE");
    if (cd == (iconv_t)-1) return -1;
    std::string in;
    // Writes each code unit low byte first, to match the UTF-16LE source encoding given to
    // iconv_open.
    for (char16_t c : text) {
        in += (char)(c & 0xFF);
        in += (char)(c >> 8);
    }
    // A character takes at most two bytes in code page 932, so twice the input's byte count is
    // room enough; the four extra bytes keep the buffer nonempty for an empty text.
    std::vector<char> out(in.size() * 2 + 4);
    char* src = &in[0];
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    // One call converts the whole text and returns (size_t)-1 on any unconvertible unit. The
    // length is the buffer size minus the unused room, e.g. 27 written bytes leave out.size() - 27
    // in outLeft.
    size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    return r == (size_t)-1 ? -1 : (int)(out.size() - outLeft);
}

// Every test loads the built installer before it runs. The installer is found through an
// environment variable, and the test is skipped when that variable or the executable is missing.
class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = getenv("QUORVALINEX_WINDOWS_BUILD_DIR");
        // GTEST_SKIP in SetUp marks the test skipped, and its body does not run.
        if (build == nullptr) GTEST_SKIP() << "no Windows build";
        m_build = build;
        m_path = m_build + "/installer/QuorvalinexSetup.exe";
        // Opening the file first makes a missing build skip the test rather than fail it in Load.
        if (!std::ifstream(m_path)) GTEST_SKIP() << "no Windows build";
        std::string error;
        // A load failure stops the test and shows the reader's reason.
        ASSERT_TRUE(m_pe.Load(m_path, &error)) << error;
    }

    // A resource's bytes; fails the test when it is missing.
    std::vector<uint8_t> Data(const PeResource* r) {
        // A null resource yields no bytes, so the size and content comparisons that follow fail
        // instead of reading memory.
        if (r == nullptr) return {};
        // fileOffset and size come from PeFile's walk of the resource tree, which keeps them
        // inside Bytes().
        const uint8_t* begin = m_pe.Bytes().data() + r->fileOffset;
        return std::vector<uint8_t>(begin, begin + r->size);
    }

    std::string m_build;
    std::string m_path;
    PeFile m_pe;
};

// Sequential reader of a classic dialog template.
class TemplateReader {
public:
    // Only a reference to the bytes is kept, so the vector must outlive the reader. A read past
    // the end clears ok() and returns 0 without moving, so every later read fails too.
    explicit TemplateReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    uint16_t Word() {
        if (m_at + 2 > m_bytes.size()) {
            m_ok = false;
            return 0;
        }
        // Template words are little-endian.
        uint16_t v = (uint16_t)(m_bytes[m_at] | m_bytes[m_at + 1] << 8);
        m_at += 2;
        return v;
    }
    uint32_t Dword() {
        uint32_t low = Word();
        // The low word comes first, e.g. bytes C0 08 C8 80 give 0x80C808C0, which is the dialog
        // style these tests expect.
        return low | (uint32_t)Word() << 16;
    }
    std::u16string Text() {
        std::u16string s;
        // Reading stops at the zero terminator, or when a read fails; a missing terminator
        // therefore ends at the end of the bytes with ok() false.
        while (m_ok) {
            uint16_t c = Word();
            if (c == 0) break;
            s += (char16_t)c;
        }
        return s;
    }
    // An ordinal (0xFFFF then a number) is returned as u"#<number>".
    std::u16string TextOrOrdinal() {
        // The first word is consumed only if it is the ordinal marker; otherwise the position is
        // rewound so the text starts at that word. E.g. FF FF 80 00 gives u"#128", the button
        // class.
        size_t mark = m_at;
        if (Word() == 0xFFFF) {
            std::string n = "#" + std::to_string(Word());
            return std::u16string(n.begin(), n.end());
        }
        m_at = mark;
        return Text();
    }
    // Rounds the position up to a multiple of four: 22 becomes 24, and 24 stays 24.
    void AlignDword() { m_at = (m_at + 3) & ~(size_t)3; }
    bool AtEnd() const { return m_at >= m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_at = 0;
    bool m_ok = true;
};

// One expected control item, listed in the order the template stores them.
struct Control {
    int id;
    uint16_t classOrdinal;  // 0: the class is the progress bar, by name
    const char* text;       // "#201": an ordinal (the icon)
    int x, y, cx, cy;
    uint32_t style;
};

// An expected dialog template; the size of its control list is the item count the template must
// declare.
struct Dialog {
    int id;
    int cx, cy;
    std::vector<Control> controls;
};

// Texts are UTF-8 here and are converted with Utf16 before comparison. Positions and sizes are in
// dialog units and must match exactly.
const Dialog kDialogs[] = {
    {101, 134, 119,
     {{-1, STATIC, "#201", 10, 10, 20, 20, kChild | SS_ICON_},
      {-1, STATIC, "処理を選択して下さい", 35, 15, 80, 10,
       kChild | WS_GROUP_ | SS_CENTER_ | SS_CENTERIMAGE_},
      {1001, BUTTON, "‘ReadMe.txt’を見る (&R)", 35, 40, 80, 15,
       kChild | WS_TABSTOP_ | BS_PUSHBUTTON_},
      {1002, BUTTON, "ｲﾝｽﾄｰﾙする (&X)", 35, 65, 80, 15, kChild | WS_TABSTOP_ | BS_PUSHBUTTON_},
      {2, BUTTON, "処理中止", 35, 90, 80, 15, kChild | WS_TABSTOP_ | BS_PUSHBUTTON_}}},
    {102, 199, 93,
     {{-1, STATIC, "以下のﾌｧｲﾙを解凍しています", 10, 10, 180, 8, kChild | WS_GROUP_ | SS_LEFT_},
      {1003, STATIC, "", 10, 25, 180, 8, kChild | WS_GROUP_ | SS_LEFT_ | SS_NOPREFIX_},
      {1004, PROGRESS, "Progress1", 10, 45, 180, 15, kChild | WS_BORDER_},
      {2, BUTTON, "中止", 145, 70, 45, 15, kChild | WS_TABSTOP_ | BS_PUSHBUTTON_}}},
    {103, 239, 109,
     {{1005, STATIC, "", 10, 10, 220, 10, kChild | WS_GROUP_ | SS_LEFT_},
      {1006, EDIT, "", 10, 25, 175, 14,
       kChild | WS_BORDER_ | WS_TABSTOP_ | ES_LEFT_ | ES_AUTOHSCROLL_},
      {1007, BUTTON, "参照(&R)", 190, 25, 40, 15,
       kChild | WS_GROUP_ | WS_TABSTOP_ | BS_PUSHBUTTON_},
      {1008, BUTTON, "ｽﾀｰﾄﾒﾆｭｰにQuorvalinexを追加する(&M)", 15, 50, 210, 10,
       kChild | WS_GROUP_ | WS_TABSTOP_ | BS_AUTOCHECKBOX_},
      {1009, BUTTON, "ﾃﾞｽｸﾄｯﾌﾟにQuorvalinexのｼｮｰﾄｶｯﾄを作成する(&S)", 15, 65, 210, 10,
       kChild | WS_GROUP_ | WS_TABSTOP_ | BS_AUTOCHECKBOX_},
      {1, BUTTON, "OK", 70, 85, 40, 15, kChild | WS_GROUP_ | WS_TABSTOP_ | BS_DEFPUSHBUTTON_},
      {2, BUTTON, "ｷｬﾝｾﾙ", 125, 85, 40, 15, kChild | WS_TABSTOP_ | BS_PUSHBUTTON_}}},
    {104, 169, 93,
     {{-1, STATIC, "しばらくお待ち下さい", 10, 10, 150, 8, kChild | WS_GROUP_ | SS_CENTER_},
      {-1, STATIC, "旧ﾊﾞｰｼﾞｮﾝのQuorvalinexを探しています", 10, 25, 150, 8,
       kChild | WS_GROUP_ | SS_CENTER_},
      {1010, STATIC, "Static", 15, 45, 140, 15,
       kChild | WS_BORDER_ | WS_GROUP_ | SS_CENTER_ | SS_NOPREFIX_ | SS_CENTERIMAGE_ |
           SS_SUNKEN_},
      {2, BUTTON, "中止", 110, 70, 45, 15, kChild | WS_TABSTOP_ | BS_PUSHBUTTON_}}},
};

TEST_F(Setup, DialogTemplatesAreExactlyAsDesigned) {
    for (const Dialog& d : kDialogs) {
        SCOPED_TRACE("dialog " + std::to_string(d.id));
        const PeResource* r = m_pe.Find(RT_DIALOG_, d.id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->language, kJapanese);
        std::vector<uint8_t> bytes = Data(r);
        ASSERT_GE(bytes.size(), 4u);
        // An extended template holds 0xFFFF in bytes 2 and 3, after its version word, while a
        // classic one starts with its style dword. The reader only understands the classic layout.
        ASSERT_FALSE(bytes[2] == 0xFF && bytes[3] == 0xFF) << "an extended template";
        TemplateReader t(bytes);
        EXPECT_EQ(t.Dword(), WS_POPUP_ | WS_CAPTION_ | WS_SYSMENU_ | DS_MODALFRAME_ |
                                 DS_CENTER_ | DS_SETFONT_);
        EXPECT_EQ(t.Dword(), 0u) << "extended style";
        // The declared item count must equal the expected one, so an added or dropped control
        // fails here as well as in the loop.
        EXPECT_EQ(t.Word(), d.controls.size());
        EXPECT_EQ(t.Word(), 0);  // x
        EXPECT_EQ(t.Word(), 0);  // y
        EXPECT_EQ(t.Word(), d.cx);
        EXPECT_EQ(t.Word(), d.cy);
        // Zero words mean no menu and the default dialog class. DS_SETFONT makes the caption be
        // followed by a point size and a face name.
        EXPECT_EQ(t.Word(), 0) << "menu";
        EXPECT_EQ(t.Word(), 0) << "class";
        EXPECT_EQ(t.Text(), Utf16("Quorvalinex Ver1.22 ｾｯﾄｱｯﾌﾟ"));
        EXPECT_EQ(t.Word(), 9) << "point size";
        EXPECT_EQ(t.Text(), Utf16("ＭＳ Ｐゴシック"));
        for (const Control& c : d.controls) {
            SCOPED_TRACE("control " + std::to_string(c.id));
            // Each item starts on a dword boundary after the previous item's creation-data word.
            t.AlignDword();
            EXPECT_EQ(t.Dword(), c.style);
            EXPECT_EQ(t.Dword(), 0u) << "extended style";
            EXPECT_EQ(t.Word(), c.x);
            EXPECT_EQ(t.Word(), c.y);
            EXPECT_EQ(t.Word(), c.cx);
            EXPECT_EQ(t.Word(), c.cy);
            // The id is stored as a 16-bit word, so -1 is stored as 0xFFFF; the cast makes the
            // expected -1 compare as 65535.
            EXPECT_EQ(t.Word(), (uint16_t)c.id);
            // Ordinal classes compare as text, e.g. BUTTON becomes u"#128", the same form
            // TextOrOrdinal returns.
            if (c.classOrdinal != PROGRESS)
                EXPECT_EQ(t.TextOrOrdinal(), u"#" + Utf16(std::to_string(c.classOrdinal).c_str()));
            else  // class names are case-blind; the compiler stores capitals
                EXPECT_EQ(t.TextOrOrdinal(), u"MSCTLS_PROGRESS32");
            // A control's text is either a string or, for the icon, ordinal 201, which
            // TextOrOrdinal turns into the same "#201" that Utf16 gives.
            EXPECT_EQ(t.TextOrOrdinal(), Utf16(c.text));
            // No control carries creation data; a nonzero count would leave bytes that the next
            // item's reads would misinterpret.
            EXPECT_EQ(t.Word(), 0) << "creation data";
        }
        // After the final padding, the last item must end the resource exactly, so any trailing
        // item or byte fails AtEnd.
        t.AlignDword();
        EXPECT_TRUE(t.ok());
        EXPECT_TRUE(t.AtEnd());
    }
}

struct StringCase {
    int id;
    const char* text;
};

// Every string the table must hold, ids 2001 to 2017, as UTF-8.
const StringCase kStrings[] = {
    {2001, "Quorvalinex Ver1.22 ｾｯﾄｱｯﾌﾟ"},
    {2002, "ﾌｫﾙﾀﾞを選択して下さい"},
    {2003, "Program Files\\Quorvalinex"},
    {2004, "Quorvalinex"},
    {2005, "Quorvalinexへのｼｮｰﾄｶｯﾄ"},
    {2006, "‘Readme.txt’を解凍するﾌｫﾙﾀﾞを指定して下さい(&F)"},
    {2007, "Quorvalinexをｲﾝｽﾄｰﾙするﾌｫﾙﾀﾞを指定して下さい(&F)"},
    {2008, "ｲﾝｽﾄｰﾙ済みのQuorvalinexを探しますか？\n（ｲﾝｽﾄｰﾙ先ﾌｫﾙﾀﾞを自分で入力する場合は「いいえ」"
           "を選択して下さい）"},
    {2009, "このﾌｫﾙﾀﾞは存在しません。\n作成しますか？"},
    {2010, "このﾌｫﾙﾀﾞには既に‘Readme.txt’が存在します。\n上書きしますか？"},
    {2011, "このﾌｫﾙﾀﾞにQuorvalinexが既にｲﾝｽﾄｰﾙされています。\n上書きｲﾝｽﾄｰﾙしますか？\n\n（ｽﾀｰﾄ"
           "ﾒﾆｭｰへの登録、ﾃﾞｽｸﾄｯﾌﾟへのｼｮｰﾄｶｯﾄの\n追加を行なう場合は「いいえ」を選択して下さい）"},
    {2012, "ｲﾝｽﾄｰﾙは完了しました。\n今すぐQuorvalinexを起動しますか？"},
    {2013, "ﾌｫﾙﾀﾞを作成できません"},
    {2014, "ﾌｧｲﾙを作成できません"},
    {2015, "ﾌｧｲﾙにｱｸｾｽできません"},
    {2016, "ﾌｧｲﾙを解凍できません"},
    {2017, "ﾊﾟｽ名が無効です"},
};

// String tables hold 16 counted strings per block; block b has ids
// 16(b-1) to 16(b-1)+15.
std::vector<std::u16string> StringBlock(const std::vector<uint8_t>& bytes) {
    // Each entry is a length in UTF-16 units followed by that many units, with no terminator, so a
    // zero length is an empty string. When the bytes run out, the block yields fewer than 16
    // entries.
    std::vector<std::u16string> out;
    size_t at = 0;
    for (int i = 0; i < 16 && at + 2 <= bytes.size(); ++i) {
        size_t n = bytes[at] | bytes[at + 1] << 8;
        at += 2;
        std::u16string s;
        for (size_t k = 0; k < n && at + 2 <= bytes.size(); ++k, at += 2)
            s += (char16_t)(bytes[at] | bytes[at + 1] << 8);
        out.push_back(s);
    }
    return out;
}

TEST_F(Setup, StringTableHoldsExactlyTheMessages) {
    // Indexed by string id; 2048 slots cover blocks 1 to 128. Block 126 holds ids 2000 to 2015,
    // and block 127 holds ids 2016 to 2031.
    std::vector<std::u16string> all(2048);
    for (const PeResource& r : m_pe.Resources()) {
        if (!r.typeName.empty() || r.typeId != RT_STRING_) continue;
        EXPECT_EQ(r.language, kJapanese);
        std::vector<std::u16string> block = StringBlock(Data(&r));
        for (size_t i = 0; i < block.size(); ++i) {
            // The resource id is the block number, e.g. block 126, entry 1 gives 125 * 16 + 1 =
            // 2001. The assertion stops any block above 128 from writing out of range.
            uint32_t id = (r.id - 1) * 16 + (uint32_t)i;
            ASSERT_LT(id, all.size());
            all[id] = block[i];
        }
    }
    for (const StringCase& s : kStrings) EXPECT_EQ(all[s.id], Utf16(s.text)) << s.id;
    // Id 2000 shares block 126 but must be empty, and so must every id from 2018 on, so only 2001
    // to 2017 carry text.
    EXPECT_TRUE(all[2000].empty());
    for (size_t id = 2018; id < all.size(); ++id) EXPECT_TRUE(all[id].empty()) << id;
    // What the program handles are code page 932 bytes.
    EXPECT_EQ(Cp932Length(all[2011]), 161);
    EXPECT_EQ(Cp932Length(all[2001]), 27);
}

TEST_F(Setup, IconGroupHoldsTwoSixteenColourImages) {
    int groups = 0;
    for (const PeResource& r : m_pe.Resources())
        if (r.typeName.empty() && r.typeId == RT_GROUP_ICON_) ++groups;
    EXPECT_EQ(groups, 1) << "the only icon of the file";
    std::vector<uint8_t> group = Data(m_pe.Find(RT_GROUP_ICON_, 201));
    // A group icon resource is a 6-byte header followed by one 14-byte entry per image, so two
    // images give 34 bytes.
    ASSERT_EQ(group.size(), 6u + 2 * 14);
    // Byte 4 is the low byte of the header's image count.
    EXPECT_EQ(group[4], 2);  // two images
    const int sizes[] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        // Each entry holds width, height, colour count, a reserved byte, planes in bytes 4 and 5,
        // bit count in bytes 6 and 7, the image's byte size, and the icon's resource id in bytes
        // 12 and 13.
        const uint8_t* e = group.data() + 6 + 14 * i;
        EXPECT_EQ(e[0], sizes[i]);
        EXPECT_EQ(e[1], sizes[i]);
        EXPECT_EQ(e[2], 16) << "colours";
        EXPECT_EQ(e[6] | e[7] << 8, 4) << "bits per pixel";
        int iconId = e[12] | e[13] << 8;
        // The images are icon ids 1 and 2 in that order, and each must exist as its own Japanese
        // icon resource.
        EXPECT_EQ(iconId, i + 1);
        const PeResource* icon = m_pe.Find(RT_ICON_, iconId);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->language, kJapanese);
    }
}

TEST_F(Setup, ManifestAsksForCommonControlsSixAndHighestRights) {
    int manifests = 0;
    for (const PeResource& r : m_pe.Resources())
        if (r.typeName.empty() && r.typeId == RT_MANIFEST_) ++manifests;
    ASSERT_EQ(manifests, 1);
    ASSERT_NE(m_pe.Find(RT_MANIFEST_, 1), nullptr);
    EXPECT_EQ(m_pe.Find(RT_MANIFEST_, 1)->language, 0u) << "language-neutral";
    std::vector<uint8_t> bytes = Data(m_pe.Find(RT_MANIFEST_, 1));
    // The manifest is searched as raw bytes for fixed substrings, so attribute order, spacing and
    // quoting must match exactly.
    std::string text(bytes.begin(), bytes.end());
    const char* needed[] = {
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "requestedExecutionLevel level=\"highestAvailable\"",
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10
    };
    for (const char* n : needed) EXPECT_NE(text.find(n), std::string::npos) << n;
}

// Imported libraries are loaded, with what they import in turn, before
// any code of the installer runs; only core ones may be. shell32, ole32 and
// comctl32 are loaded later, once the DLL search is restricted.
TEST_F(Setup, ImportsOnlyCoreSystemLibraries) {
    // Names are compared after lowercasing, so any casing of these names is accepted.
    const char* system[] = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll",
                            "msvcrt.dll"};
    // An empty list would pass the loop below without checking anything.
    ASSERT_FALSE(m_pe.Imports().empty());
    for (std::string name : m_pe.Imports()) {
        for (char& c : name) c = (char)tolower((unsigned char)c);
        bool known = false;
        for (const char* s : system) known = known || name == s;
        EXPECT_TRUE(known) << name;
    }
}

// The engine finds the archive by scanning the file from its start: the
// first position that passes must be the carried archive's first byte.
TEST_F(Setup, ScanFindsTheCarriedArchiveFirst) {
    // ARCHIVES is a named type, so the lookup uses the string overload.
    const PeResource* archive = m_pe.Find(u"ARCHIVES", 301);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->language, kJapanese);
    // ArchiveStart scans the file as the engine does; equal offsets mean no earlier byte of the
    // executable passes the scan.
    EXPECT_EQ(lzhtest::ArchiveStart(m_path), (int64_t)archive->fileOffset);

    std::ifstream in(m_build + "/payload/quorvalinex.lzh", std::ios::binary);
    ASSERT_TRUE(in) << "the payload archive beside the installer";
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // The resource must equal the payload file byte for byte.
    EXPECT_TRUE(Data(archive) == expected) << "the resource is not the payload archive";
}

// The record of the archive is the build's: its length and the CRC-32 of
// the payload, and the engine finds it, with the archive where resource 301
// lies, and passes the archive's check.
TEST_F(Setup, RecordOfTheArchiveMatchesThePayload) {
    const PeResource* archive = m_pe.Find(u"ARCHIVES", 301);
    const PeResource* record = m_pe.Find(RT_RCDATA_, 302);
    ASSERT_NE(archive, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->language, kJapanese);
    const std::vector<uint8_t> payload = Data(archive);
    // The expected record is 12 bytes: the four-character tag, then the payload length and its
    // CRC-32, each little-endian, e.g. a length of 0x1234 adds 34 12 00 00.
    std::vector<uint8_t> expected = {'L', 'Z', 'R', '1'};
    // The CRC is started from 0 over the bytes of the archive resource.
    const uint32_t crc = Crc32Update(0, payload.data(), payload.size());
    for (uint32_t v : {(uint32_t)payload.size(), crc})
        for (int k = 0; k < 4; ++k) expected.push_back((uint8_t)(v >> (8 * k)));
    EXPECT_EQ(Data(record), expected);

    CPayloadRecord found;
    // The engine reads the record from the executable itself; the start and length it reports must
    // mark out exactly resource 301.
    ASSERT_EQ(ReadPayloadRecord(m_path.c_str(), &found), PAYLOAD_RECORD_FOUND);
    EXPECT_EQ((uint32_t)found.start, archive->fileOffset);
    EXPECT_EQ((uint32_t)found.length, archive->size);
    EXPECT_EQ(found.crc, crc);
    CLzhExtractor engine;
    // The payload check steps through the whole archive, and any failing step stops the test with
    // the engine's fault text.
    ASSERT_TRUE(engine.BeginPayloadCheck(m_path.c_str())) << engine.PayloadFault();
    bool done = false;
    while (!done) ASSERT_TRUE(engine.Step(&done)) << engine.PayloadFault();
}

// Every resource of the file, so that none comes or goes unnoticed.
struct ResourceCase {
    const char16_t* typeName;  // null: typeId
    uint32_t typeId, id, language;
};

// Thirteen entries; the size check in the test catches any extra resource, and each listed entry
// must be found with its language.
const ResourceCase kResources[] = {
    {nullptr, RT_ICON_, 1, kJapanese},       {nullptr, RT_ICON_, 2, kJapanese},
    {nullptr, RT_DIALOG_, 101, kJapanese},   {nullptr, RT_DIALOG_, 102, kJapanese},
    {nullptr, RT_DIALOG_, 103, kJapanese},   {nullptr, RT_DIALOG_, 104, kJapanese},
    {nullptr, RT_STRING_, 126, kJapanese},   {nullptr, RT_STRING_, 127, kJapanese},
    {nullptr, RT_GROUP_ICON_, 201, kJapanese}, {nullptr, RT_VERSION_, 1, kJapanese},
    {nullptr, RT_MANIFEST_, 1, 0},           {u"ARCHIVES", 0, 301, kJapanese},
    {nullptr, RT_RCDATA_, 302, kJapanese},
};

TEST_F(Setup, HoldsExactlyTheDesignedResources) {
    EXPECT_EQ(m_pe.Resources().size(), std::size(kResources));
    for (const ResourceCase& c : kResources) {
        const PeResource* r = c.typeName ? m_pe.Find(c.typeName, c.id) : m_pe.Find(c.typeId, c.id);
        ASSERT_NE(r, nullptr) << "type " << c.typeId << " id " << c.id;
        EXPECT_EQ(r->language, c.language) << "type " << c.typeId << " id " << c.id;
    }
}

// Reads a little-endian dword at byte offset at; the caller must keep at + 3 inside the vector, as
// the 52-byte size assertion does for offsets up to 48.
uint32_t Dword(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
           (uint32_t)bytes[at + 3] << 24;
}

struct VersionString {
    const char16_t* key;
    const char* value;  // UTF-8
};

// Listed in table order, because the test compares keys and values by index.
const VersionString kVersionStrings[] = {
    {u"CompanyName", "Tallowen"},
    {u"FileDescription", "Quorvalinex Ver1.22 ｾｯﾄｱｯﾌﾟ"},
    {u"FileVersion", "1.22"},
    {u"LegalCopyright", "Copyright (C) Tallowen. All rights reserved."},
    {u"OriginalFilename", "QuorvalinexSetup.exe"},
    {u"ProductName", "Quorvalinex"},
    {u"ProductVersion", "1.22"},
};

// The file's properties: a fixed part with version 1.22 for an application,
// one string table in Japanese and code page 932, and the translation entry
// that names it.
TEST_F(Setup, VersionInformationIsJapaneseAndNamesTheProduct) {
    const PeResource* r = m_pe.Find(RT_VERSION_, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->language, kJapanese);
    VersionNode root;
    std::string error;
    ASSERT_TRUE(ParseVersionInfo(Data(r), &root, &error)) << error;
    EXPECT_EQ(root.key, u"VS_VERSION_INFO");
    ASSERT_EQ(root.value.size(), 52u) << "fixed file information";
    // Version 1.22 is stored with major in the high word and minor in the low word: 1 << 16 | 22 =
    // 0x00010016. The flags mask at offset 24 is not among the checked fields.
    const struct {
        size_t at;
        uint32_t value;
        const char* what;
    } fixed[] = {{0, 0xFEEF04BD, "signature"},     {4, 0x00010000, "structure version"},
                 {8, 1 << 16 | 22, "file version"}, {12, 0, "file version, low part"},
                 {16, 1 << 16 | 22, "product version"}, {20, 0, "product version, low part"},
                 {28, 0, "flags"},                 {32, 0x00040004, "Windows NT, 32-bit"},
                 {36, 1, "an application"},        {40, 0, "subtype"},
                 {44, 0, "date"},                  {48, 0, "date, low part"}};
    for (const auto& f : fixed) EXPECT_EQ(Dword(root.value, f.at), f.value) << f.what;

    // StringFileInfo must come first and VarFileInfo second.
    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    EXPECT_EQ(strings.key, u"StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    const VersionNode& table = strings.children[0];
    // The key is the language in four hex digits followed by the code page in four: 0411 and 03A4,
    // which is 932.
    EXPECT_EQ(table.key, u"041103A4") << "Japanese, code page 932";
    ASSERT_EQ(table.children.size(), std::size(kVersionStrings));
    for (size_t i = 0; i < table.children.size(); ++i) {
        EXPECT_EQ(table.children[i].key, kVersionStrings[i].key);
        EXPECT_TRUE(table.children[i].text);
        EXPECT_EQ(table.children[i].Text(), Utf16(kVersionStrings[i].value));
    }

    const VersionNode& vars = root.children[1];
    EXPECT_EQ(vars.key, u"VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, u"Translation");
    // The translation value is the same pair as two little-endian words: 0x0411 and then 0x03A4.
    EXPECT_EQ(vars.children[0].value, (std::vector<uint8_t>{0x11, 0x04, 0xA4, 0x03}));
}

// Two builds of one commit give the same bytes only if no field holds the
// clock and no path of the build machine is carried. The link time stamp is
// SOURCE_DATE_EPOCH when the build had one (the tests must then see the
// same value), else 0; every other time field is 0 or that stamp.
TEST_F(Setup, BytesDependNeitherOnTheClockNorOnTheBuildFolder) {
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    // A variable that is not a number parses to 0, the same as an unset one; the cast keeps only
    // the low 32 bits.
    uint32_t stamp = epoch != nullptr ? (uint32_t)strtoul(epoch, nullptr, 10) : 0;
    const std::vector<PeTimeField>& times = m_pe.TimeFields();
    ASSERT_FALSE(times.empty());
    // PeFile lists the COFF header's field first.
    EXPECT_EQ(times[0].where, "COFF header");
    EXPECT_EQ(times[0].value, stamp) << "link time stamp; SOURCE_DATE_EPOCH=" << (epoch ? epoch : "");
    for (const PeTimeField& t : times)
        EXPECT_TRUE(t.value == 0 || t.value == stamp) << t.where << " holds " << t.value;
    // The stored checksum must equal the one recomputed from the file's bytes.
    EXPECT_EQ(m_pe.CheckSum(), m_pe.ComputeCheckSum());

    const std::string bytes(m_pe.Bytes().begin(), m_pe.Bytes().end());
    // The source folder and the build folder are each looked for in three spellings: as given,
    // with backslashes, and as UTF-16LE.
    for (const std::string& dir : {std::string(QUORVALINEX_SOURCE_DIR), m_build}) {
        std::string backslashes = dir, wide;
        for (char& c : backslashes) c = c == '/' ? '\\' : c;
        // The wide form follows each byte with a zero, e.g. "/a" becomes "/\0a\0".
        for (char c : dir) wide += std::string(1, c) + '\0';
        for (const std::string& form : {dir, backslashes, wide})
            EXPECT_EQ(bytes.find(form), std::string::npos) << dir << " is in the file";
    }
}

}  // namespace
