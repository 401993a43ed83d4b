// The application stand-in over real stores: folders and their identifiers, Explorers and their
// events, command bars, ribbon objects, and the failures tests can ask for.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Picture.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "support/TestSupport.h"

namespace {

using namespace Outlook;

ULONG Refs(IUnknown* object) {
    ULONG n = object->AddRef() - 1;
    object->Release();
    return n;
}


// A sink for one outgoing interface that records its events. `onEvent` runs inside each call.
class Sink final : public IDispatch {
public:
    explicit Sink(const IID& events) : events_(events) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != events_) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        EXPECT_EQ(flags, DISPATCH_METHOD);
        calls.push_back(member);
        // The first argument when it is an object (it is the last one in rgvarg).
        IDispatch* first = nullptr;
        if (params->cArgs && params->rgvarg[params->cArgs - 1].vt == VT_DISPATCH)
            first = params->rgvarg[params->cArgs - 1].pdispVal;
        objects.push_back(first);
        if (onEvent) onEvent(member, params);
        return S_OK;
    }

    ULONG refs = 1;
    std::vector<DISPID> calls;
    std::vector<IDispatch*> objects;
    std::function<void(DISPID, DISPPARAMS*)> onEvent;
    QnComPtr<IUnknown> held; // what the sink keeps alive, as an add-in keeps its buttons

private:
    IID events_;
};

DWORD Connect(IUnknown* source, const IID& events, Sink& sink) {
    QnComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(container.QueryFrom(source, IID_IConnectionPointContainer), S_OK);
    QnComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(events, point.Receive()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IDispatch*>(&sink), &cookie), S_OK);
    return cookie;
}

void Disconnect(IUnknown* source, const IID& events, DWORD cookie) {
    QnComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(container.QueryFrom(source, IID_IConnectionPointContainer), S_OK);
    QnComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(events, point.Receive()), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

std::vector<BYTE> Binary(IMAPIProp* object, ULONG tag) {
    LPSPropValue v = nullptr;
    std::vector<BYTE> bytes;
    if (SUCCEEDED(HrGetOneProp(object, tag, &v)) && PROP_TYPE(v->ulPropTag) == PT_BINARY)
        bytes.assign(v->Value.bin.lpb, v->Value.bin.lpb + v->Value.bin.cb);
    MAPIFreeBuffer(v);
    return bytes;
}

SBinary Bin(std::vector<BYTE>& bytes) {
    return SBinary{static_cast<ULONG>(bytes.size()), bytes.data()};
}

std::vector<std::vector<BYTE>> Column(IMAPITable* table, ULONG tag) {
    std::vector<std::vector<BYTE>> ids;
    LPSRowSet rows = nullptr;
    std::vector<ULONG> cols{1, tag};
    EXPECT_EQ(
        HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(cols.data()), nullptr, nullptr, 0, &rows),
        S_OK);
    for (ULONG r = 0; rows && r < rows->cRows; ++r) {
        const SBinary& b = rows->aRow[r].lpProps[0].Value.bin;
        ids.emplace_back(b.lpb, b.lpb + b.cb);
    }
    FreeProws(rows);
    return ids;
}

// A session over one store, with a folder that has items and the entry ids of those items.
struct Mailbox {
    QnComPtr<IMAPISession> session;
    QnComPtr<IMsgStore> store;
    QnComPtr<IMAPIFolder> folder; // the first folder with items, depth first
    std::vector<std::vector<BYTE>> items;

    bool Open(const std::string& path, bool pst) {
        std::string error;
        HRESULT hr = pst ? QnOpenPstFile(path, store.Receive(), &error)
                         : QnOpenMailboxFile(path, store.Receive(), &error);
        EXPECT_EQ(hr, S_OK) << error;
        if (FAILED(hr)) return false;
        EXPECT_EQ(QnCreateSession(session.Receive()), S_OK);
        EXPECT_EQ(QnSessionAddStore(session.Get(), store.Get()), S_OK);
        std::vector<BYTE> top = Binary(store.Get(), PR_IPM_SUBTREE_ENTRYID);
        return Find(OpenFolder(Bin(top)).Get());
    }
    QnComPtr<IMAPIFolder> OpenFolder(const SBinary& id) {
        QnComPtr<IUnknown> object;
        ULONG type = 0;
        EXPECT_EQ(store->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMAPIFolder, 0, &type,
                                   object.Receive()),
                  S_OK);
        QnComPtr<IMAPIFolder> f;
        f.QueryFrom(object.Get(), IID_IMAPIFolder);
        return f;
    }
    bool Find(IMAPIFolder* at) {
        if (!at) return false;
        QnComPtr<IMAPITable> table;
        if (SUCCEEDED(at->GetContentsTable(0, table.Receive()))) {
            items = Column(table.Get(), PR_ENTRYID);
            if (!items.empty()) {
                folder = at;
                return true;
            }
        }
        if (FAILED(at->GetHierarchyTable(0, table.Receive()))) return false;
        for (std::vector<BYTE>& id : Column(table.Get(), PR_ENTRYID))
            if (Find(OpenFolder(Bin(id)).Get())) return true;
        return false;
    }
    std::vector<QnComPtr<IMessage>> Messages(size_t n) {
        std::vector<QnComPtr<IMessage>> out;
        for (size_t k = 0; k < n && k < items.size(); ++k) {
            QnComPtr<IUnknown> object;
            ULONG type = 0;
            EXPECT_EQ(folder->OpenEntry(static_cast<ULONG>(items[k].size()),
                                        reinterpret_cast<LPENTRYID>(items[k].data()), &IID_IMessage, 0, &type,
                                        object.Receive()),
                      S_OK);
            QnComPtr<IMessage> m;
            m.QueryFrom(object.Get(), IID_IMessage);
            out.push_back(m);
        }
        return out;
    }
};

