/*
 * Defines the sys:: entry-point pointers and the two calls that set them up: RestrictDllSearch
 * narrows where later loads look, then LoadSystemCalls loads shell32, ole32 and comctl32 and
 * resolves every pointer by name. The pointers are namespace-scope, so they start null and stay
 * null until LoadSystemCalls finds them; none may be called before it returns true. FreeShellItem
 * itself calls sys::SHGetMalloc and sys::CoTaskMemFree, so it also depends on a successful load.
 */
#include "installer/system_calls.h"

#include "installer/path_text.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
// Defined here only when the SDK headers lack the flag, so the code still builds against them.
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace sys {

decltype(&::ShellExecuteA) ShellExecuteA;
decltype(&::SHGetMalloc) SHGetMalloc;
decltype(&::SHBrowseForFolderA) SHBrowseForFolderA;
decltype(&::SHGetPathFromIDListW) SHGetPathFromIDListW;
decltype(&::SHGetSpecialFolderLocation) SHGetSpecialFolderLocation;
decltype(&::CoInitialize) CoInitialize;
decltype(&::CoUninitialize) CoUninitialize;
decltype(&::CoCreateInstance) CoCreateInstance;
decltype(&::CoTaskMemFree) CoTaskMemFree;
decltype(&::InitCommonControlsEx) InitCommonControlsEx;

namespace {

// By name with the system-folder flag, so that the manifest's redirection
// to common controls 6 still applies; systems that do not know the flag
// refuse it, and get the library by its full path in the system folder.
HMODULE LoadFromSystemFolder(const char* name) {
    HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr) return module;
    char path[kPathSize];
    UINT length = GetSystemDirectoryA(path, kPathSize);
    // A return of 0 is a failure, and a return at or above the buffer size is the size needed
    // rather than a copied path, so neither leaves a path to load.
    if (length == 0 || length >= (UINT)kPathSize) return nullptr;
    // If either append fails, the function returns null instead of loading an incomplete name.
    if (!AppendText(path, kPathSize, "\\") || !AppendText(path, kPathSize, name)) return nullptr;
    return LoadLibraryA(path);
}

template <typename Function>
bool Find(HMODULE module, const char* name, Function* out) {
    // A failed library load gives a null module, so every lookup in it fails; LoadSystemCalls
    // therefore needs no separate check of its three loads.
    if (module == nullptr) return false;
    *out = (Function)(void*)GetProcAddress(module, name);
    return *out != nullptr;
}

}  // namespace

// The call is looked up at run time because older systems lack it.
void RestrictDllSearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    // GetModuleHandleA only looks up a module that is already loaded, and kernel32 is mapped in
    // every Win32 process, so this loads nothing new.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel != nullptr) {
        SetDefaultDllDirectoriesFn setDefault = (SetDefaultDllDirectoriesFn)(void*)GetProcAddress(
            kernel, "SetDefaultDllDirectories");
        // On a system without the call, only the SetDllDirectoryA step below narrows the search.
        if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // An empty string removes the current folder from the DLL search order.
    SetDllDirectoryA("");
}

bool LoadSystemCalls() {
    HMODULE shell = LoadFromSystemFolder("shell32.dll");
    HMODULE ole = LoadFromSystemFolder("ole32.dll");
    HMODULE controls = LoadFromSystemFolder("comctl32.dll");
    // The && chain stops at the first name not found, leaving the later pointers null; the
    // libraries stay loaded whatever the result.
    return Find(shell, "ShellExecuteA", &ShellExecuteA) &&
           Find(shell, "SHGetMalloc", &SHGetMalloc) &&
           Find(shell, "SHBrowseForFolderA", &SHBrowseForFolderA) &&
           Find(shell, "SHGetPathFromIDListW", &SHGetPathFromIDListW) &&
           Find(shell, "SHGetSpecialFolderLocation", &SHGetSpecialFolderLocation) &&
           Find(ole, "CoInitialize", &CoInitialize) &&
           Find(ole, "CoUninitialize", &CoUninitialize) &&
           Find(ole, "CoCreateInstance", &CoCreateInstance) &&
           Find(ole, "CoTaskMemFree", &CoTaskMemFree) &&
           Find(controls, "InitCommonControlsEx", &InitCommonControlsEx);
}

}  // namespace sys

void FreeShellItem(LPITEMIDLIST item) {
    IMalloc* shellAllocator = nullptr;
    // The return code is not checked; a null allocator is what sends the item to the task
    // allocator instead.
    sys::SHGetMalloc(&shellAllocator);
    if (shellAllocator == nullptr) {
        sys::CoTaskMemFree(item);
        return;
    }
    CObjectRef<IMalloc> allocator(shellAllocator);
    allocator.Get()->Free(item);
}
