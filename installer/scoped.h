// A system resource held for a scope: a COM object, a shell item, a folder
// listing, a registry key. Its holder releases it once, when the holder goes
// out of scope or is given another; a holder is never copied, so nothing is
// released twice, and an early return leaves nothing open. A holder takes a
// handle only once the call that made it has succeeded.
//
// Each kind is named in one line where its calls live, for example
//   using CRegistryKey = CScoped<HKEY, nullptr, CloseRegistryKey>;
#ifndef INSTALLER_SCOPED_H
#define INSTALLER_SCOPED_H

// Handle: what the system hands out. kNone: the value that holds nothing.
// Release: gives a held handle back; never called with kNone.
template <typename Handle, Handle kNone, void (*Release)(Handle)>
class CScoped {
public:
    CScoped() : m_handle(kNone) {}
    explicit CScoped(Handle handle) : m_handle(handle) {}
    ~CScoped() { Reset(); }
    CScoped(const CScoped&) = delete;
    CScoped& operator=(const CScoped&) = delete;

    Handle Get() const { return m_handle; }
    bool Held() const { return m_handle != kNone; }

    // Releases the handle held, if any, and holds `handle` instead.
    void Reset(Handle handle = kNone) {
        if (m_handle != kNone) Release(m_handle);
        m_handle = handle;
    }

private:
    Handle m_handle;
};

// A COM object gives its reference back through its own Release.
template <typename Interface>
void ReleaseObject(Interface* object) {
    object->Release();
}

template <typename Interface>
using CObjectRef = CScoped<Interface*, nullptr, ReleaseObject<Interface>>;

#endif
