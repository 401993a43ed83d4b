// The entry points of the add-in library "QnFernwickExt.dll": what the loader runs when the
// library comes and goes, and the four functions that COM and the registration tool call.
#include "addin/QnFernwickExt.h"

#define QN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library's attach and detach.
struct LibraryLife {
    LibraryLife() {
        QnFernwickExtModule();
        QnFernwickExtApp().InitInstance();
    }
    ~LibraryLife() { QnFernwickExtApp().ExitInstance(); }
} g_life;

} // namespace

QN_EXPORT HRESULT DllCanUnloadNow() {
    return QnFernwickExtModule().DllCanUnloadNow();
}

QN_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return QnFernwickExtModule().DllGetClassObject(clsid, riid, object);
}

QN_EXPORT HRESULT DllRegisterServer() {
    return QnFernwickExtModule().Register();
}

QN_EXPORT HRESULT DllUnregisterServer() {
    return QnFernwickExtModule().Unregister();
}
