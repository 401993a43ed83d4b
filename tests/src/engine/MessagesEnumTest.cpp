// Item enumeration over the in-memory provider: the folder walk in batches of 10, items that
// cannot be opened, the Explorer's selection, and the failures of each.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ItemStoreFixture.h"
#include "engine/MessagesEnum.h"
#include "mapi/QnException.h"
#include "platform/com/ComError.h"
#include "platform/outlook/QnOutlookExtras.h"

namespace {

using qntest::ItemStore;
using qntest::SubjectOf;

std::vector<std::string> Walk(IMessagesEnum& items) {
    std::vector<std::string> subjects;
    QnIMessage item;
    for (items.GetFirst(item); !item.IsEmpty(); items.GetNext(item))
        subjects.push_back(SubjectOf(item));
    return subjects;
}

std::vector<std::string> Numbered(std::vector<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers)
        out.push_back("Item " + std::to_string(n));
    return out;
}

std::vector<std::string> Range(int from, int to) {
    std::vector<int> n;
    for (int k = from; k <= to; ++k)
        n.push_back(k);
    return Numbered(n);
}

class FolderWalk : public ::testing::Test {
protected:
    ItemStore store_{qntest::NumberedMailbox(25)};
};

TEST_F(FolderWalk, HandsOutEveryItemInTableOrderAndRestarts) {
    CMessagesEnumAll items(store_.Folder("Inbox"));
    EXPECT_EQ(items.GetCount(), 25);
    EXPECT_EQ(Walk(items), Range(1, 25));

    // GetFirst starts over after a partial walk; past the end GetNext stays empty.
    QnIMessage item;
    items.GetFirst(item);
    items.GetNext(item);
    items.GetFirst(item);
    EXPECT_EQ(SubjectOf(item), "Item 1");
    for (int k = 0; k < 30; ++k)
        items.GetNext(item);
    EXPECT_TRUE(item.IsEmpty());
}

// The table is read 10 rows at a time: when the n-th QueryRows fails, the walk ends as if the
// table were exhausted, after the rows of the batches before it.
TEST_F(FolderWalk, ReadsBatchesOfTenRows) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 10}, {2, 20}, {3, 25}};
    for (auto [passing, handedOut] : cases) {
        QnStoreClearFaults(store_.Store());
        store_.AddFault({QnFaultPoint::QueryRows, "Inbox", MAPI_E_TIMEOUT, passing});
        CMessagesEnumAll items(store_.Folder("Inbox"));
        EXPECT_EQ(Walk(items), Range(1, handedOut)) << passing << " batches pass";
        // The walk tells that it ended on a failure, not at the table's end.
        EXPECT_EQ(items.GetWalkError(), MAPI_E_TIMEOUT);
        EXPECT_FALSE(items.GetWalkErrorText().empty());
        EXPECT_EQ(items.GetPassedOverCount(), 0u);
    }
    QnStoreClearFaults(store_.Store());
    CMessagesEnumAll items(store_.Folder("Inbox"));
    Walk(items);
    EXPECT_EQ(items.GetWalkError(), S_OK);
}

TEST_F(FolderWalk, PassesOverItemsThatCannotBeOpened) {
    // First item (GetFirst goes on as GetNext), middle of a batch, last of a batch, last of all.
    for (int failing : {1, 5, 10, 25}) {
        QnStoreClearFaults(store_.Store());
        store_.AddFault({QnFaultPoint::OpenMessage, "Inbox#" + std::to_string(failing), MAPI_E_CORRUPT_DATA});
        CMessagesEnumAll items(store_.Folder("Inbox"));
        std::vector<std::string> expected = Range(1, 25);
        expected.erase(expected.begin() + (failing - 1));
        EXPECT_EQ(Walk(items), expected) << "item " << failing << " fails";
        EXPECT_EQ(items.GetCount(), 25);
        EXPECT_EQ(items.GetPassedOverCount(), 1u);
        ASSERT_EQ(items.GetPassedOverReasons().size(), 1u);
        EXPECT_FALSE(items.GetPassedOverReasons()[0].empty());
    }
}

