// A small Outlook add-in for qnoutlook's own tests, registered through the hives the test puts in
// place (QnTest.Addin): it connects, describes a ribbon group on the mail tab, answers the ribbon's
// callbacks by name, and in Outlook versions without a ribbon puts a button on the "Standard"
// toolbar and into the Tools menu. Every press shows a message box saying where it came from.
// QN_TEST_ADDIN_FAIL=connection makes OnConnection fail; =factory makes its creation throw; =click
// makes its command-bar buttons' Click sink throw, =ribbon its ribbon button's callback.
// Failures of the start, one at a time: =class-object (no class factory), =create (the factory
// makes nothing), =connection-throws, =startup (OnStartupComplete fails), =startup-throws,
// =custom-ui (GetCustomUI fails), =ribbon-xml (a ribbon that cannot be read), =on-load (the
// ribbon's onLoad callback fails).
// QN_TEST_ADDIN_PERMANENT=1 adds its buttons without Temporary and leaves them at the end.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/ComModule.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Picture.h"
#include "platform/com/Variant.h"
#include "platform/gui/WinGdi.h"
#include "platform/outlook/AddInDesigner.h"
#include "platform/outlook/Office.h"
#include "platform/outlook/Outlook.h"
#include "platform/win/WinMessage.h"

namespace {

QnComModule g_module;

bool Failing(const char* how) {
    const char* fail = std::getenv("QN_TEST_ADDIN_FAIL");
    return fail && std::string(fail) == how;
}
constexpr CLSID kClsid = {0x6B1F0D2A, 0x3C4E, 0x4A55, {0x8E, 0x21, 0x4F, 0x90, 0x11, 0x7A, 0x52, 0xC3}};

constexpr char16_t kRibbon[] =
    u"<customUI xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\" onLoad=\"OnLoad\">"
    u"<ribbon><tabs><tab idMso=\"TabMail\"><group id=\"TestGroup\" label=\"Test\">"
    u"<button id=\"TestButton\" label=\"Press\" size=\"large\" onAction=\"OnPress\" getImage=\"GetImage\"/>"
    u"</group></tab></tabs></ribbon></customUI>";

enum : DISPID { kOnLoad = 1, kOnPress = 2, kGetImage = 3 };

// The Click event of a command-bar button.
class ClickSink final : public IDispatch {
public:
    explicit ClickSink(std::string where) : where_(std::move(where)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == Office::DIID__CommandBarButtonEvents) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (Failing("click")) throw std::runtime_error("the test add-in's click failed");
        MessageBoxA(nullptr, ("Test add-in: " + where_).c_str(), "Test add-in", MB_OK);
        return S_OK;
    }

private:
    ULONG refs_ = 1;
    std::string where_;
};

