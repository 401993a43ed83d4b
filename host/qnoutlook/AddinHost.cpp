#include "AddinHost.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "platform/com/ErrorInfo.h"
#include "platform/com/ObjBase.h"
#include "platform/com/OleAuto.h"
#include "platform/com/Picture.h"
#include "platform/com/Variant.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

namespace qnoutlook {

namespace {

constexpr char kAddinsKey[] = "Software\\Microsoft\\Office\\Outlook\\AddIns";
constexpr OLECHAR kExplorerRibbon[] = OLESTR("Microsoft.Outlook.Explorer");

struct RegisteredAddin {
    std::string progId;
    std::string friendlyName;
};

// The add-ins of one hive, those whose program identifier is not in `found` yet.
void ReadAddins(HKEY hive, std::vector<RegisteredAddin>& found) {
    HKEY addins = nullptr;
    if (RegOpenKeyExA(hive, kAddinsKey, 0, KEY_READ, &addins) != ERROR_SUCCESS) return;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumKeyExA(addins, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        bool seen = false;
        for (const RegisteredAddin& r : found)
            seen = seen || lstrcmpiA(r.progId.c_str(), name) == 0;
        if (seen) continue;
        HKEY key = nullptr;
        if (RegOpenKeyExA(addins, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        DWORD behaviour = 0, type = 0, bytes = sizeof behaviour;
        const bool load = RegQueryValueExA(key, "LoadBehavior", nullptr, &type,
                                           reinterpret_cast<LPBYTE>(&behaviour), &bytes) == ERROR_SUCCESS &&
                          type == REG_DWORD && behaviour == 3;
        char friendly[512] = {};
        DWORD friendlySize = sizeof friendly - 1;
        std::string shown;
        if (RegQueryValueExA(key, "FriendlyName", nullptr, &type, reinterpret_cast<LPBYTE>(friendly),
                             &friendlySize) == ERROR_SUCCESS &&
            type == REG_SZ)
            shown = QnAnsiToUtf8(std::string(friendly));
        RegCloseKey(key);
        if (load) found.push_back({name, shown});
    }
    RegCloseKey(addins);
}

// The user's add-ins (HKCU), then the machine's (HKLM); the user's key of an add-in registered in
// both is the one that counts.
std::vector<RegisteredAddin> RegisteredAddins() {
    std::vector<RegisteredAddin> found;
    ReadAddins(HKEY_CURRENT_USER, found);
    ReadAddins(HKEY_LOCAL_MACHINE, found);
    return found;
}

// Add-ins that are never called again, not even to be released: held to the very end of the
// process (never destroyed), as Outlook holds them.
std::vector<AddInDesignerObjects::_IDTExtensibility2*>& Abandoned() {
    static auto* abandoned = new std::vector<AddInDesignerObjects::_IDTExtensibility2*>;
    return *abandoned;
}

} // namespace

std::string DescribeFailure(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = code;
    QnComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Receive()) == S_OK && info) {
        QnComError error(hr, info.Get());
        if (error.HasDescription()) return text + ": " + QnWideToUtf8(error.DescriptionW());
    }
    std::string system = QnAnsiToUtf8(QnSystemMessageText(static_cast<DWORD>(hr)));
    while (!system.empty() && (system.back() == '\n' || system.back() == '\r'))
        system.pop_back();
    return system.empty() ? text : text + ": " + system;
}

bool PicturePixels(IUnknown* object, QnRgbaPixels& pixels) {
    if (!object) return false;
    QnComPtr<IPicture> picture;
    if (FAILED(picture.QueryFrom(object, IID_IPicture))) return false;
    SHORT type = PICTYPE_NONE;
    OLE_HANDLE handle = 0;
    if (FAILED(picture->get_Type(&type)) || FAILED(picture->get_Handle(&handle)) || !handle) return false;
    if (type == PICTYPE_BITMAP) return QnBitmapPixels(reinterpret_cast<HBITMAP>(handle), &pixels);
    if (type == PICTYPE_ICON) return QnIconPixels(reinterpret_cast<HICON>(handle), &pixels);
    return false;
}

AddinHost::AddinHost(Report report, Invalidated invalidated, Later later)
    : report_(std::move(report)), invalidated_(std::move(invalidated)), later_(std::move(later)) {
    QnSetComFaultHandler([this](const QnComFault& fault) { Faulted(fault.module, fault.where, fault.what); });
}

AddinHost::~AddinHost() {
    QnSetComFaultHandler(nullptr);
    UnloadAll();
}

namespace {
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && (a == b || std::filesystem::equivalent(a, b, ec));
}
// The file of a class's in-process server, as HKCR names it.
std::string ServerOf(REFCLSID clsid) {
    OLECHAR text[40] = {};
    StringFromGUID2(clsid, text, 40);
    const std::string key =
        "CLSID\\" + QnWideToAnsi(QnWideString(reinterpret_cast<const OLECHAR*>(text))) + "\\InprocServer32";
    HKEY server = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS) return {};
    char path[4096] = {};
    DWORD size = sizeof path - 1, type = 0;
    const LSTATUS status = RegQueryValueExA(server, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
    RegCloseKey(server);
    return status == ERROR_SUCCESS ? QnNativePath(path) : std::string();
}
} // namespace

