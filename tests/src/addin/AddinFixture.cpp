#include "AddinFixture.h"

#include <cstdlib>

#include <dlfcn.h>

#include "platform/com/ComModule.h"
#include "platform/com/OleAuto.h"
#include "platform/gui/Automation.h"
#include "platform/gui/WinUser.h"
#include "platform/outlook/QnOfficeTypeLibs.h"
#include "platform/win/WinBase.h"

namespace qntest {

void StartHostProcess() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(QnEnsureGuiApplication());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
}

HRESULT CallAddinExport(const char* name) {
    HMODULE module = LoadLibraryA(QN_ADDIN_DLL);
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    auto call = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, name));
    const HRESULT hr = call ? call() : E_NOINTERFACE;
    FreeLibrary(module);
    return hr;
}

bool AddinLoaded() {
    void* handle = dlopen(QN_ADDIN_DLL, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

namespace {

// The controls of a place (see FindControl).
QnComPtr<Office::CommandBarControls> Place(Outlook::_Explorer* explorer, const char16_t* barName,
                                           int popupId) {
    QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
    QnComPtr<Office::CommandBar> bar;
    for (LONG i = 1; i <= bars->GetCount(); ++i) {
        QnComPtr<Office::CommandBar> b = bars->GetItem(QnVariantFromInt(i));
        if (b->GetName().ToWide() == barName) {
            bar = b;
            if (popupId == 0) break; // the first bar of that name has the toolbar button
        }
    }
    if (!bar) return {};
    QnComPtr<Office::CommandBarControls> controls = bar->GetControls();
    if (popupId == 0) return controls;
    for (LONG i = 1; i <= controls->GetCount(); ++i) {
        QnComPtr<Office::CommandBarControl> control = controls->GetItem(QnVariantFromInt(i));
        QnComPtr<Office::CommandBarPopup> popup;
        if (SUCCEEDED(popup.QueryFrom(control.Get(), Office::CommandBarPopup::iid)) &&
            popup->GetId() == popupId)
            return popup->GetCommandBar()->GetControls();
    }
    return {};
}

} // namespace

QnComPtr<Office::CommandBarControl> FindControl(Outlook::_Explorer* explorer, const char16_t* bar,
                                                int popupId, const char* tag) {
    QnComPtr<Office::CommandBarControls> controls = Place(explorer, bar, popupId);
    if (!controls) return {};
    for (LONG i = 1; i <= controls->GetCount(); ++i) {
        QnComPtr<Office::CommandBarControl> control = controls->GetItem(QnVariantFromInt(i));
        if (control->GetTag().ToAnsi() == tag) return control;
    }
    return {};
}

int CountTagged(Outlook::_Explorer* explorer, const char16_t* bar, int popupId, const char* tag) {
    QnComPtr<Office::CommandBarControls> controls = Place(explorer, bar, popupId);
    int n = 0;
    if (controls)
        for (LONG i = 1; i <= controls->GetCount(); ++i)
            if (controls->GetItem(QnVariantFromInt(i))->GetTag().ToAnsi() == tag) ++n;
    return n;
}

void AddinTest::SetUpTestSuite() {
    StartHostProcess();
    ASSERT_EQ(QnRegisterOfficeTypeLibraries(true), S_OK);
    ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
}

void AddinTest::SetUp() {
    boxes = std::make_unique<MessageBoxCapture>(IDOK);
    ASSERT_EQ(QnCreateSession(session.Receive()), S_OK);
    ASSERT_EQ(QnSessionAddStore(session.Get(), mailbox.Store()), S_OK);
}

void AddinTest::TearDown() {
    QnAuto::CancelWhenShown();
    if (addin) Disconnect();
    if (application) QnApplicationShutdown(application.Get());
    explorer.Release();
    application.Release();
    session.Release();
    // The library goes once nothing of it is held: the next test starts it afresh.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(AddinLoaded()) << "the add-in library is still loaded";
    boxes.reset();
}

void AddinTest::Start(const char16_t* version, const std::string& folder, QnExplorerBars bars) {
    ASSERT_EQ(QnCreateApplication(session.Get(), version, application.Receive()), S_OK);
    if (!folder.empty()) {
        QnIMAPIFolder f = mailbox.Folder(folder);
        ASSERT_TRUE(f) << folder;
        ASSERT_EQ(QnOpenExplorer(application.Get(), f.Get(), bars, explorer.Receive()), S_OK);
    }
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(u"QnFernwickExt.QnFernwickAddin"), &clsid), S_OK);
    ASSERT_EQ(clsid, CLSID_QnFernwickAddin);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                               AddInDesignerObjects::_IDTExtensibility2::iid,
                               reinterpret_cast<void**>(addin.Receive())),
              S_OK);
}

void AddinTest::Connect() {
    ASSERT_EQ(addin->OnConnection(application.Get(), AddInDesignerObjects::ext_cm_Startup, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(addin->OnStartupComplete(nullptr), S_OK);
}

void AddinTest::Disconnect() {
    EXPECT_EQ(addin->OnBeginShutdown(nullptr), S_OK);
    EXPECT_EQ(addin->OnDisconnection(AddInDesignerObjects::ext_dm_HostShutdown, nullptr), S_OK);
    // Before the application ends (which would drop them): the add-in left no event connection.
    if (application) {
        EXPECT_EQ(QnApplicationConnections(application.Get()), 0u) << "connections left";
    }
    addin.Release();
}

HRESULT AddinTest::CallByName(const char16_t* name, IDispatch* argument, VARIANT* result) {
    QnComPtr<IDispatch> dispatch;
    HRESULT hr = dispatch.QueryFrom(addin.Get(), IID_IDispatch);
    if (FAILED(hr)) return hr;
    LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(name))};
    DISPID id = DISPID_UNKNOWN;
    hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    arg.pdispVal = argument;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr,
                            nullptr);
}

std::vector<std::string> AddinTest::MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes->boxes())
        texts.push_back(box.text);
    return texts;
}

} // namespace qntest