std::string JsonMailbox() {
    return qntest::SourceDir() + "/examples/sample-mailbox.json";
}
std::string PstMailbox() {
    std::string dir = qntest::SharedDataDir();
    return dir.empty() ? std::string() : dir + "/pst/sample.pst";
}

// An application over the sample mailbox, ended and released after each test.
class App : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box_.Open(JsonMailbox(), false));
        ASSERT_EQ(QnCreateApplication(box_.session.Get(), nullptr, app_.Receive()), S_OK);
    }
    void TearDown() override {
        if (app_) {
            EXPECT_EQ(QnApplicationShutdown(app_.Get()), S_OK);
        }
        app_.Release();
    }

    QnComPtr<_Explorer> Open(const QnExplorerBars& bars = {}) {
        QnComPtr<_Explorer> e;
        EXPECT_EQ(QnOpenExplorer(app_.Get(), box_.folder.Get(), bars, e.Receive()), S_OK);
        return e;
    }
    static QnComPtr<Office::CommandBar> Bar(_Explorer* explorer, const std::u16string& name) {
        QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
        for (int k = 1; k <= bars->GetCount(); ++k) {
            QnComPtr<Office::CommandBar> bar = bars->GetItem(QnVariantFromInt(k));
            if (bar->GetName().ToWide() == name) return bar;
        }
        return {};
    }
    static QnComPtr<Office::CommandBarControl> ControlWithId(Office::CommandBar* bar, int id) {
        QnComPtr<Office::CommandBarControls> controls = bar->GetControls();
        for (int k = 1; k <= controls->GetCount(); ++k) {
            QnComPtr<Office::CommandBarControl> c = controls->GetItem(QnVariantFromInt(k));
            if (c->GetId() == id) return c;
        }
        return {};
    }
    // A new button at the end of the Tools menu, as the add-in adds it.
    QnComPtr<Office::_CommandBarButton> AddToolsButton(_Explorer* explorer) {
        QnComPtr<Office::CommandBarPopup> tools;
        EXPECT_EQ(tools.QueryFrom(ControlWithId(Bar(explorer, u"Menu Bar").Get(), Office::kIdToolsMenu).Get(),
                                  Office::CommandBarPopup::iid),
                  S_OK);
        QnComPtr<Office::CommandBarControls> controls = tools->GetCommandBar()->GetControls();
        QnComPtr<Office::CommandBarControl> added =
            controls->Add(QnVariantFromInt(Office::msoControlButton), QnVariantMissing(), QnVariantMissing(), QnVariantMissing(), QnVariantFromBool(true));
        QnComPtr<Office::_CommandBarButton> button;
        EXPECT_EQ(button.QueryFrom(added.Get(), Office::_CommandBarButton::iid), S_OK);
        return button;
    }

    // Sinks outlive the application, which may call them until it ends.
    Sink& MakeSink(const IID& events) { return sinks_.emplace_back(events); }

    std::deque<Sink> sinks_;
    Mailbox box_;
    QnComPtr<_Application> app_;
};

// ---- identifiers ----------------------------------------------------------------------------------

TEST(Folders, StoreAndEntryIdsOpenTheSameFolderAgain) {
    for (const auto& [path, pst] : {std::pair{JsonMailbox(), false}, std::pair{PstMailbox(), true}}) {
        if (path.empty()) continue;
        SCOPED_TRACE(path);
        Mailbox box;
        ASSERT_TRUE(box.Open(path, pst));
        QnComPtr<_Application> app;
        ASSERT_EQ(QnCreateApplication(box.session.Get(), nullptr, app.Receive()), S_OK);
        QnComPtr<_Explorer> explorer;
        ASSERT_EQ(QnOpenExplorer(app.Get(), box.folder.Get(), {}, explorer.Receive()), S_OK);
        QnComPtr<MAPIFolder> folder = explorer->GetCurrentFolder();

        std::u16string storeHex = folder->GetStoreID().ToWide(), entryHex = folder->GetEntryID().ToWide();
        for (char16_t c : storeHex + entryHex)
            EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << "upper-case hexadecimal";
        std::vector<BYTE> storeId, entryId;
        ASSERT_TRUE(QnBinaryFromHex(storeHex, &storeId));
        ASSERT_TRUE(QnBinaryFromHex(entryHex, &entryId));
        EXPECT_EQ(entryId, Binary(box.folder.Get(), PR_ENTRYID));

        QnComPtr<IMsgStore> store;
        ASSERT_EQ(box.session->OpenMsgStore(0, static_cast<ULONG>(storeId.size()),
                                            reinterpret_cast<LPENTRYID>(storeId.data()), nullptr,
                                            MAPI_BEST_ACCESS, store.Receive()),
                  S_OK);
        QnComPtr<IUnknown> object;
        ULONG type = 0;
        ASSERT_EQ(store->OpenEntry(static_cast<ULONG>(entryId.size()),
                                   reinterpret_cast<LPENTRYID>(entryId.data()), &IID_IMAPIFolder, 0, &type,
                                   object.Receive()),
                  S_OK);
        QnComPtr<IMAPIFolder> again;
        ASSERT_EQ(again.QueryFrom(object.Get(), IID_IMAPIFolder), S_OK);
        EXPECT_EQ(Binary(again.Get(), PR_ENTRYID), entryId);
        EXPECT_FALSE(folder->GetName().ToWide().empty());

        // The folder's MAPIOBJECT is the folder; an Explorer opened on the ids shows the same one.
        QnComPtr<IMAPIFolder> mapi;
        EXPECT_EQ(mapi.QueryFrom(folder->GetMAPIOBJECT().Get(), IID_IMAPIFolder), S_OK);
        EXPECT_EQ(mapi.Get(), box.folder.Get());
        QnComPtr<_Explorer> second;
        ASSERT_EQ(QnOpenExplorerOn(app.Get(), Bin(storeId), Bin(entryId), {}, second.Receive()), S_OK);
        EXPECT_EQ(second->GetCurrentFolder()->GetEntryID().ToWide(), entryHex);
        EXPECT_EQ(second->GetCurrentFolder()->GetStoreID().ToWide(), storeHex);
        std::vector<BYTE> bogus{1, 2, 3};
        EXPECT_TRUE(FAILED(QnOpenExplorerOn(app.Get(), Bin(bogus), Bin(entryId), {}, second.Receive())));
        EXPECT_EQ(QnApplicationShutdown(app.Get()), S_OK);
    }
}

