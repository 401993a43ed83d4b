// The export command from the ribbon and from a command-bar click: the export dialog over the
// Explorer's folder and selection, and each failure's message.
#include <functional>

#include <gtest/gtest.h>

#include "AddinFixture.h"
#include "addin/QnFernwickGuids.h"
#include "platform/com/OleAuto.h"
#include "platform/gui/Automation.h"
#include "platform/gui/WinUser.h"
#include "platform/mapi/QnPstProvider.h"
#include "resources/resource.h"

namespace {

using qntest::AddinTest;
using qntest::FindControl;

class ExportCommandTest : public AddinTest {
protected:
    // Presses the ribbon's Export button (its onAction by name), noting the export dialog if it
    // opens: its item count text, and the scope combo's items. The dialog is cancelled.
    void PressRibbon() {
        QnComPtr<Office::IRibbonControl> control;
        ASSERT_EQ(QnCreateRibbonControl(u"ExportMail", explorer.Get(), u"", control.Receive()), S_OK);
        WatchDialog();
        EXPECT_EQ(CallByName(u"OnExportButtonClicked", control.Get()), S_OK);
    }
    void PressToolbar() {
        QnComPtr<Office::CommandBarControl> button =
            FindControl(explorer.Get(), u"Standard", 0, kToolbarButtonTag);
        ASSERT_TRUE(button);
        WatchDialog();
        int reached = 0;
        EXPECT_EQ(QnClickControl(button.Get(), nullptr, &reached), S_OK);
        EXPECT_EQ(reached, 1);
    }
    void WatchDialog() {
        dialogs = 0;
        countText.clear();
        QnAuto::WhenShown(
            IDD_EXPORT,
            [this](HWND d) {
                ++dialogs;
                countText = QnAuto::Text(QnAuto::Control(d, IDC_ITEM_COUNT));
                PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            },
            3000);
    }
    void Select(const std::vector<int>& rows, const std::string& folder = "Inbox") {
        std::vector<QnIMessage> items = mailbox.Items(folder);
        std::vector<IMessage*> chosen;
        for (int i : rows)
            chosen.push_back(items.at(size_t(i)).Get());
        ASSERT_EQ(QnExplorerSelect(explorer.Get(), chosen), S_OK);
    }
    void Fault(const std::function<void(QnOutlookFaults&)>& set) {
        QnOutlookFaults faults;
        set(faults);
        ASSERT_EQ(QnApplicationSetFaults(application.Get(), faults), S_OK);
    }

