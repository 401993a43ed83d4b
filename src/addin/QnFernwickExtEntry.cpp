// The entry points of the add-in library "QnFernwickExt.dll": the four functions that COM and the
// registration tool call. Nothing runs while the loader attaches or detaches the library.
#include "addin/QnFernwickExt.h"

#define QN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The application starts at the first call of COM or of the registration tool, never while the
// loader attaches the library (where loading another library, the English module, is not
// allowed), and ends when COM may unload it.
void Start() {
    QnFernwickExtModule();
    QnFernwickExtApp().InitInstance();
}

} // namespace

QN_EXPORT HRESULT DllCanUnloadNow() {
    const HRESULT hr = QnFernwickExtModule().DllCanUnloadNow();
    if (hr == S_OK) QnFernwickExtApp().ExitInstance();
    return hr;
}

QN_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    Start();
    return QnFernwickExtModule().DllGetClassObject(clsid, riid, object);
}

QN_EXPORT HRESULT DllRegisterServer() {
    Start();
    return QnFernwickExtModule().Register();
}

QN_EXPORT HRESULT DllUnregisterServer() {
    Start();
    return QnFernwickExtModule().Unregister();
}