TEST(Folders, HexText) {
    std::vector<BYTE> bytes;
    EXPECT_TRUE(QnBinaryFromHex(u"00ff7A", &bytes));
    EXPECT_EQ(bytes, (std::vector<BYTE>{0x00, 0xFF, 0x7A}));
    EXPECT_EQ(QnHexFromBinary(Bin(bytes)), u"00FF7A");
    for (std::u16string_view bad : {u"0", u"0G", u"0 1"})
        EXPECT_FALSE(QnBinaryFromHex(bad, &bytes)) << std::string(bad.begin(), bad.end());
}

// ---- the application and its Explorers -------------------------------------------------------------

TEST_F(App, VersionSessionAndNoExplorer) {
    EXPECT_EQ(app_->GetVersion().ToWide(), u"16.0.0.0");
    QnComPtr<_Application> other;
    ASSERT_EQ(QnCreateApplication(box_.session.Get(), u"15.0.4569.1506", other.Receive()), S_OK);
    EXPECT_EQ(other->GetVersion().ToWide(), u"15.0.4569.1506");

    QnComPtr<IMAPISession> session;
    ASSERT_EQ(session.QueryFrom(app_->GetSession()->GetMAPIOBJECT().Get(), IID_IMAPISession), S_OK);
    EXPECT_EQ(session.Get(), box_.session.Get());

    EXPECT_FALSE(app_->ActiveExplorer());
    EXPECT_EQ(app_->GetExplorers()->GetCount(), 0);
    EXPECT_THROW(app_->GetExplorers()->Item(QnVariantFromInt(1)), QnComError);
    EXPECT_EQ(QnCreateApplication(nullptr, nullptr, other.Receive()), E_INVALIDARG);
}

TEST_F(App, ExplorerLifeAndEvents) {
    QnComPtr<_Explorers> explorers = app_->GetExplorers();
    Sink& added = MakeSink(DIID_ExplorersEvents);
    Sink& first = MakeSink(DIID_ExplorerEvents);
    // A sink connected to each new Explorer as it arrives hears its first Activate.
    added.onEvent = [&](DISPID, DISPPARAMS* params) {
        if (first.calls.empty() && added.calls.size() == 1)
            Connect(params->rgvarg[0].pdispVal, DIID_ExplorerEvents, first);
    };
    Connect(explorers.Get(), DIID_ExplorersEvents, added);

    QnComPtr<_Explorer> one = Open();
    ASSERT_EQ(added.calls, std::vector<DISPID>{DispId::NewExplorer});
    EXPECT_EQ(added.objects[0], static_cast<IDispatch*>(one.Get()));
    EXPECT_EQ(first.calls, std::vector<DISPID>{DispId::ExplorerActivate});
    EXPECT_EQ(app_->ActiveExplorer().Get(), one.Get());

    QnComPtr<_Explorer> two;
    ASSERT_EQ(QnOpenExplorer(app_.Get(), nullptr, {}, two.Receive()), S_OK);
    EXPECT_EQ(explorers->GetCount(), 2);
    EXPECT_EQ(explorers->Item(QnVariantFromInt(2)).Get(), two.Get());
    EXPECT_EQ(app_->ActiveExplorer().Get(), two.Get());
    EXPECT_EQ(first.calls.back(), DispId::Deactivate);
    EXPECT_FALSE(two->GetCurrentFolder()) << "opened without a folder";
    EXPECT_FALSE(two->GetSelection());
    EXPECT_EQ(two->GetApplication().Get(), app_.Get());

    first.calls.clear();
    one->Activate();
    EXPECT_EQ(first.calls, std::vector<DISPID>{DispId::ExplorerActivate});
    EXPECT_EQ(app_->ActiveExplorer().Get(), one.Get());

    // Closing the active one: Close, out of the collection, the other one becomes active.
    first.calls.clear();
    one->Close();
    EXPECT_EQ(first.calls, std::vector<DISPID>{DispId::ExplorerClose});
    EXPECT_EQ(explorers->GetCount(), 1);
    EXPECT_EQ(explorers->Item(QnVariantFromInt(1)).Get(), two.Get());
    EXPECT_EQ(app_->ActiveExplorer().Get(), two.Get());
    EXPECT_THROW(one->Activate(), QnComError);
    two->Close();
    EXPECT_FALSE(app_->ActiveExplorer());
    EXPECT_EQ(explorers->GetCount(), 0);
}