TEST_F(FolderWalk, AllItemsFailingGiveNone) {
    store_.AddFault({QnFaultPoint::OpenMessage, "", MAPI_E_NO_ACCESS});
    CMessagesEnumAll items(store_.Folder("Inbox"));
    EXPECT_TRUE(Walk(items).empty());
    // Every one is counted; the reasons of the first few are kept.
    EXPECT_EQ(items.GetPassedOverCount(), 25u);
    EXPECT_EQ(items.GetPassedOverReasons().size(), 10u);
    Walk(items); // a new walk counts afresh
    EXPECT_EQ(items.GetPassedOverCount(), 25u);
}

TEST_F(FolderWalk, NoEntryIdColumnGivesNoItems) {
    store_.AddFault({QnFaultPoint::SetColumns, "Inbox", MAPI_E_BAD_COLUMN});
    CMessagesEnumAll items(store_.Folder("Inbox"));
    EXPECT_TRUE(Walk(items).empty());
    EXPECT_EQ(items.GetWalkError(), MAPI_E_BAD_COLUMN);
}

TEST_F(FolderWalk, UnreadableCountIsZeroButItemsStillCome) {
    store_.AddFault({QnFaultPoint::GetProps, "Inbox", MAPI_E_NO_ACCESS});
    CMessagesEnumAll items(store_.Folder("Inbox"));
    EXPECT_EQ(items.GetCount(), 0);
    EXPECT_EQ(Walk(items).size(), 25u);
}

TEST_F(FolderWalk, NoContentsTableRaises) {
    store_.AddFault({QnFaultPoint::GetContentsTable, "Inbox", MAPI_E_NO_ACCESS});
    try {
        CMessagesEnumAll items(store_.Folder("Inbox"));
        FAIL() << "no error";
    } catch (const Error::QnExceptionMAPI& e) {
        EXPECT_EQ(e.GetCode(), MAPI_E_NO_ACCESS);
        EXPECT_EQ(e.GetText(), "Failed to obtain contents table from folder.");
        EXPECT_EQ(e.GetFileName(), "QnFolderMessages");
        EXPECT_EQ(e.GetFunctionName(), "QnFolderMessages::QnFolderMessages");
    }
}

TEST(FolderWalkEmpty, EmptyFolderWrapperAndEmptyFolder) {
    CMessagesEnumAll none{QnIMAPIFolder()};
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_TRUE(Walk(none).empty());

    ItemStore store(qntest::NumberedMailbox(0));
    CMessagesEnumAll empty(store.Folder("Inbox"));
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_TRUE(Walk(empty).empty());
}

// ---- the Explorer's selection ------------------------------------------------------------------

class SelectionWalk : public ::testing::Test {
protected:
    ItemStore store_{
        R"({ "folders": [ { "name": "Inbox", "items": [)" + qntest::ItemJson("IPM.Note", "mail 1") + "," +
        qntest::ItemJson("IPM.StickyNote", "note") + "," + qntest::ItemJson("IPM.Note.Custom", "mail 2") +
        "," + qntest::ItemJson("IPM.Appointment", "meeting") + "," + qntest::ItemJson("IPM.Note", "mail 3") +
        "] } ] }"};

    QnComPtr<Outlook::Selection> Select(std::vector<int> positions) {
        std::vector<QnIMessage> all = store_.Items("Inbox");
        std::vector<IMessage*> chosen;
        for (int p : positions)
            chosen.push_back(all.at(p - 1).Get());
        QnComPtr<Outlook::Selection> selection;
        EXPECT_EQ(QnCreateSelectionOfMessages(chosen, selection.Receive()), S_OK);
        return selection;
    }
};

TEST_F(SelectionWalk, NotesAreCountedButSkipped) {
    QnComPtr<Outlook::Selection> selection = Select({1, 2, 3, 5});
    CMessagesEnumSelected items(selection.Get());
    EXPECT_EQ(items.GetCount(), 4);
    EXPECT_EQ(Walk(items), (std::vector<std::string>{"mail 1", "mail 2", "mail 3"}));
    // Every item interface counts, not only mail.
    CMessagesEnumSelected mixed(Select({4, 2}).Get());
    EXPECT_EQ(Walk(mixed), std::vector<std::string>{"meeting"});
}

