// The Outlook and Office stand-ins built for Windows answer calls by name through Wine's
// oleaut32, from the type libraries the program carries: what the add-in reads of a ribbon
// control, a selection and its items.
#include <gtest/gtest.h>

#include <ole2.h>
#include <olectl.h>

#include <string>

#include "platform/com/DispatchDriver.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/outlook/QnOfficeTypeLibs.h"
#include "platform/outlook/QnOutlookExtras.h"

namespace {

struct Ole {
    Ole() { OleInitialize(nullptr); }
    ~Ole() { OleUninitialize(); }
};

TEST(ObjectModel, RibbonControlAndSelectionAnswerByName) {
    Ole ole;
    QnComPtr<Office::IRibbonControl> context;
    ASSERT_EQ(QnCreateRibbonControl(L"inner", nullptr, L"", context.Receive()), S_OK);
    QnComPtr<Office::IRibbonControl> control;
    ASSERT_EQ(QnCreateRibbonControl(L"export", context.Get(), L"the tag", control.Receive()), S_OK);
    try {
        EXPECT_EQ(QnDispatchGet(control.Get(), OLESTR("Id")).ToAnsi(), "export");
        EXPECT_EQ(QnDispatchGet(control.Get(), OLESTR("Tag")).ToAnsi(), "the tag");
        QnComPtr<IDispatch> got = QnDispatchGetObject(control.Get(), OLESTR("Context"));
        EXPECT_EQ(static_cast<void*>(got.Get()), static_cast<void*>(static_cast<IDispatch*>(context.Get())));

        QnComPtr<Outlook::Selection> selection;
        ASSERT_EQ(QnCreateSelection({control.Get(), context.Get()}, selection.Receive()), S_OK);
        EXPECT_EQ(QnDispatchGet(selection.Get(), OLESTR("Count")).ToLong(), 2);
        EXPECT_EQ(QnDispatchGet(selection.Get(), OLESTR("Class")).ToLong(), Outlook::olSelection);
        VARIANT second;
        VariantInit(&second);
        second.vt = VT_I4;
        second.lVal = 2;
        QnComPtr<IDispatch> item;
        item.Attach(QnDispatchCall(selection.Get(), OLESTR("Item"), {second}).Dispatch());
        EXPECT_EQ(QnDispatchGet(item.Get(), OLESTR("Id")).ToAnsi(), "inner");
    } catch (const QnComError& error) {
        ADD_FAILURE() << "failed with 0x" << std::hex << static_cast<unsigned long>(error.Error());
    }
}

TEST(ObjectModel, ExplorerAndCommandBarsAnswerByName) {
    Ole ole;
    QnComPtr<IMAPISession> session;
    ASSERT_EQ(QnCreateSession(session.Receive()), S_OK);
    QnComPtr<Outlook::_Application> application;
    ASSERT_EQ(QnCreateApplication(session.Get(), nullptr, application.Receive()), S_OK);
    QnComPtr<Outlook::_Explorer> opened;
    ASSERT_EQ(QnOpenExplorer(application.Get(), nullptr, QnExplorerBars{}, opened.Receive()), S_OK);
    try {
        QnComPtr<IDispatch> explorers = QnDispatchGetObject(application.Get(), OLESTR("Explorers"));
        EXPECT_EQ(QnDispatchGet(explorers.Get(), OLESTR("Count")).ToLong(), 1);
        EXPECT_EQ(QnDispatchGet(application.Get(), OLESTR("Version")).ToAnsi(), "16.0.0.0");
        QnComPtr<IDispatch> explorer = QnDispatchGetObject(application.Get(), OLESTR("ActiveExplorer"));
        EXPECT_EQ(static_cast<void*>(explorer.Get()),
                  static_cast<void*>(static_cast<IDispatch*>(opened.Get())));
        EXPECT_FALSE(QnDispatchGetObject(explorer.Get(), OLESTR("CurrentFolder")));
        QnComPtr<IDispatch> bars = QnDispatchGetObject(explorer.Get(), OLESTR("CommandBars"));
        EXPECT_EQ(QnDispatchGet(bars.Get(), OLESTR("Count")).ToLong(), 3);
        QnComPtr<IDispatch> menu;
        menu.Attach(QnDispatchCall(bars.Get(), OLESTR("Item"), {QnVariantFromInt(1)}).Dispatch());
        EXPECT_EQ(QnDispatchGet(menu.Get(), OLESTR("Name")).ToAnsi(), "Menu Bar");
        QnComPtr<IDispatch> controls = QnDispatchGetObject(menu.Get(), OLESTR("Controls"));
        VARIANT missing = QnVariantMissing();
        VARIANT temporary = QnVariantFromBool(true);
        QnComPtr<IDispatch> button;
        button.Attach(
            QnDispatchCall(controls.Get(), OLESTR("Add"),
                           {QnVariantFromInt(Office::msoControlButton), missing, missing, missing, temporary})
                .Dispatch());
        ASSERT_TRUE(button);
        QnVariant caption;
        caption.Receive()->vt = VT_BSTR;
        const_cast<VARIANT&>(caption.Get()).bstrVal = SysAllocString(OLESTR("Eksport"));
        QnDispatchPut(button.Get(), OLESTR("Caption"), caption.Get());
        QnDispatchPut(button.Get(), OLESTR("FaceId"), QnVariantFromInt(1753));
        EXPECT_EQ(QnDispatchGet(button.Get(), OLESTR("Caption")).ToAnsi(), "Eksport");
        EXPECT_EQ(QnDispatchGet(button.Get(), OLESTR("FaceId")).ToLong(), 1753);
        EXPECT_EQ(QnDispatchGet(button.Get(), OLESTR("Type")).ToLong(), Office::msoControlButton);
    } catch (const QnComError& error) {
        ADD_FAILURE() << "failed with 0x" << std::hex << static_cast<unsigned long>(error.Error());
    }
    QnApplicationShutdown(application.Get());
}

// What the system's own interfaces that the stand-ins' libraries refer to (stdole's) have in the
// registry: a key, its TypeLib and its ProxyStubClsid32, each value or "-" when missing.
std::wstring SystemInterfaceKeys() {
    std::wstring out;
    for (const wchar_t* iid :
         {L"{7BF80981-BF32-101A-8BBB-00AA00300CAB}", L"{00020400-0000-0000-C000-000000000046}",
          L"{00000000-0000-0000-C000-000000000046}"}) {
        for (const wchar_t* part : {L"", L"\\TypeLib", L"\\ProxyStubClsid32"}) {
            const std::wstring key = std::wstring(L"Interface\\") + iid + part;
            wchar_t value[256] = {};
            DWORD size = sizeof value;
            const LSTATUS status =
                RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size);
            out += key + L"=" + (status == ERROR_SUCCESS ? value : L"-") + L"\n";
        }
    }
    return out;
}

// The Windows test host registers the stand-ins' libraries while it runs: that registers their own
// interfaces only and leaves the system's as they were, after the unregistration too; none of the
// libraries describes a system interface of its own.
TEST(ObjectModel, TypeLibrariesTakeTheSystemsInterfacesFromStdole) {
    Ole ole;
    const std::wstring before = SystemInterfaceKeys();
    ASSERT_NE(before.find(L"{7BF80981-BF32-101A-8BBB-00AA00300CAB}\\TypeLib={00020430"), std::wstring::npos)
        << "IPictureDisp is not the system's: " << std::string(before.begin(), before.end());
    ASSERT_EQ(QnRegisterOfficeTypeLibraries(true), S_OK);
    EXPECT_EQ(SystemInterfaceKeys(), before);
    ASSERT_EQ(QnRegisterOfficeTypeLibraries(false), S_OK);
    EXPECT_EQ(SystemInterfaceKeys(), before);
    for (REFIID system : {IID_IPictureDisp, IID_IDispatch, IID_IUnknown}) {
        QnComPtr<ITypeInfo> own;
        EXPECT_NE(QnOfficeTypeInfo(system, own.Receive()), S_OK);
    }
}

} // namespace