TEST_F(App, FolderSwitchAndSelection) {
    QnComPtr<_Explorer> explorer = Open();
    Sink& sink = MakeSink(DIID_ExplorerEvents);
    bool cancel = true;
    QnComPtr<IDispatch> offered;
    sink.onEvent = [&](DISPID member, DISPPARAMS* params) {
        if (member != DispId::BeforeFolderSwitch) return;
        ASSERT_EQ(params->cArgs, 2u);
        ASSERT_EQ(params->rgvarg[0].vt, VT_BYREF | VT_BOOL);
        offered = params->rgvarg[1].pdispVal;
        *static_cast<VARIANT_BOOL*>(params->rgvarg[0].byref) = cancel ? VARIANT_TRUE : VARIANT_FALSE;
    };
    Connect(explorer.Get(), DIID_ExplorerEvents, sink);

    std::vector<BYTE> topId = Binary(box_.store.Get(), PR_IPM_SUBTREE_ENTRYID);
    QnComPtr<IMAPIFolder> top = box_.OpenFolder(Bin(topId));
    EXPECT_EQ(QnExplorerSetFolder(explorer.Get(), top.Get()), S_FALSE);
    EXPECT_EQ(sink.calls, std::vector<DISPID>{DispId::BeforeFolderSwitch});
    QnComPtr<MAPIFolder> offeredFolder;
    ASSERT_EQ(offeredFolder.QueryFrom(offered.Get(), MAPIFolder::iid), S_OK);
    EXPECT_EQ(offeredFolder->GetEntryID().ToWide(), QnHexFromBinary(Bin(topId)));
    std::vector<BYTE> shownId = Binary(box_.folder.Get(), PR_ENTRYID);
    EXPECT_EQ(explorer->GetCurrentFolder()->GetEntryID().ToWide(), QnHexFromBinary(Bin(shownId)))
        << "cancelled";

    cancel = false;
    sink.calls.clear();
    EXPECT_EQ(QnExplorerSetFolder(explorer.Get(), top.Get()), S_OK);
    EXPECT_EQ(sink.calls, (std::vector<DISPID>{DispId::BeforeFolderSwitch, DispId::FolderSwitch}));
    EXPECT_EQ(explorer->GetCurrentFolder()->GetEntryID().ToWide(), QnHexFromBinary(Bin(topId)));
    EXPECT_EQ(explorer->GetSelection()->GetCount(), 0);

    // Selections from messages and from entry ids.
    sink.calls.clear();
    std::vector<QnComPtr<IMessage>> messages = box_.Messages(2);
    ASSERT_EQ(messages.size(), 2u);
    ASSERT_EQ(QnExplorerSelect(explorer.Get(), {messages[0].Get(), messages[1].Get()}), S_OK);
    EXPECT_EQ(sink.calls, std::vector<DISPID>{DispId::SelectionChange});
    QnComPtr<Selection> selection = explorer->GetSelection();
    ASSERT_EQ(selection->GetCount(), 2);
    QnComPtr<_MailItem> item;
    ASSERT_EQ(item.QueryFrom(selection->Item(QnVariantFromInt(2)).Get(), _MailItem::iid), S_OK);
    EXPECT_EQ(item->GetMAPIOBJECT().Get(), static_cast<IUnknown*>(messages[1].Get()));

    ASSERT_EQ(QnExplorerSelectIds(explorer.Get(), {Bin(box_.items[0])}), S_OK);
    ASSERT_EQ(explorer->GetSelection()->GetCount(), 1);
    ASSERT_EQ(item.QueryFrom(explorer->GetSelection()->Item(QnVariantFromInt(1)).Get(), _MailItem::iid), S_OK);
    QnComPtr<IMessage> opened;
    ASSERT_EQ(opened.QueryFrom(item->GetMAPIOBJECT().Get(), IID_IMessage), S_OK);
    EXPECT_EQ(Binary(opened.Get(), PR_ENTRYID), box_.items[0]);
    std::vector<BYTE> bogus(24, 0x5A);
    EXPECT_TRUE(FAILED(QnExplorerSelectIds(explorer.Get(), {Bin(bogus)})));
    EXPECT_EQ(explorer->GetSelection()->GetCount(), 1) << "kept";
    EXPECT_EQ(sink.calls.size(), 2u);
}

// Sinks that hold what they listen to (as an add-in holds its Explorer and its buttons) are let go
// when the application ends, and so is everything else.
TEST_F(App, ShutdownBreaksCyclesAndClosesExplorers) {
    Sink& explorerSink = MakeSink(DIID_ExplorerEvents);
    Sink& buttonSink = MakeSink(Office::DIID__CommandBarButtonEvents);
    {
        QnComPtr<_Explorer> explorer = Open();
        Connect(explorer.Get(), DIID_ExplorerEvents, explorerSink);
        explorerSink.held = explorer.Get();
        QnComPtr<Office::_CommandBarButton> button = AddToolsButton(explorer.Get());
        Connect(button.Get(), Office::DIID__CommandBarButtonEvents, buttonSink);
        buttonSink.held = button.Get();
        explorerSink.calls.clear();
    }
    QnComPtr<_Explorer> explorer;
    explorer.QueryFrom(explorerSink.held.Get(), _Explorer::iid);
    ASSERT_EQ(QnApplicationShutdown(app_.Get()), S_OK);
    EXPECT_EQ(explorerSink.calls, std::vector<DISPID>{DispId::ExplorerClose});
    EXPECT_EQ(explorerSink.refs, 1u);
    EXPECT_EQ(buttonSink.refs, 1u);
    EXPECT_FALSE(app_->ActiveExplorer());
    app_.Release();
    EXPECT_THROW(explorer->GetApplication(), QnComError);
    EXPECT_EQ(QnExplorerSetFolder(explorer.Get(), nullptr), S_OK) << "answers, without events";
    EXPECT_EQ(explorerSink.calls.size(), 1u);
    explorer.Release();
    explorerSink.held.Release();
    buttonSink.held.Release();
}