void AddinHost::Faulted(const std::string& module, const std::string& where, const std::string& what) {
    for (const LoadedAddin& addin : addins_)
        if (SameFile(addin.module, module)) {
            report_("The add-in \"" + addin.name + "\" was disabled: an exception came out of " + where + " (" +
                    what + ").");
            faultedModules_.push_back(addin.module);
            // Disabled once the call that met the exception is over (a queued call, dropped with
            // the application if it ends first).
            later_([this] { DisableFaulted(); });
            return;
        }
    report_("An exception came out of " + where + " (" + what + ")" + (module.empty() ? "" : " in " + module) + ".");
}

void AddinHost::DisableFaulted() {
    std::vector<std::string> modules;
    modules.swap(faultedModules_);
    bool changed = false;
    for (const std::string& module : modules)
        for (size_t i = 0; i < addins_.size(); ++i) {
            if (!SameFile(addins_[i].module, module)) continue;
            QnComPtr<AddInDesignerObjects::_IDTExtensibility2> object = std::move(addins_[i].object);
            addins_.erase(addins_.begin() + static_cast<std::ptrdiff_t>(i));
            try {
                object->OnDisconnection(AddInDesignerObjects::ext_dm_UserClosed, nullptr);
            } catch (...) {
            }
            changed = true;
            break;
        }
    if (changed && invalidated_) invalidated_();
}