    int dialogs = 0;
    std::string countText;
};

TEST_F(ExportCommandTest, BothButtonsOpenTheDialogOnTheFolderAndItsSelection) {
    Start(u"12.0.0.0");
    Connect();
    Select({0, 2});
    const std::string items = std::to_string(mailbox.Items("Inbox").size());
    PressRibbon();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(countText.rfind("(" + items + " ", 0), 0u) << countText;
    PressToolbar();
    EXPECT_EQ(dialogs, 1) << "a second click opens store and folder afresh";
    EXPECT_EQ(countText.rfind("(" + items + " ", 0), 0u) << countText;

    QnComPtr<Office::CommandBarControl> menu =
        FindControl(explorer.Get(), u"Menu Bar", 30007, kMenuButtonTag);
    ASSERT_TRUE(menu);
    WatchDialog();
    EXPECT_EQ(QnClickControl(menu.Get()), S_OK);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front();
}

// The dialog belongs to the Explorer's window (IOleWindow), which it disables while it is open, as
// any modal dialog does on Windows: Outlook takes no second Export, no other folder under it.
TEST_F(ExportCommandTest, TheDialogIsOwnedByTheExplorersWindowAndDisablesIt) {
    Start(u"16.0.0.0");
    Connect();
    HWND outlook = CreateWindowExA(0, "#32770", "Outlook", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, 800,
                                   600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(outlook);
    ShowWindow(outlook, SW_SHOW);
    ASSERT_EQ(QnExplorerSetWindow(explorer.Get(), outlook), S_OK);
    // Another window of the thread is the active one: the owner comes from the Explorer.
    HWND other = CreateWindowExA(0, "#32770", "Reminders", WS_OVERLAPPED | WS_CAPTION, 0, 0, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    ShowWindow(other, SW_SHOW);
    SetForegroundWindow(other);
    HWND owner = nullptr;
    BOOL enabledWhileOpen = TRUE;
    QnAuto::WhenShown(
        IDD_EXPORT,
        [&](HWND d) {
            owner = GetParent(d);
            enabledWhileOpen = IsWindowEnabled(outlook);
            PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        },
        3000);
    QnComPtr<Office::IRibbonControl> control;
    ASSERT_EQ(QnCreateRibbonControl(u"ExportMail", explorer.Get(), u"", control.Receive()), S_OK);
    EXPECT_EQ(CallByName(u"OnExportButtonClicked", control.Get()), S_OK);
    EXPECT_EQ(owner, outlook);
    EXPECT_FALSE(enabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(outlook)) << "enabled again once the dialog has ended";
    DestroyWindow(other);
    DestroyWindow(outlook);
}

TEST_F(ExportCommandTest, AnEmptyStoreIdentifierStopsBeforeOpeningAnything) {
    Start(u"16.0.0.0");
    Connect();
    Fault([](QnOutlookFaults& f) { f.emptyStoreId = true; });
    PressRibbon();
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], "Failed to get message store entry ID.");
}

TEST_F(ExportCommandTest, WithoutAMAPISessionTheStoreDoesNotOpen) {
    Start(u"16.0.0.0");
    // Connected, but the extension never saw an Explorer: no session.
    ASSERT_EQ(addin->OnConnection(application.Get(), AddInDesignerObjects::ext_cm_Startup, nullptr, nullptr),
              S_OK);
    PressRibbon();
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0].rfind("Failed to open message store.", 0), 0u) << MessageTexts()[0];
    EXPECT_NE(MessageTexts()[0].find("(0x80004005)"), std::string::npos) << MessageTexts()[0];
}

TEST_F(ExportCommandTest, NoSelectionStopsTheToolbarAndReachesTheDialogFromTheRibbon) {
    Start(u"12.0.0.0");
    Connect();
    Fault([](QnOutlookFaults& f) { f.selectionNone = true; });
    PressToolbar();
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0],
              qntest::Cp1250("Program nie może wyeksportować elementów z wybranego folderu. "
                             "Wybierz inny folder i spróbuj ponownie."));
    EXPECT_EQ(boxes->boxes()[0].style & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));

    PressRibbon();
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(MessageTexts().size(), 2u);
    EXPECT_EQ(MessageTexts()[1], "Invalid pointer") << "the dialog refuses to be made without a selection";

    // A selection that fails: the toolbar tells the same; the ribbon shows Outlook's error.
    Fault([](QnOutlookFaults& f) { f.selection = {E_FAIL, u"The view offers no selection."}; });
    PressToolbar();
    ASSERT_EQ(MessageTexts().size(), 3u);
    EXPECT_EQ(MessageTexts()[2], MessageTexts()[0]);
    PressRibbon();
    ASSERT_EQ(MessageTexts().size(), 4u);
    EXPECT_EQ(MessageTexts()[3], "The view offers no selection. - Unspecified error");
}

TEST_F(ExportCommandTest, AfterTheExplorerClosedTheToolbarHasNoApplication) {
    Start(u"12.0.0.0");
    Connect();
    QnComPtr<Office::CommandBarControl> button =
        FindControl(explorer.Get(), u"Standard", 0, kToolbarButtonTag);
    ASSERT_TRUE(button);
    QnComPtr<Outlook::_Explorer> other;
    ASSERT_EQ(QnOpenExplorer(application.Get(), mailbox.Folder("Inbox").Get(), {}, other.Receive()), S_OK);
    explorer->Close(); // the watched one: the extension lets the application and session go
    PressRibbon();
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0].rfind("Failed to open message store.", 0), 0u) << MessageTexts()[0];
}