// The last Release of an application that was not ended closes its Explorers without handing the
// application out again.
TEST_F(App, LastReleaseEndsTheApplication) {
    Sink& sink = MakeSink(DIID_ExplorerEvents);
    QnComPtr<_Explorer> explorer = Open();
    Connect(explorer.Get(), DIID_ExplorerEvents, sink);
    sink.onEvent = [&](DISPID member, DISPPARAMS*) {
        if (member == DispId::ExplorerClose) {
            EXPECT_THROW(explorer->GetApplication(), QnComError);
        }
    };
    app_.Release();
    EXPECT_EQ(sink.calls.back(), DispId::ExplorerClose);
    EXPECT_EQ(sink.refs, 1u);
}

// ---- command bars ----------------------------------------------------------------------------------

TEST_F(App, DefaultBarsAndTheToolsMenu) {
    QnComPtr<_Explorer> explorer = Open();
    QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
    ASSERT_EQ(bars->GetCount(), 3);
    EXPECT_EQ(bars->GetItem(QnVariantFromInt(1))->GetName().ToWide(), u"Menu Bar");
    EXPECT_EQ(bars->GetItem(QnVariantFromInt(2))->GetName().ToWide(), u"Standard");
    EXPECT_EQ(bars->GetItem(QnVariantFromInt(3))->GetName().ToWide(), u"Advanced");
    for (int bad : {0, 4}) {
        try {
            bars->GetItem(QnVariantFromInt(bad));
            ADD_FAILURE() << bad;
        } catch (const QnComError& e) {
            EXPECT_EQ(e.Source(), "Microsoft Office");
            EXPECT_TRUE(e.HasDescription());
        }
    }

    QnComPtr<Office::CommandBar> menu = Bar(explorer.Get(), u"Menu Bar");
    for (int id : {Office::kIdFileMenu, Office::kIdEditMenu, Office::kIdViewMenu, Office::kIdToolsMenu,
                   Office::kIdHelpMenu}) {
        QnComPtr<Office::CommandBarControl> control = ControlWithId(menu.Get(), id);
        ASSERT_TRUE(control) << id;
        EXPECT_EQ(control->GetType(), Office::msoControlPopup);
        QnComPtr<Office::CommandBarPopup> popup;
        ASSERT_EQ(popup.QueryFrom(control.Get(), Office::CommandBarPopup::iid), S_OK);
        EXPECT_TRUE(popup->GetCommandBar());
    }

    // A plain control is no popup.
    QnComPtr<Office::CommandBarControls> standard = Bar(explorer.Get(), u"Standard")->GetControls();
    ASSERT_GT(standard->GetCount(), 0);
    QnComPtr<Office::CommandBarControl> plain = standard->GetItem(QnVariantFromInt(1));
    QnComPtr<Office::CommandBarPopup> popup;
    EXPECT_EQ(popup.QueryFrom(plain.Get(), Office::CommandBarPopup::iid), E_NOINTERFACE);
    QnComPtr<Office::_CommandBarButton> builtIn;
    ASSERT_EQ(builtIn.QueryFrom(plain.Get(), Office::_CommandBarButton::iid), S_OK);
    EXPECT_EQ(builtIn->GetBuiltInFace(), VARIANT_TRUE);
    EXPECT_EQ(builtIn->GetFaceId(), plain->GetId());

    // Add puts a new button at the end of the Tools bar; each Explorer has bars of its own.
    QnComPtr<Office::CommandBarPopup> tools;
    ASSERT_EQ(
        tools.QueryFrom(ControlWithId(menu.Get(), Office::kIdToolsMenu).Get(), Office::CommandBarPopup::iid),
        S_OK);
    QnComPtr<Office::CommandBarControls> controls = tools->GetCommandBar()->GetControls();
    const int before = controls->GetCount();
    QnComPtr<Office::_CommandBarButton> button = AddToolsButton(explorer.Get());
    ASSERT_EQ(controls->GetCount(), before + 1);
    EXPECT_EQ(static_cast<void*>(controls->GetItem(QnVariantFromInt(before + 1)).Get()),
              static_cast<void*>(static_cast<Office::CommandBarControl*>(button.Get())));
    EXPECT_EQ(button->GetType(), Office::msoControlButton);
    EXPECT_EQ(button->GetId(), 1);
    EXPECT_EQ(button->GetBuiltInFace(), VARIANT_FALSE);
    QnComPtr<_Explorer> other = Open();
    QnComPtr<Office::CommandBarPopup> otherTools;
    ASSERT_EQ(
        otherTools.QueryFrom(ControlWithId(Bar(other.Get(), u"Menu Bar").Get(), Office::kIdToolsMenu).Get(),
                             Office::CommandBarPopup::iid),
        S_OK);
    EXPECT_EQ(otherTools->GetCommandBar()->GetControls()->GetCount(), before);

    QnBstr tag(SysAllocString(u"QnFernwick.Export")), caption(SysAllocString(u"&Eksport do CSV..."));
    button->PutTag(tag.Get());
    button->PutCaption(caption.Get());
    button->PutStyle(Office::msoButtonIconAndCaption);
    EXPECT_EQ(button->GetTag().ToWide(), u"QnFernwick.Export");
    EXPECT_EQ(button->GetCaption().ToWide(), u"&Eksport do CSV...");
    EXPECT_EQ(button->GetStyle(), Office::msoButtonIconAndCaption);
    QnControlFace face;
    ASSERT_EQ(QnReadControl(button.Get(), &face), S_OK);
    EXPECT_EQ(face.caption, u"&Eksport do CSV...");
    EXPECT_EQ(face.tag, u"QnFernwick.Export");
    EXPECT_EQ(face.style, Office::msoButtonIconAndCaption);

    // Before: a place inside the bar; out of it fails.
    QnComPtr<Office::CommandBarControl> inserted =
        controls->Add(QnVariantFromInt(Office::msoControlButton), QnVariantMissing(), QnVariantMissing(), QnVariantFromInt(1), QnVariantFromBool(true));
    EXPECT_EQ(controls->GetItem(QnVariantFromInt(1)).Get(), inserted.Get());
    EXPECT_THROW(controls->Add(QnVariantFromInt(Office::msoControlButton), QnVariantMissing(), QnVariantMissing(), QnVariantFromInt(99), QnVariantFromBool(true)),
                 QnComError);
}