void AddinHost::LoadAll(Outlook::_Application* application, bool ribbon) {
    for (const RegisteredAddin& r : RegisteredAddins())
        LoadOne(r.progId, r.friendlyName, application, ribbon);
    for (size_t i = 0; i < addins_.size();) {
        HRESULT hr = S_OK;
        try {
            hr = addins_[i].object->OnStartupComplete(nullptr);
        } catch (...) {
            Faulted(addins_[i].module, "OnStartupComplete", QnCurrentExceptionText());
            ++i;
            continue;
        }
        if (FAILED(hr)) {
            report_("The add-in \"" + addins_[i].name + "\" failed to start: " + DescribeFailure(hr));
            addins_[i].object->OnDisconnection(AddInDesignerObjects::ext_dm_HostShutdown, nullptr);
            addins_.erase(addins_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

void AddinHost::LoadOne(const std::string& progId, const std::string& friendlyName,
                        Outlook::_Application* application, bool ribbon) {
    LoadedAddin addin;
    addin.progId = progId;
    addin.name = friendlyName.empty() ? progId : friendlyName;
    const auto fail = [&](const std::string& what, HRESULT hr) {
        report_("The add-in \"" + addin.name + "\" (" + progId + ") could not be loaded: " + what + " (" +
                DescribeFailure(hr) + ").");
    };
    const QnWideString wideId = QnAnsiToWide(progId);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(wideId.c_str()), &clsid);
    if (FAILED(hr)) return fail("its program identifier is not registered", hr);
    QnComPtr<IClassFactory> factory;
    hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                          reinterpret_cast<void**>(factory.Receive()));
    if (FAILED(hr)) return fail("its server library gives no class factory", hr);
    addin.module = ServerOf(clsid);
    try {
        hr = factory->CreateInstance(nullptr, AddInDesignerObjects::_IDTExtensibility2::iid,
                                     reinterpret_cast<void**>(addin.object.Receive()));
    } catch (...) {
        report_("The add-in \"" + addin.name + "\" (" + progId + ") could not be loaded: an exception came out of its class factory (" + QnCurrentExceptionText() + ").");
        return;
    }
    factory.Release();
    if (FAILED(hr)) return fail("the class factory did not create it", hr);
    try {
        hr = addin.object->OnConnection(application, AddInDesignerObjects::ext_cm_Startup, nullptr, nullptr);
    } catch (...) {
        report_("The add-in \"" + addin.name + "\" (" + progId + ") could not be loaded: an exception came out of OnConnection (" + QnCurrentExceptionText() + ").");
        Abandoned().push_back(addin.object.Detach()); // not called again, not even to be released
        return;
    }
    if (FAILED(hr)) return fail("OnConnection failed", hr);

    if (ribbon) {
        QnComPtr<Office::IRibbonExtensibility> extensibility;
        if (SUCCEEDED(extensibility.QueryFrom(addin.object.Get(), Office::IRibbonExtensibility::iid))) {
            QnBstr id(QnBstrFromWide(kExplorerRibbon));
            QnBstr xml;
            hr = extensibility->GetCustomUI(id.Get(), xml.Receive());
            if (FAILED(hr)) {
                report_("The add-in \"" + addin.name + "\" gave no ribbon: " + DescribeFailure(hr));
            } else if (xml.Get() && xml.Length() > 0) {
                QnRibbonError error;
                const QnWideString text = xml.ToWide();
                if (QnParseRibbonXml(text, addin.ribbon, error))
                    addin.hasRibbon = true;
                else
                    report_("The ribbon of the add-in \"" + addin.name +
                            "\" cannot be read: " + error.Text());
            }
        }
    }
    addins_.push_back(std::move(addin));
    LoadedAddin& loaded = addins_.back();
    if (loaded.hasRibbon && !loaded.ribbon.onLoad.empty()) {
        if (!ribbonUi_)
            QnCreateRibbonUI(
                [this](const QnWideString&) {
                    if (invalidated_) invalidated_();
                },
                ribbonUi_.Receive());
        hr = CallByName(addins_.size() - 1, loaded.ribbon.onLoad, ribbonUi_.Get(), nullptr);
        if (FAILED(hr))
            report_("The ribbon callback \"" + loaded.ribbon.onLoad + "\" of the add-in \"" + loaded.name +
                    "\" failed: " + DescribeFailure(hr));
    }
}

void AddinHost::AbandonAll() {
    for (LoadedAddin& addin : addins_)
        Abandoned().push_back(addin.object.Detach());
    addins_.clear();
    ribbonUi_.Release();
}

void AddinHost::UnloadAll() {
    for (LoadedAddin& addin : addins_) {
        try {
            addin.object->OnBeginShutdown(nullptr);
            addin.object->OnDisconnection(AddInDesignerObjects::ext_dm_HostShutdown, nullptr);
        } catch (...) {
            report_("An exception came out of the add-in \"" + addin.name + "\" at the end (" + QnCurrentExceptionText() + ").");
        }
    }
    addins_.clear();
    ribbonUi_.Release();
    CoFreeUnusedLibraries();
}

HRESULT AddinHost::CallByName(size_t index, const std::string& name, IDispatch* argument, VARIANT* result) {
    if (index >= addins_.size()) return E_INVALIDARG;
    QnComPtr<IDispatch> dispatch;
    HRESULT hr = dispatch.QueryFrom(addins_[index].object.Get(), IID_IDispatch);
    if (FAILED(hr)) return hr;
    const QnWideString wide = QnUtf8ToWide(name);
    LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(wide.c_str()))};
    DISPID id = DISPID_UNKNOWN;
    hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    arg.pdispVal = argument;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    try {
        return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr,
                                nullptr);
    } catch (...) {
        Faulted(addins_[index].module, "the ribbon callback \"" + name + "\"", QnCurrentExceptionText());
        return E_UNEXPECTED;
    }
}

bool AddinHost::CallAction(size_t index, const std::string& callback, const std::string& controlId,
                           const std::string& tag, IDispatch* context, std::string& error) {
    QnComPtr<Office::IRibbonControl> control;
    HRESULT hr =
        QnCreateRibbonControl(QnUtf8ToWide(controlId), context, QnUtf8ToWide(tag), control.Receive());
    if (SUCCEEDED(hr)) hr = CallByName(index, callback, control.Get(), nullptr);
    if (FAILED(hr)) error = DescribeFailure(hr);
    return SUCCEEDED(hr);
}

bool AddinHost::CallGetImage(size_t index, const std::string& callback, const std::string& controlId,
                             const std::string& tag, IDispatch* context, QnRgbaPixels& pixels) {
    QnComPtr<Office::IRibbonControl> control;
    if (FAILED(QnCreateRibbonControl(QnUtf8ToWide(controlId), context, QnUtf8ToWide(tag), control.Receive())))
        return false;
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = CallByName(index, callback, control.Get(), &result);
    bool ok = false;
    if (hr == S_OK && (result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) && result.punkVal)
        ok = PicturePixels(result.punkVal, pixels);
    VariantClear(&result);
    return ok;
}

} // namespace qnoutlook