TEST_F(SelectionWalk, EmptySelectionAndOnlyNotes) {
    CMessagesEnumSelected none(Select({}).Get());
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_TRUE(Walk(none).empty());
    CMessagesEnumSelected notes(Select({2, 2}).Get());
    EXPECT_EQ(notes.GetCount(), 2);
    EXPECT_TRUE(Walk(notes).empty());
}

// A mail item whose MAPIOBJECT fails, or gives an object that is no MAPI message.
class BrokenMailItem final : public Outlook::_MailItem {
public:
    explicit BrokenMailItem(IUnknown* object) : object_(object) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != _MailItem::iid) return E_NOINTERFACE;
        *object = static_cast<_MailItem*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // MAPIOBJECT by name, as Outlook's items answer it.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return QnDispatchGetIDsOfNames({{u"MAPIOBJECT", 61696}}, names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO* exception,
                        UINT*) override {
        if (member != 61696 || !result) return DISP_E_MEMBERNOTFOUND;
        VariantInit(result);
        IUnknown* value = nullptr;
        if (FAILED(get_MAPIOBJECT(&value)))
            return QnDispatchException(exception, E_FAIL, u"Microsoft Outlook", u"The operation failed.");
        result->vt = VT_UNKNOWN;
        result->punkVal = value;
        return S_OK;
    }
    STDMETHODIMP get_Class(Outlook::OlObjectClass* value) override {
        *value = Outlook::olMail;
        return S_OK;
    }
    STDMETHODIMP get_MAPIOBJECT(IUnknown** value) override {
        *value = object_.Copy();
        return object_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP get_MessageClass(BSTR* value) override {
        *value = nullptr;
        return E_FAIL;
    }

private:
    ~BrokenMailItem() = default;
    ULONG refs_ = 1;
    QnComPtr<IUnknown> object_;
};

TEST_F(SelectionWalk, EntriesThatAllFailGiveNoItem) {
    QnComPtr<Outlook::Selection> notes = Select({2});
    VARIANT first;
    VariantInit(&first);
    first.vt = VT_I4;
    first.lVal = 1;
    QnComPtr<IDispatch> note = notes->Item(first);
    QnComPtr<IDispatch> failing, notAMessage;
    failing.Attach(new BrokenMailItem(nullptr));
    notAMessage.Attach(new BrokenMailItem(notes.Get())); // answers no IID_IMessage
    QnComPtr<Outlook::Selection> selection;
    ASSERT_EQ(QnCreateSelection({note.Get(), failing.Get(), notAMessage.Get()}, selection.Receive()), S_OK);
    CMessagesEnumSelected items(selection.Get());
    EXPECT_EQ(items.GetCount(), 3);
    EXPECT_TRUE(Walk(items).empty());
}

// A selection whose Count fails with the host's description.
class FailingSelection final : public Outlook::Selection {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != Selection::iid) return E_NOINTERFACE;
        *object = static_cast<Selection*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Count by name; it fails as Outlook's members do through Invoke: an exception with a text.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return QnDispatchGetIDsOfNames({{u"Count", 80}}, names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO* exception,
                        UINT*) override {
        if (member != 80) return DISP_E_MEMBERNOTFOUND;
        return QnDispatchException(exception, E_FAIL, u"Microsoft Outlook", u"The operation failed.");
    }
    STDMETHODIMP get_Class(Outlook::OlObjectClass*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Count(LONG*) override { return E_NOTIMPL; } // never called: Count is asked by name
    STDMETHODIMP raw_Item(VARIANT, IDispatch**) override { return E_NOTIMPL; }

    ULONG refs = 1;
};

TEST(SelectionCount, FailureIsRaisedAsComErrorWithTheHostsDescription) {
    FailingSelection selection;
    try {
        CMessagesEnumSelected items(&selection);
        FAIL() << "no error";
    } catch (const QnComError& e) {
        EXPECT_EQ(e.Error(), E_FAIL);
        EXPECT_EQ(e.Description(), "The operation failed.");
    }
    EXPECT_EQ(selection.refs, 1u); // the reference taken is given back
}

} // namespace