TEST_F(App, BarsCanBeLeftOut) {
    struct Case {
        QnExplorerBars bars;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {{true, false, true}, {u"Menu Bar", u"Advanced"}},
        {{false, true, true}, {u"Standard", u"Advanced"}},
        {{false, false, false}, {}},
    };
    for (const Case& c : cases) {
        QnComPtr<_Explorer> explorer = Open(c.bars);
        QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
        std::vector<std::u16string> names;
        for (int k = 1; k <= bars->GetCount(); ++k)
            names.push_back(bars->GetItem(QnVariantFromInt(k))->GetName().ToWide());
        EXPECT_EQ(names, c.names);
    }
}

// The add-in puts the button's pictures by name through IDispatch: PUTREF first, PUT when that
// fails. Both are taken.
TEST_F(App, PictureAndMaskByName) {
    QnComPtr<_Explorer> explorer = Open();
    QnComPtr<Office::_CommandBarButton> button = AddToolsButton(explorer.Get());
    auto picture = [] {
        PICTDESC desc{};
        desc.cbSizeofstruct = sizeof desc;
        desc.picType = PICTYPE_BITMAP;
        desc.bmp.hbitmap = reinterpret_cast<HBITMAP>(0x1234);
        QnComPtr<IPictureDisp> p;
        EXPECT_EQ(
            OleCreatePictureIndirect(&desc, IID_IPictureDisp, FALSE, reinterpret_cast<void**>(p.Receive())),
            S_OK);
        return p;
    };
    QnComPtr<IPictureDisp> face = picture(), mask = picture();
    auto put = [&](const char16_t* name, IDispatch* value, WORD flags, EXCEPINFO* exception = nullptr) {
        std::u16string text(name);
        LPOLESTR names[] = {text.data()};
        DISPID id = 0;
        EXPECT_EQ(button->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_DISPATCH;
        arg.pdispVal = value;
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&arg, &named, 1, 1};
        return button->Invoke(id, GUID_NULL, 0, flags, &params, nullptr, exception, nullptr);
    };
    EXPECT_EQ(put(u"Picture", face.Get(), DISPATCH_PROPERTYPUTREF), S_OK);
    EXPECT_EQ(put(u"Mask", mask.Get(), DISPATCH_PROPERTYPUT), S_OK);
    EXPECT_EQ(button->GetPicture().Get(), face.Get());
    EXPECT_EQ(button->GetMask().Get(), mask.Get());
    {
        QnControlFace read;
        ASSERT_EQ(QnReadControl(button.Get(), &read), S_OK);
        EXPECT_EQ(read.picture.Get(), face.Get());
        EXPECT_EQ(read.mask.Get(), mask.Get());
        EXPECT_FALSE(read.builtInFace);
    }

    // Not a picture; not named as a put; a face id replaces the pictures.
    EXCEPINFO refused{};
    EXPECT_EQ(put(u"Picture", static_cast<IDispatch*>(explorer.Get()), DISPATCH_PROPERTYPUTREF, &refused),
              DISP_E_EXCEPTION);
    EXPECT_EQ(refused.scode, DISP_E_TYPEMISMATCH);
    SysFreeString(refused.bstrSource);
    SysFreeString(refused.bstrDescription);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Picture")};
    DISPID id = 0;
    ASSERT_EQ(button->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    arg.pdispVal = face.Get();
    DISPPARAMS unnamed{&arg, nullptr, 1, 0};
    EXPECT_TRUE(
        FAILED(button->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr)));
    button->PutFaceId(2173);
    EXPECT_FALSE(button->GetPicture());
    EXPECT_EQ(button->GetFaceId(), 2173);
    const ULONG refs = Refs(face.Get());
    EXPECT_EQ(refs, 1u) << "the button let go of the picture";
}

