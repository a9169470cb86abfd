// The installer's path text rules: the multibyte-aware backslash search and
// the folder texts built on it. Texts are code page 932 bytes; 表 (95 5C)
// and ソ (83 5C) have a trail byte equal to a backslash.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "installer/path_text.h"

namespace {

#define HYO "\x95\x5C"  // 表
#define SO "\x83\x5C"   // ソ

struct FindCase {
    const char* what;
    const char* text;
    int expected;
};

TEST(ReverseFindChar, FindsOnlyBackslashesThatAreCharacters) {
    const FindCase cases[] = {
        {"empty text", "", -1},
        {"no backslash", "abc", -1},
        {"drive root", "C:\\", 2},
        {"last of several", "C:\\a\\b", 4},
        {"trailing", "C:\\a\\b\\", 6},
        {"trail byte 0x5C is not a backslash", "C:\\" HYO, 2},
        {"double-byte name then separator", "C:\\" HYO "\\", 5},
        {"two double-byte chars", "D:\\" SO HYO, 2},
        {"lead byte last is skipped", "C:\\a\\\x95", 4},
        {"lead byte before a non-trail byte", "C:\\\x95\x20\\", 5},
        {"half-width kana are single bytes", "\xB1\\\xB2", 1},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(ReverseFindChar(c.text, '\\'), c.expected) << c.what;
}

// Only the letters A to Z match their lower case: the bytes just outside
// them ('@' and '[' against '`' and '{') compare exactly.
TEST(EqualAsciiNoCase, OnlyTheLettersAToZIgnoreCase) {
    const struct {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"ReadMe.txt", "README.TXT", true}, {"AZ", "az", true},  {"az", "AZ", true},
        {"@[", "`{", false},               {"`{", "@[", false},  {"abc", "ab", false},
        {"", "", true},                    {HYO, HYO, true},
    };
    for (const auto& c : cases) EXPECT_EQ(EqualAsciiNoCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}

struct EndCase {
    const char* text;
    bool endsWith;
    bool removable;
};

TEST(BackslashTests, EndsAndRemovable) {
    const EndCase cases[] = {
        {"", true, false},  // empty counts as ending: nothing is appended
        {"C:\\", true, false},
        {"C:", false, false},
        {"C:\\Apps", false, false},
        {"C:\\Apps\\", true, true},
        {"C:\\Apps\\x", false, false},  // a backslash, but not the last byte
        {"C:\\" HYO, false, false},
        {"C:\\" HYO "\\", true, true},
        {"\\\\", true, false},  // index 1: too low to remove
        {"abc\\", true, true},
    };
    for (const EndCase& c : cases) {
        EXPECT_EQ(EndsWithBackslash(c.text), c.endsWith) << c.text;
        EXPECT_EQ(HasRemovableBackslash(c.text), c.removable) << c.text;
    }
}

TEST(AppendText, RefusesWhatDoesNotFitAndLeavesTextAlone) {
    char buffer[8] = "abc";
    EXPECT_TRUE(AppendText(buffer, sizeof buffer, "defg"));  // 7 bytes + NUL
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_FALSE(AppendText(buffer, sizeof buffer, "h"));
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_FALSE(AppendBackslashIfMissing(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "abcdefg");
}

struct CutCase {
    const char* path;
    const char* folder;
};

TEST(CutAfterLastBackslash, GivesTheInstallerFolder) {
    const CutCase cases[] = {
        {"C:\\Downloads\\Setup.exe", "C:\\Downloads\\"},
        {"C:\\Setup.exe", "C:\\"},
        {"C:\\" HYO "\\Setup.exe", "C:\\" HYO "\\"},
        {"C:\\" HYO "Setup.exe", "C:\\"},
        {"Setup.exe", ""},
        {"", ""},
    };
    for (const CutCase& c : cases) {
        char path[kPathSize];
        strcpy(path, c.path);
        CutAfterLastBackslash(path);
        EXPECT_STREQ(path, c.folder) << c.path;
    }
}

TEST(DriveRootOf, CutsToTheRootOnlyForDriveLetterPaths) {
    const CutCase cases[] = {
        {"C:\\WINDOWS", "C:\\"},
        {"C:\\", "C:\\"},
        {"D:\\Win\\", "D:\\"},
        {"\\\\server\\win", "\\\\server\\win\\"},  // not a drive: kept whole
        {"C:", "C:\\"},
        {"C:WINDOWS", "C:WINDOWS\\"},  // drive-relative: no root to cut to
        {"ab\\WINDOWS", "ab\\WINDOWS\\"},  // no drive letter and colon
        {"C:\\WINDOWS\\SYSTEM32", "C:\\"},
        {"", ""},
    };
    for (const CutCase& c : cases) {
        char text[kPathSize];
        strcpy(text, c.path);
        EXPECT_TRUE(DriveRootOf(text, sizeof text));
        EXPECT_STREQ(text, c.folder) << c.path;
    }
}

// The folder a registry value gives must take a separator and the name.
TEST(PrepareInstallFolder, AddsSeparatorAndRefusesFoldersTooLongForTheName) {
    const char* name = "Quorval.exe";  // 11 bytes: folders up to 248 bytes fit
    char folder[kPathSize];

    strcpy(folder, "C:\\Apps");
    EXPECT_TRUE(PrepareInstallFolder(folder, name));
    EXPECT_STREQ(folder, "C:\\Apps\\");

    strcpy(folder, "C:\\" HYO);  // the trail byte is no separator
    EXPECT_TRUE(PrepareInstallFolder(folder, name));
    EXPECT_STREQ(folder, "C:\\" HYO "\\");

    std::string longest = "C:\\" + std::string(244, 'a') + "\\";  // 248 bytes
    strcpy(folder, longest.c_str());
    EXPECT_TRUE(PrepareInstallFolder(folder, name));
    EXPECT_EQ(strlen(folder) + strlen(name), 259u);

    std::string unterminated = "C:\\" + std::string(245, 'a');  // 248 + separator
    strcpy(folder, unterminated.c_str());
    EXPECT_FALSE(PrepareInstallFolder(folder, name));
    EXPECT_EQ(unterminated, folder);

    std::string tooLong = "C:\\" + std::string(245, 'a') + "\\";  // 249 bytes
    strcpy(folder, tooLong.c_str());
    EXPECT_FALSE(PrepareInstallFolder(folder, name));
}

struct NormaliseCase {
    const char* absolute;
    const char* bare;
    const char* folder;
};

TEST(NormaliseFolder, OneFinalBackslashExceptAtTheRoot) {
    const NormaliseCase cases[] = {
        {"D:\\Apps\\Viewer", "D:\\Apps\\Viewer", "D:\\Apps\\Viewer\\"},
        {"D:\\Apps\\Viewer\\", "D:\\Apps\\Viewer", "D:\\Apps\\Viewer\\"},
        {"D:\\", "D:\\", "D:\\"},
        {"D:\\" HYO, "D:\\" HYO, "D:\\" HYO "\\"},
        {"D:\\" HYO "\\", "D:\\" HYO, "D:\\" HYO "\\"},
        {"\\\\srv\\share\\", "\\\\srv\\share", "\\\\srv\\share\\"},
    };
    for (const NormaliseCase& c : cases) {
        char bare[kPathSize];
        char folder[kPathSize];
        ASSERT_TRUE(NormaliseFolder(c.absolute, bare, folder, "Quorval.exe")) << c.absolute;
        EXPECT_STREQ(bare, c.bare) << c.absolute;
        EXPECT_STREQ(folder, c.folder) << c.absolute;
    }
}

TEST(NormaliseFolder, RefusesAFolderWithoutRoomForTheFileAfterIt) {
    char bare[kPathSize];
    char folder[kPathSize];
    std::string fits = "C:\\" + std::string(244, 'a');  // 247 + separator = 248
    EXPECT_TRUE(NormaliseFolder(fits.c_str(), bare, folder, "Quorval.exe"));
    std::string over = "C:\\" + std::string(245, 'a');  // 248 + separator = 249
    EXPECT_FALSE(NormaliseFolder(over.c_str(), bare, folder, "Quorval.exe"));
    // The shorter read-me name leaves room for one more byte.
    EXPECT_TRUE(NormaliseFolder(over.c_str(), bare, folder, "ReadMe.txt"));
    std::string full(259, 'a');  // no room for the separator at all
    EXPECT_FALSE(NormaliseFolder(full.c_str(), bare, folder, ""));
    // 259 bytes with their own separator fill the buffer exactly.
    std::string fullWithSeparator = std::string(258, 'a') + "\\";
    EXPECT_TRUE(NormaliseFolder(fullWithSeparator.c_str(), bare, folder, ""));
    EXPECT_EQ(std::string(folder), fullWithSeparator);
    std::string oversize(300, 'a');
    EXPECT_FALSE(NormaliseFolder(oversize.c_str(), bare, folder, ""));
}

// Texts of 260 bytes and more do not fit either buffer: refused, with
// nothing written past the buffers.
TEST(NormaliseFolder, WritesNothingPastItsBuffers) {
    struct Guarded {
        char text[kPathSize];
        char guard[8];
    };
    for (const std::string& absolute :
         {std::string(259, 'a') + "\\", std::string(260, 'a'), std::string(300, 'a')}) {
        Guarded bare, folder;
        memset(&bare, 0x5A, sizeof bare);
        memset(&folder, 0x5A, sizeof folder);
        EXPECT_FALSE(NormaliseFolder(absolute.c_str(), bare.text, folder.text, ""));
        EXPECT_EQ(std::string(bare.guard, sizeof bare.guard), std::string(8, 0x5A));
        EXPECT_EQ(std::string(folder.guard, sizeof folder.guard), std::string(8, 0x5A));
    }
}

}  // namespace
