// The Outlook and Office stand-ins built for Windows answer calls by name through Wine's
// oleaut32, from the type libraries the program carries: what the add-in reads of a ribbon
// control, a selection and its items.
#include <gtest/gtest.h>

#include <ole2.h>

#include "platform/com/DispatchDriver.h"
#include "platform/mapi/QnMAPIExtras.h"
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
        EXPECT_EQ(static_cast<void*>(explorer.Get()), static_cast<void*>(static_cast<IDispatch*>(opened.Get())));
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
        button.Attach(QnDispatchCall(controls.Get(), OLESTR("Add"),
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

} // namespace