TEST_F(App, ClickReachesEveryConnectedSinkOnce) {
    QnComPtr<_Explorer> explorer = Open();
    QnComPtr<Office::_CommandBarButton> button = AddToolsButton(explorer.Get());
    Sink& a = MakeSink(Office::DIID__CommandBarButtonEvents);
    Sink& b = MakeSink(Office::DIID__CommandBarButtonEvents);
    b.onEvent = [](DISPID, DISPPARAMS* params) {
        ASSERT_EQ(params->cArgs, 2u);
        ASSERT_EQ(params->rgvarg[0].vt, VT_BYREF | VT_BOOL);
        *static_cast<VARIANT_BOOL*>(params->rgvarg[0].byref) = VARIANT_TRUE;
    };
    Connect(button.Get(), Office::DIID__CommandBarButtonEvents, a);
    DWORD cookie = Connect(button.Get(), Office::DIID__CommandBarButtonEvents, b);

    bool cancel = false;
    int reached = 0;
    ASSERT_EQ(QnClickControl(button.Get(), &cancel, &reached), S_OK);
    EXPECT_EQ(reached, 2);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(a.calls, std::vector<DISPID>{Office::DispId::Click});
    EXPECT_EQ(b.calls, std::vector<DISPID>{Office::DispId::Click});
    EXPECT_EQ(static_cast<void*>(a.objects[0]), static_cast<void*>(static_cast<IDispatch*>(button.Get())));

    Disconnect(button.Get(), Office::DIID__CommandBarButtonEvents, cookie);
    ASSERT_EQ(QnClickControl(button.Get(), &cancel, &reached), S_OK);
    EXPECT_EQ(reached, 1);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(b.calls.size(), 1u);
    QnControlFace face;
    ASSERT_EQ(QnReadControl(button.Get(), &face), S_OK);
    EXPECT_EQ(face.sinks, 1);

    // Only buttons are clicked; a control from elsewhere is none of ours.
    QnComPtr<Office::CommandBarControl> file =
        ControlWithId(Bar(explorer.Get(), u"Menu Bar").Get(), Office::kIdFileMenu);
    EXPECT_EQ(QnClickControl(file.Get()), E_INVALIDARG);
    EXPECT_EQ(QnReadControl(nullptr, &face), E_INVALIDARG);
}

// ---- failures --------------------------------------------------------------------------------------

template <class F> void ExpectFailure(F call, HRESULT code, const char* source) {
    try {
        call();
        ADD_FAILURE() << "no failure";
    } catch (const QnComError& e) {
        EXPECT_EQ(e.Error(), code);
        EXPECT_EQ(e.Source(), source);
        EXPECT_TRUE(e.HasDescription());
    }
}

