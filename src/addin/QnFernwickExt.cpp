#include "addin/QnFernwickExt.h"

#include <cstring>

#include "addin/QnFernwickAddin.h"
#include "addin/QnFernwickGuids.h"
#include "mapi/QnException.h"
#include "platform/com/TypeLib.h"
#include "platform/com/TypeLibForUser.h"
#include "platform/gui/WinUser.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h"
#include "ui/ResourceLanguage.h"

namespace {

constexpr char kAddInKey[] = "Software\\Microsoft\\Office\\Outlook\\AddIns\\QnFernwickExt.QnFernwickAddin";
constexpr char kAddInsKey[] = "Software\\Microsoft\\Office\\Outlook\\AddIns";
constexpr char kAddInSubKey[] = "QnFernwickExt.QnFernwickAddin";
constexpr char kExchangeKey[] = "Software\\Microsoft\\Exchange\\Client\\Extensions";
constexpr char kFriendlyName[] = "Brantwell Fernwick";
constexpr char kSetupExtensionName[] = "Outlook Setup Extension";
constexpr char kSetupExtensionValue[] = "4.0;Outxxx.dll;7;000000000000000;0000000000;OutXXX";

// The platform the type library is registered for: the add-in's own bitness.
constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

constexpr UINT kMessageStyle = MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST;

HRESULT SetText(HKEY key, const char* name, const char* text) {
    // Written with the terminating zero.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

// The Exchange client extensions: an old value of ours goes and Outlook's own setup entry is
// written. The key is never created, and nothing here is reported.
void UpdateExchangeExtensions() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExchangeKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, kFriendlyName);
    SetText(key, kSetupExtensionName, kSetupExtensionValue);
    RegCloseKey(key);
}

// The reason of a registry failure: the call's own result, which is also left as the thread's
// last error.
HRESULT RegistryFailure(LSTATUS status) {
    SetLastError(static_cast<DWORD>(status));
    return static_cast<HRESULT>(GetLastError());
}

// Where Outlook's add-in key goes: the user's hive for a registration of the user's own, the
// machine's otherwise.
HKEY AddInHive() {
    return QnFernwickExtModule().PerUser() ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Outlook's key of the add-in goes (already gone is fine); the result of opening its parent.
LSTATUS RemoveAddInKey() {
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExA(AddInHive(), kAddInsKey, 0, KEY_READ | KEY_WRITE, &key);
    // No add-ins key at all: there is nothing of ours in it either.
    if (status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    RegDeleteKeyA(key, kAddInSubKey);
    RegCloseKey(key);
    return ERROR_SUCCESS;
}

HRESULT TypeLibrary(bool doRegister) {
    const bool perUser = QnFernwickExtModule().PerUser();
    if (!doRegister)
        return perUser ? QnUnRegisterTypeLibForUser(QnFernwickExtModule().TypeLibId(), QnFernwickExtLibMajor,
                                                    QnFernwickExtLibMinor, 0, kSysKind)
                       : UnRegisterTypeLib(QnFernwickExtModule().TypeLibId(), QnFernwickExtLibMajor,
                                           QnFernwickExtLibMinor, 0, kSysKind);
    ITypeLib* library = nullptr;
    // The module's path as wide text: every letter of its folder's name kept.
    QnWideString widePath = QnFernwickExtModule().ModuleFileNameW();
    HRESULT hr = LoadTypeLib(widePath.c_str(), &library);
    if (FAILED(hr)) return hr;
    hr = perUser ? QnRegisterTypeLibForUser(library, widePath.c_str())
                 : RegisterTypeLib(library, widePath.data(), nullptr);
    library->Release();
    return hr;
}

} // namespace

// ---- the module ------------------------------------------------------------------------------

CQnFernwickExtModule::CQnFernwickExtModule() {
    SetAppId(APPID_QnFernwickExt);
    AddClass(CLSID_QnFernwickAddin, &QnComObject<CQnFernwickAddin>::CreateInstance, IDR_QNFERNWICKADDIN);
}

HRESULT CQnFernwickExtModule::Register() {
    // What was written before a failure is taken back, quietly: the failure has been told.
    const auto undo = [this](HRESULT failure) {
        RemoveAddInKey();
        TypeLibrary(false);
        UnregisterServer();
        UpdateRegistryFromResource(IDR_QNFERNWICKEXT, false);
        return failure;
    };
    UpdateRegistryFromResource(IDR_QNFERNWICKEXT, true);
    HRESULT hr = RegisterServer();
    if (FAILED(hr)) return undo(hr);
    hr = TypeLibrary(true);
    if (FAILED(hr)) return undo(hr);
    try {
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExA(AddInHive(), kAddInKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS)
            throw Error::QnExceptionCommon(RegistryFailure(status),
                                           std::string("Failed to create registry key '") + kAddInKey + "'",
                                           QN_ERROR_SITE_NAMED("QnFernwickExt", "DllRegisterServer"));
        const DWORD loadBehavior = 3;
        status = RegSetValueExA(key, "LoadBehavior", 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&loadBehavior), sizeof loadBehavior);
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            throw Error::QnExceptionCommon(RegistryFailure(status),
                                           std::string("Failed to set registry value at key '") + kAddInKey +
                                               "'",
                                           QN_ERROR_SITE_NAMED("QnFernwickExt", "DllRegisterServer"));
        }
        SetText(key, "Description", kFriendlyName);
        SetText(key, "FriendlyName", kFriendlyName);
        RegCloseKey(key);
    } catch (const Error::QnException& error) {
        error.ShowMessage(kMessageStyle);
        return undo(E_FAIL);
    }
    // The Exchange client extensions are the machine's: a registration of the user's own leaves
    // them alone.
    if (!PerUser()) UpdateExchangeExtensions();
    return S_OK;
}

HRESULT CQnFernwickExtModule::Unregister() {
    UpdateRegistryFromResource(IDR_QNFERNWICKEXT, false);
    HRESULT hr = UnregisterServer();
    if (FAILED(hr)) return hr;
    // A library that is no longer registered (an unregistration stopped after it went) is no
    // reason to stop: Outlook's key must still go, or Outlook tries to load us at every start.
    hr = TypeLibrary(false);
    if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS) return hr;
    const LSTATUS status = RemoveAddInKey();
    if (status != ERROR_SUCCESS)
        Error::QnExceptionCommon(RegistryFailure(status),
                                 std::string("Failed to create registry key '") + kAddInKey + "'",
                                 QN_ERROR_SITE_NAMED("QnFernwickExt", "DllUnregisterServer"))
            .ShowMessage(kMessageStyle);
    if (!PerUser()) UpdateExchangeExtensions();
    return S_OK;
}

// ---- the application -------------------------------------------------------------------------

BOOL CQnFernwickExtApp::InitInstance() {
    if (started_) return TRUE;
    started_ = true;
    QnFernwickExtModule().SetTypeLibId(LIBID_QnFernwickExtLib);
    previousResources_ = AfxGetResourceHandle();
    AfxSetResourceHandle(ResourceLanguage::CodeModule());
    ResourceLanguage::Instance().Install();
    return TRUE;
}

int CQnFernwickExtApp::ExitInstance() {
    if (!started_) return 0;
    started_ = false;
    ResourceLanguage::Instance().Remove();
    AfxSetResourceHandle(previousResources_);
    return 0;
}

CQnFernwickExtApp& QnFernwickExtApp() {
    static CQnFernwickExtApp app;
    return app;
}

CQnFernwickExtModule& QnFernwickExtModule() {
    // Lives until the library is unloaded or the process ends, with the class factory it made.
    static CQnFernwickExtModule module;
    return module;
}
