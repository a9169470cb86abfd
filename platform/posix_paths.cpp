// Linux side of the platform layer: drives and the ANSI (code page 932)
// path texts of the Win32 calls turned into the UTF-8 names Linux uses.
#include <climits>
#include <cstring>
#include <iconv.h>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace {

bool Convert(const char* from, const char* to, const char* in, char* out,
             int outSize) {
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return false;
    char* src = const_cast<char*>(in);
    size_t srcLeft = strlen(in);
    char* dst = out;
    size_t dstLeft = outSize > 0 ? (size_t)outSize - 1 : 0;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == (size_t)-1 || srcLeft != 0 || outSize <= 0) return false;
    *dst = 0;
    return true;
}


struct DriveMapping {
    char folder[PATH_MAX];  // empty when the letter is not mapped
    UINT type;
};
DriveMapping g_drives[26];

int DriveIndex(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

// The mapping of a path that starts with "X:\" or "X:/", else null.
const DriveMapping* MappedDriveOf(const char* path) {
    int k = DriveIndex(path[0]);
    if (k < 0 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return nullptr;
    return g_drives[k].folder[0] != 0 ? &g_drives[k] : nullptr;
}

}  // namespace

bool OnMappedDrive(const char* path) { return MappedDriveOf(path) != nullptr; }

bool SetDriveMapping(char letter, const char* folder, UINT type) {
    int k = DriveIndex(letter);
    if (k < 0) return false;
    if (folder == nullptr) {
        g_drives[k].folder[0] = 0;
        return true;
    }
    size_t n = strlen(folder);
    while (n > 1 && folder[n - 1] == '/') --n;  // kept without its last slash
    if (n == 0 || n >= sizeof g_drives[k].folder) return false;
    memcpy(g_drives[k].folder, folder, n);
    g_drives[k].folder[n] = 0;
    g_drives[k].type = type;
    return true;
}

void ClearDriveMappings() {
    for (DriveMapping& d : g_drives) d.folder[0] = 0;
}

DWORD GetLogicalDrives() {
    DWORD mask = 0;
    for (int k = 0; k < 26; ++k)
        if (g_drives[k].folder[0] != 0) mask |= 1u << k;
    return mask;
}

UINT GetDriveTypeA(const char* root) {
    if (root == nullptr) return DRIVE_NO_ROOT_DIR;
    const DriveMapping* d = MappedDriveOf(root);
    if (d == nullptr || root[3] != 0) return DRIVE_NO_ROOT_DIR;
    return d->type;
}

void SlashSeparators(char* text) {
    for (int i = 0; text[i] != 0;) {
        const int n = CharLength(text, i);
        if (n == 1 && text[i] == '\\') text[i] = '/';
        i += n;
    }
}

bool AnsiPathToNative(const char* ansi, char* out, int outSize) {
    // Separators first, on the code page 932 bytes: after the conversion a
    // trail byte 0x5C could no longer be told apart from one.
    char text[PATH_MAX];
    const size_t length = strlen(ansi);
    if (length >= sizeof text) return false;
    memcpy(text, ansi, length + 1);
    SlashSeparators(text);
    const DriveMapping* drive = MappedDriveOf(text);
    if (drive == nullptr) return Convert("CP932", "UTF-8", text, out, outSize);
    // "X:/rest" becomes "<folder>/rest".
    int prefix = (int)strlen(drive->folder);
    if (prefix >= outSize) return false;
    memcpy(out, drive->folder, (size_t)prefix);
    return Convert("CP932", "UTF-8", text + 2, out + prefix, outSize - prefix);
}

bool NativePathToAnsi(const char* native, char* out, int outSize) {
    if (!Convert("UTF-8", "CP932", native, out, outSize)) return false;
    // A '/' (0x2F) is never a trail byte in code page 932.
    for (char* p = out; *p; ++p)
        if (*p == '/') *p = '\\';
    return true;
}

bool AnsiCharToUtf8(const char* ansi, int length, char* out, int outSize) {
    if (length < 1 || length > 2 || ansi[0] == 0 || (length == 2 && ansi[1] == 0)) return false;
    const char one[3] = {ansi[0], length == 2 ? ansi[1] : '\0', '\0'};
    return Convert("CP932", "UTF-8", one, out, outSize);
}