TEST_F(App, InjectedFailuresLeaveDescriptions) {
    QnComPtr<_Explorer> explorer = Open();
    QnComPtr<Office::CommandBarPopup> popup;
    ASSERT_EQ(
        popup.QueryFrom(ControlWithId(Bar(explorer.Get(), u"Menu Bar").Get(), Office::kIdToolsMenu).Get(),
                        Office::CommandBarPopup::iid),
        S_OK);
    QnComPtr<Office::CommandBarControls> tools = popup->GetControls();
    QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
    struct Case {
        const char* name;
        QnOutlookFault QnOutlookFaults::*field;
        std::function<void()> call;
        const char* source;
    };
    const Case cases[] = {
        {"Session", &QnOutlookFaults::session, [&] { app_->GetSession(); }, "Microsoft Outlook"},
        {"MAPIOBJECT", &QnOutlookFaults::mapiObject, [&] { app_->GetSession()->GetMAPIOBJECT(); },
         "Microsoft Outlook"},
        {"CurrentFolder", &QnOutlookFaults::currentFolder, [&] { explorer->GetCurrentFolder(); },
         "Microsoft Outlook"},
        {"Selection", &QnOutlookFaults::selection, [&] { explorer->GetSelection(); }, "Microsoft Outlook"},
        {"CommandBars", &QnOutlookFaults::commandBars, [&] { explorer->GetCommandBars(); },
         "Microsoft Outlook"},
        {"Explorers.Item", &QnOutlookFaults::explorersItem, [&] { app_->GetExplorers()->Item(QnVariantFromInt(1)); },
         "Microsoft Outlook"},
        {"CommandBars.Item", &QnOutlookFaults::commandBarsItem, [&] { bars->GetItem(QnVariantFromInt(1)); },
         "Microsoft Office"},
        {"Controls.Item", &QnOutlookFaults::controlsItem, [&] { tools->GetItem(QnVariantFromInt(1)); },
         "Microsoft Office"},
        {"Controls.Add", &QnOutlookFaults::controlsAdd,
         [&] { tools->Add(QnVariantFromInt(1), QnVariantMissing(), QnVariantMissing(), QnVariantMissing(), QnVariantFromBool(true)); }, "Microsoft Office"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QnOutlookFaults faults;
        (faults.*c.field).result = E_FAIL;
        ASSERT_EQ(QnApplicationSetFaults(app_.Get(), faults), S_OK);
        ExpectFailure(c.call, E_FAIL, c.source);
        (faults.*c.field) = {MAPI_E_NOT_FOUND, u"Nie można otworzyć."};
        ASSERT_EQ(QnApplicationSetFaults(app_.Get(), faults), S_OK);
        try {
            c.call();
            ADD_FAILURE();
        } catch (const QnComError& e) {
            EXPECT_EQ(e.Error(), MAPI_E_NOT_FOUND);
            EXPECT_EQ(e.DescriptionW(), u"Nie można otworzyć.");
        }
        ASSERT_EQ(QnApplicationSetFaults(app_.Get(), {}), S_OK);
        EXPECT_NO_THROW(c.call());
    }

    // Failing through Invoke: DISP_E_EXCEPTION with the description.
    QnOutlookFaults faults;
    faults.session.result = E_FAIL;
    ASSERT_EQ(QnApplicationSetFaults(app_.Get(), faults), S_OK);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Session")};
    DISPID id = 0;
    ASSERT_EQ(app_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    EXPECT_EQ(app_->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_FAIL);
    EXPECT_EQ(QnBstrToWide(info.bstrSource), u"Microsoft Outlook");
    EXPECT_FALSE(QnBstrToWide(info.bstrDescription).empty());
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
}

TEST_F(App, InjectedAbsences) {
    QnComPtr<_Explorer> explorer = Open();
    QnOutlookFaults faults;
    faults.currentFolderNone = true;
    faults.selectionNone = true;
    faults.emptyStoreId = true;
    faults.mapiObjectNotSession = true;
    QnComPtr<MAPIFolder> folder = explorer->GetCurrentFolder();
    ASSERT_EQ(QnApplicationSetFaults(app_.Get(), faults), S_OK);
    EXPECT_FALSE(explorer->GetCurrentFolder());
    EXPECT_FALSE(explorer->GetSelection());
    EXPECT_EQ(folder->GetStoreID().Length(), 0u);
    EXPECT_GT(folder->GetEntryID().Length(), 0u);
    QnComPtr<IUnknown> object = app_->GetSession()->GetMAPIOBJECT();
    ASSERT_TRUE(object);
    QnComPtr<IMAPISession> session;
    EXPECT_EQ(session.QueryFrom(object.Get(), IID_IMAPISession), E_NOINTERFACE);
}

// ---- dispatch, ribbon, add-in designer ---------------------------------------------------------------

TEST_F(App, MembersByName) {
    QnComPtr<_Explorer> explorer = Open();
    auto get = [](IDispatch* object, const char16_t* name, VARIANT* result, WORD flags = DISPATCH_PROPERTYGET,
                  std::vector<VARIANT> args = {}) {
        std::u16string text(name);
        LPOLESTR names[] = {text.data()};
        DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK)
            << std::string(text.begin(), text.end());
        DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        VariantInit(result);
        return object->Invoke(id, GUID_NULL, 0, flags, &params, result, nullptr, nullptr);
    };
    VARIANT v;
    ASSERT_EQ(get(app_.Get(), u"Version", &v), S_OK);
    EXPECT_EQ(QnBstrToWide(v.bstrVal), u"16.0.0.0");
    VariantClear(&v);
    ASSERT_EQ(get(app_.Get(), u"ActiveExplorer", &v, DISPATCH_METHOD), S_OK);
    ASSERT_EQ(v.vt, VT_DISPATCH);
    QnComPtr<IDispatch> active;
    active.Attach(v.pdispVal);
    ASSERT_EQ(get(active.Get(), u"CurrentFolder", &v), S_OK);
    QnComPtr<IDispatch> folder;
    folder.Attach(v.pdispVal);
    ASSERT_EQ(get(folder.Get(), u"StoreID", &v), S_OK);
    EXPECT_EQ(QnBstrToWide(v.bstrVal), explorer->GetCurrentFolder()->GetStoreID().ToWide());
    VariantClear(&v);
    ASSERT_EQ(get(active.Get(), u"CommandBars", &v), S_OK);
    QnComPtr<IDispatch> bars;
    bars.Attach(v.pdispVal);
    ASSERT_EQ(get(bars.Get(), u"Item", &v, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {QnVariantFromInt(2)}), S_OK);
    QnComPtr<IDispatch> bar;
    bar.Attach(v.pdispVal);
    ASSERT_EQ(get(bar.Get(), u"Name", &v), S_OK);
    EXPECT_EQ(QnBstrToWide(v.bstrVal), u"Standard");
    VariantClear(&v);
    EXPECT_EQ(get(bars.Get(), u"Item", &v, DISPATCH_METHOD, {}), DISP_E_BADPARAMCOUNT);
    ASSERT_EQ(get(active.Get(), u"Close", &v, DISPATCH_METHOD), S_OK);
    EXPECT_EQ(app_->GetExplorers()->GetCount(), 0);
}

TEST(Ribbon, InvalidateReachesTheHostAndControlsCarryTheirContext) {
    std::vector<std::u16string> heard;
    QnComPtr<Office::IRibbonUI> ribbon;
    ASSERT_EQ(QnCreateRibbonUI([&](const std::u16string& id) { heard.push_back(id); }, ribbon.Receive()),
              S_OK);
    ribbon->Invalidate();
    QnBstr id(SysAllocString(u"QnExportButton"));
    ribbon->InvalidateControl(id.Get());
    EXPECT_EQ(heard, (std::vector<std::u16string>{u"", u"QnExportButton"}));
    EXPECT_THROW(ribbon->InvalidateControl(nullptr), QnComError);

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"InvalidateControl")};
    DISPID dispid = 0;
    ASSERT_EQ(ribbon->GetIDsOfNames(GUID_NULL, names, 1, 0, &dispid), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = id.Get();
    DISPPARAMS params{&arg, nullptr, 1, 0};
    ASSERT_EQ(ribbon->Invoke(dispid, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(heard.size(), 3u);

    Mailbox box;
    ASSERT_TRUE(box.Open(JsonMailbox(), false));
    QnComPtr<_Application> app;
    ASSERT_EQ(QnCreateApplication(box.session.Get(), nullptr, app.Receive()), S_OK);
    QnComPtr<_Explorer> explorer;
    ASSERT_EQ(QnOpenExplorer(app.Get(), box.folder.Get(), {}, explorer.Receive()), S_OK);
    QnComPtr<Office::IRibbonControl> control;
    ASSERT_EQ(QnCreateRibbonControl(u"QnExportButton", explorer.Get(), u"tag", control.Receive()), S_OK);
    EXPECT_EQ(control->GetId().ToWide(), u"QnExportButton");
    EXPECT_EQ(control->GetTag().ToWide(), u"tag");
    QnComPtr<_Explorer> context;
    ASSERT_EQ(context.QueryFrom(control->GetContext().Get(), _Explorer::iid), S_OK);
    EXPECT_EQ(context.Get(), explorer.Get());
    control.Release();
    EXPECT_EQ(QnApplicationShutdown(app.Get()), S_OK);
}

} // namespace