VARIANT Number(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

class TestAddin : public AddInDesignerObjects::_IDTExtensibility2, public Office::IRibbonExtensibility {
public:
    TestAddin() {
        if (Failing("factory")) throw std::runtime_error("the test add-in cannot be made");
    }
    void* QueryLocal(REFIID riid) {
        if (riid == IID_IDispatch || riid == AddInDesignerObjects::_IDTExtensibility2::iid)
            return static_cast<AddInDesignerObjects::_IDTExtensibility2*>(this);
        if (riid == Office::IRibbonExtensibility::iid)
            return static_cast<Office::IRibbonExtensibility*>(this);
        return nullptr;
    }
    HRESULT FinalConstruct() { return Failing("create") ? E_OUTOFMEMORY : S_OK; }
    void FinalRelease() { Disconnect(); }

    STDMETHODIMP OnConnection(IDispatch* application, AddInDesignerObjects::ext_ConnectMode, IDispatch*,
                              SAFEARRAY**) override {
        const char* fail = std::getenv("QN_TEST_ADDIN_FAIL");
        if (fail && std::string(fail) == "connection") return E_FAIL;
        if (Failing("connection-throws")) throw std::runtime_error("the test add-in cannot connect");
        return application_.QueryFrom(application, Outlook::_Application::iid);
    }
    STDMETHODIMP OnDisconnection(AddInDesignerObjects::ext_DisconnectMode, SAFEARRAY**) override {
        Disconnect();
        return S_OK;
    }
    STDMETHODIMP OnAddInsUpdate(SAFEARRAY**) override { return S_OK; }
    STDMETHODIMP OnBeginShutdown(SAFEARRAY**) override { return S_OK; }
    STDMETHODIMP OnStartupComplete(SAFEARRAY**) override {
        if (Failing("startup")) return E_ACCESSDENIED;
        if (Failing("startup-throws")) throw std::runtime_error("the test add-in cannot start");
        try {
            if (!application_ || std::atoi(application_->GetVersion().ToAnsi().c_str()) >= 14) return S_OK;
            QnComPtr<Outlook::_Explorer> explorer = application_->ActiveExplorer();
            if (!explorer) return S_OK;
            QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
            for (int i = 1; i <= bars->GetCount(); ++i) {
                QnComPtr<Office::CommandBar> bar = bars->GetItem(Number(i));
                const std::u16string name = bar->GetName().ToWide();
                if (name == u"Standard") AddButton(bar->GetControls().Get(), "toolbar");
                if (name != u"Menu Bar") continue;
                QnComPtr<Office::CommandBarControls> menus = bar->GetControls();
                for (int m = 1; m <= menus->GetCount(); ++m) {
                    QnComPtr<Office::CommandBarPopup> popup;
                    if (SUCCEEDED(
                            popup.QueryFrom(menus->GetItem(Number(m)).Get(), Office::CommandBarPopup::iid)) &&
                        popup->GetId() == 30007)
                        AddButton(popup->GetCommandBar()->GetControls().Get(), "menu");
                }
            }
        } catch (const QnComError& e) {
            return e.Error();
        }
        return S_OK;
    }

    STDMETHODIMP GetCustomUI(BSTR, BSTR* xml) override {
        if (Failing("custom-ui")) return E_NOTIMPL;
        *xml = QnBstrFromWide(Failing("ribbon-xml") ? u"<customUI><ribbon>" : kRibbon);
        return S_OK;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (count != 1) return E_INVALIDARG;
        const std::u16string name(reinterpret_cast<const char16_t*>(names[0]));
        ids[0] = name == u"OnLoad"     ? kOnLoad
                 : name == u"OnPress"  ? kOnPress
                 : name == u"GetImage" ? kGetImage
                                       : -1;
        return ids[0] < 0 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        if (!params || params->cArgs != 1 || params->rgvarg[0].vt != VT_DISPATCH) return DISP_E_BADPARAMCOUNT;
        switch (id) {
        case kOnLoad:
            return Failing("on-load") ? E_FAIL : S_OK;
        case kOnPress:
            if (Failing("ribbon")) throw std::runtime_error("the test add-in's ribbon button failed");
            MessageBoxA(nullptr, "Test add-in: ribbon", "Test add-in", MB_OK);
            return S_OK;
        case kGetImage: {
            if (!result) return E_POINTER;
            HBITMAP bitmap = QnCreateBitmap(32, 32, 32, RGB(0x20, 0x60, 0xC0));
            PICTDESC desc{};
            desc.cbSizeofstruct = sizeof desc;
            desc.picType = PICTYPE_BITMAP;
            desc.bmp.hbitmap = bitmap;
            IDispatch* picture = nullptr;
            const HRESULT hr =
                OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(&picture));
            if (FAILED(hr)) return hr;
            VariantInit(result);
            result->vt = VT_DISPATCH;
            result->pdispVal = picture;
            return S_OK;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    void AddButton(Office::CommandBarControls* controls, const std::string& where) {
        VARIANT type = Number(Office::msoControlButton), missing = QnVariantMissing(), temporary;
        VariantInit(&temporary);
        temporary.vt = VT_BOOL;
        const char* permanent = std::getenv("QN_TEST_ADDIN_PERMANENT");
        temporary.boolVal = permanent && *permanent == '1' ? VARIANT_FALSE : VARIANT_TRUE;
        QnComPtr<Office::CommandBarControl> control =
            controls->Add(type, missing, missing, missing, temporary);
        QnComPtr<Office::_CommandBarButton> button;
        if (FAILED(button.QueryFrom(control.Get(), Office::_CommandBarButton::iid))) return;
        button->PutStyle(Office::msoButtonIconAndCaption);
        QnBstr caption(QnBstrFromWide(u"Test add-in")),
            tag(QnBstrFromWide(u"QnTestAddin." + std::u16string(where.begin(), where.end())));
        button->PutCaption(caption.Get());
        button->PutTag(tag.Get());
        button->PutBuiltInFace(VARIANT_TRUE);
        button->PutFaceId(1753);
        QnComPtr<IConnectionPointContainer> container;
        QnComPtr<IConnectionPoint> point;
        if (FAILED(container.QueryFrom(button.Get(), IID_IConnectionPointContainer)) ||
            FAILED(container->FindConnectionPoint(Office::DIID__CommandBarButtonEvents, point.Receive())))
            return;
        auto* sink = new ClickSink(where);
        DWORD cookie = 0;
        if (SUCCEEDED(point->Advise(sink, &cookie))) connections_.push_back({point, cookie});
        sink->Release();
    }
    void Disconnect() {
        for (auto& [point, cookie] : connections_)
            point->Unadvise(cookie);
        connections_.clear();
        application_.Release();
    }

    QnComPtr<Outlook::_Application> application_;
    std::vector<std::pair<QnComPtr<IConnectionPoint>, DWORD>> connections_;
};

struct Registration {
    Registration() { g_module.AddClass(kClsid, &QnComObject<TestAddin>::CreateInstance); }
} g_registration;

} // namespace

extern "C" {
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_module.DllCanUnloadNow();
}
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (Failing("class-object")) {
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return g_module.DllGetClassObject(clsid, riid, object);
}
}
