// Shortcut files through the shell-link object. COM must be initialised by
// the caller.

#include "installer/installer.h"
#include "installer/scoped.h"
#include "installer/system_calls.h"

bool CreateShortcut(const char* target, const char* linkPath, const char* description) {
    // A path longer than the wide buffer is refused, not cut: a cut path
    // would save the shortcut somewhere else.
    WCHAR widePath[kPathSize];
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, kPathSize) == 0) return false;

    IShellLinkA* created = nullptr;
    if (FAILED(sys::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkA, (void**)&created)))
        return false;
    CObjectRef<IShellLinkA> link(created);
    link.Get()->SetPath(target);
    link.Get()->SetDescription(description);

    IPersistFile* persist = nullptr;
    if (FAILED(link.Get()->QueryInterface(IID_IPersistFile, (void**)&persist))) return false;
    CObjectRef<IPersistFile> file(persist);
    return SUCCEEDED(file.Get()->Save(widePath, TRUE));
}
