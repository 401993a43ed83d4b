// The entry points of the add-in library "QnFernwickExt.dll": the four functions that COM and the
// registration tool call. Nothing runs while the loader attaches or detaches the library.
#include "addin/QnFernwickExt.h"

#define QN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// "user", in any case, as regsvr32's /i: passes it.
bool QnIsUserCommandLine(LPCWSTR text) {
    const char user[] = "user";
    for (int i = 0; i < 4; ++i) {
        const WCHAR c = text[i];
        if (c != WCHAR(user[i]) && c != WCHAR(user[i] - 'a' + 'A')) return false;
    }
    return text[4] == 0;
}

// The application starts at the first call of COM or of the registration tool, never while the
// loader attaches the library (where loading another library, the English module, is not
// allowed), and ends when COM may unload it.
void Start() {
    QnFernwickExtModule();
    QnFernwickExtApp().InitInstance();
}

} // namespace

QN_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    const HRESULT hr = QnFernwickExtModule().DllCanUnloadNow();
    if (hr == S_OK) QnFernwickExtApp().ExitInstance();
    return hr;
}

QN_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    Start();
    return QnFernwickExtModule().DllGetClassObject(clsid, riid, object);
}

QN_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
    Start();
    QnFernwickExtModule().SetPerUser(false);
    return QnFernwickExtModule().Register();
}

QN_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
    Start();
    QnFernwickExtModule().SetPerUser(false);
    return QnFernwickExtModule().Unregister();
}

// "regsvr32 /n /i:user" (and "/u /n /i:user"): the registration of the current user alone, which
// needs no administrator. Without a command line, or with any other, it is the machine's, as
// DllRegisterServer makes it.
QN_EXPORT HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
    Start();
    const bool perUser = commandLine && QnIsUserCommandLine(commandLine);
    QnFernwickExtModule().SetPerUser(perUser);
    const HRESULT hr = install ? QnFernwickExtModule().Register() : QnFernwickExtModule().Unregister();
    QnFernwickExtModule().SetPerUser(false);
    return hr;
}