QnIMAPIFolder OpenFolder(IMsgStore* store, const SBinary& id) {
    QnIMAPIFolder folder;
    ULONG type = 0;
    LPUNKNOWN object = nullptr;
    if (SUCCEEDED(store->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &type, &object))) {
        folder.QueryFrom(object, IID_IMAPIFolder);
        object->Release();
    }
    return folder;
}

QnIMAPIFolder FirstFolderWithItems(IMsgStore* store) {
    LPSPropValue top = nullptr;
    if (FAILED(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &top))) return {};
    std::vector<QnIMAPIFolder> pending{OpenFolder(store, top->Value.bin)};
    MAPIFreeBuffer(top);
    while (!pending.empty()) {
        QnIMAPIFolder folder = pending.front();
        pending.erase(pending.begin());
        if (!folder) continue;
        IMAPITable* table = nullptr;
        if (FAILED(folder->GetHierarchyTable(0, &table))) continue;
        struct {
            ULONG cValues;
            ULONG aulPropTag[2];
        } columns = {2, {PR_ENTRYID, PR_CONTENT_COUNT}};
        table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
        LPSRowSet rows = nullptr;
        table->QueryRows(1000, 0, &rows);
        for (ULONG r = 0; rows && r < rows->cRows; ++r) {
            const SPropValue* props = rows->aRow[r].lpProps;
            QnIMAPIFolder child = OpenFolder(store, props[0].Value.bin);
            if (props[1].ulPropTag == PR_CONTENT_COUNT && props[1].Value.l > 0) {
                FreeProws(rows);
                table->Release();
                return child;
            }
            pending.push_back(child);
        }
        FreeProws(rows);
        table->Release();
    }
    return {};
}

TEST(ExportCommandOnADataFile, OpensTheDialogOverTheFilesFolder) {
    const std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "no shared data folder";
    // The fixture's sample mailbox is not used here: a session over the data file instead.
    qntest::StartHostProcess();
    ASSERT_EQ(qntest::CallAddinExport("DllRegisterServer"), S_OK);
    qntest::MessageBoxCapture boxes;
    QnComPtr<IMsgStore> store;
    std::string error;
    ASSERT_EQ(QnOpenPstFile(data + "/pst/sample.pst", store.Receive(), &error), S_OK) << error;
    QnComPtr<IMAPISession> session;
    ASSERT_EQ(QnCreateSession(session.Receive()), S_OK);
    ASSERT_EQ(QnSessionAddStore(session.Get(), store.Get()), S_OK);
    QnComPtr<Outlook::_Application> application;
    ASSERT_EQ(QnCreateApplication(session.Get(), u"16.0.0.0", application.Receive()), S_OK);

    // The first folder under the file's top that holds items.
    QnIMAPIFolder inbox = FirstFolderWithItems(store.Get());
    ASSERT_TRUE(inbox);
    QnComPtr<Outlook::_Explorer> explorer;
    ASSERT_EQ(QnOpenExplorer(application.Get(), inbox.Get(), {}, explorer.Receive()), S_OK);

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(u"QnFernwickExt.QnFernwickAddin"), &clsid), S_OK);
    QnComPtr<AddInDesignerObjects::_IDTExtensibility2> addin;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                               AddInDesignerObjects::_IDTExtensibility2::iid,
                               reinterpret_cast<void**>(addin.Receive())),
              S_OK);
    ASSERT_EQ(addin->OnConnection(application.Get(), AddInDesignerObjects::ext_cm_Startup, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(addin->OnStartupComplete(nullptr), S_OK);

    int dialogs = 0;
    QnAuto::WhenShown(IDD_EXPORT, [&](HWND d) {
        ++dialogs;
        PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    QnComPtr<IDispatch> dispatch;
    ASSERT_EQ(dispatch.QueryFrom(addin.Get(), IID_IDispatch), S_OK);
    LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(u"OnExportButtonClicked"))};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                               nullptr),
              S_OK);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes().front().text;

    dispatch.Release();
    addin->OnDisconnection(AddInDesignerObjects::ext_dm_HostShutdown, nullptr);
    addin.Release();
    QnApplicationShutdown(application.Get());
    explorer.Release();
    application.Release();
    CoFreeUnusedLibraries();
    CoUninitialize();
}

} // namespace
