#include "addin/QnFernwickAddin.h"

#include "addin/ExportCommand.h"
#include "addin/FernwickExtension.h"
#include "addin/OutlookEventSinks.h"
#include "mapi/QnException.h"
#include "mapi/QnMAPIModule.h"
#include "platform/com/ComError.h"
#include "platform/com/DispatchDriver.h"
#include "platform/gui/WinGdi.h"
#include "platform/gui/WinUser.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h"

namespace {

constexpr UINT kErrorStyle = MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST;
constexpr char kExplorerRibbon[] = "Microsoft.Outlook.Explorer";

// How the connection calls show what escapes them.
template <class F> void ShowingErrors(F&& call, const char* otherwise) {
    try {
        call();
    } catch (const Error::QnException& error) {
        error.ShowMessage(kErrorStyle);
    } catch (const QnComError& error) {
        AppMessageBox(Error::ComErrorText(error.Error(), error.Description()), MB_OK);
    } catch (...) {
        AppMessageBox(otherwise, MB_OK);
    }
}

} // namespace

CQnFernwickAddin::CQnFernwickAddin() : eventSinks_(new Outlook::COutlookEventSinksContainer) {}

CQnFernwickAddin::~CQnFernwickAddin() = default;

void* CQnFernwickAddin::QueryLocal(REFIID riid) {
    if (riid == IID_IDispatch) return static_cast<IQnFernwickAddin*>(this);
    if (riid == AddInDesignerObjects::_IDTExtensibility2::iid)
        return static_cast<AddInDesignerObjects::_IDTExtensibility2*>(this);
    if (riid == Office::IRibbonExtensibility::iid) return static_cast<Office::IRibbonExtensibility*>(this);
    return nullptr;
}

// ---- connection --------------------------------------------------------------------------------

void CQnFernwickAddin::Connect(IDispatch* application) {
    QnMAPIModule::Instance().SetUseMAPIAllocator(true);

    application_.Release();
    if (application) {
        const HRESULT hr = application_.QueryFrom(application, Outlook::_Application::iid);
        if (FAILED(hr) && hr != E_NOINTERFACE) QnComIssueError(hr);
    }
    if (!application_) QnComIssueError(E_POINTER);

    QnComPtr<IDispatch> explorers = QnDispatchGetObject(application_.Get(), OLESTR("Explorers"));
    const LONG count = explorers ? QnDispatchGet(explorers.Get(), OLESTR("Count")).ToLong() : 0;
    if (count > 0) {
        if (QnComPtr<IDispatch> explorer =
                QnDispatchGetObject(application_.Get(), OLESTR("ActiveExplorer"))) {
            QnComPtr<IQnOutlookEventSink> sink = QnCreateExplorerEventSink();
            bool connected = false;
            sink->Advise(explorer.Get(), &connected);
            if (connected) {
                eventSinks_->Add(sink.Get());
                return;
            }
        }
    }
    QnComPtr<IQnOutlookEventSink> sink = QnCreateExplorersEventSink();
    bool connected = false;
    sink->Advise(explorers.Get(), &connected);
    eventSinks_->Add(sink.Get());
}

STDMETHODIMP CQnFernwickAddin::OnConnection(IDispatch* application, AddInDesignerObjects::ext_ConnectMode,
                                            IDispatch*, SAFEARRAY**) {
    ShowingErrors([&] { Connect(application); }, "Failed to load QnFernwick addin.");
    return S_OK;
}

STDMETHODIMP CQnFernwickAddin::OnDisconnection(AddInDesignerObjects::ext_DisconnectMode, SAFEARRAY**) {
    try {
        CGlobalObjects::Instance().GetFernwickExtension()->Uninitialize();
    } catch (...) {
    }
    try {
        eventSinks_->Clear();
    } catch (...) {
    }
    try {
        application_.Release();
    } catch (...) {
    }
    return S_OK;
}

STDMETHODIMP CQnFernwickAddin::OnAddInsUpdate(SAFEARRAY**) {
    return S_OK;
}

STDMETHODIMP CQnFernwickAddin::OnStartupComplete(SAFEARRAY**) {
    ShowingErrors(
        [&] {
            if (!application_) QnComIssueError(E_POINTER);
            if (QnComPtr<IDispatch> explorer =
                    QnDispatchGetObject(application_.Get(), OLESTR("ActiveExplorer")))
                CGlobalObjects::Instance().GetFernwickExtension()->Initialize(explorer.Get());
        },
        "Failed to load QnFernwick addin.");
    return S_OK;
}

STDMETHODIMP CQnFernwickAddin::OnBeginShutdown(SAFEARRAY**) {
    return S_OK;
}

// ---- ribbon ------------------------------------------------------------------------------------

STDMETHODIMP CQnFernwickAddin::GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) {
    if (!ribbonXml) return E_POINTER;
    const std::string id = QnBstrToAnsi(ribbonId);
    if (lstrcmpiA(id.c_str(), kExplorerRibbon) != 0) return S_OK;

    // The whole resource, by its size, in the thread's ANSI code page.
    HMODULE module = AfxGetResourceHandle();
    std::string xml;
    if (HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(IDR_RIBBON_XML), "XML")) {
        const DWORD size = SizeofResource(module, resource);
        const void* data = LockResource(LoadResource(module, resource));
        if (data) xml.assign(static_cast<const char*>(data), size);
    }
    *ribbonXml = QnBstrFromAnsi(xml);
    return *ribbonXml ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CQnFernwickAddin::OnRibbonLoad(IDispatch* pRibbonUI) {
    QnComPtr<Office::IRibbonUI> ribbon;
    if (pRibbonUI) ribbon.QueryFrom(pRibbonUI, Office::IRibbonUI::iid);
    ribbon_ = std::move(ribbon);
    return S_OK;
}

STDMETHODIMP CQnFernwickAddin::OnExportButtonClicked(IDispatch*) {
    QnExportCommand(application_.Get(), ExportEntryPoint::Ribbon, "QnFernwickAddin",
                    "CQnFernwickAddin::OnExportButtonClicked");
    return S_OK;
}

STDMETHODIMP CQnFernwickAddin::GetExportBtnImage(IDispatch*, IPictureDisp** ppdispImage) {
    if (!ppdispImage) return E_POINTER;
    HICON icon = static_cast<HICON>(
        LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_RIBBON_EXPORT), IMAGE_ICON, 32, 32, 0));
    if (!icon) return S_FALSE;
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_ICON;
    desc.icon.hicon = icon;
    QnComPtr<IPicture> picture;
    HRESULT hr =
        OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(picture.Receive()));
    if (FAILED(hr)) {
        DestroyIcon(icon);
        return hr;
    }
    return picture->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(ppdispImage));
}
