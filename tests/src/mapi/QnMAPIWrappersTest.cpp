#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/QnSBinary.h"
#include "mapi/QnMAPIModule.h"
#include "mapi/QnMAPIWrappers.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"

namespace {

// ---- small fakes ------------------------------------------------------------------------------

// Reference counting and QueryInterface over the identifiers `iids` answer to.
template <class I> class FakeUnknownT : public I {
public:
    explicit FakeUnknownT(std::initializer_list<IID> iids) : iids_(iids) {}
    virtual ~FakeUnknownT() = default;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        for (const IID& known : iids_)
            if (known == iid) {
                AddRef();
                *object = static_cast<I*>(this);
                return S_OK;
            }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    ULONG Refs() const { return refs_; }

private:
    std::vector<IID> iids_;
    ULONG refs_ = 1;
};

using FakeUnknown = FakeUnknownT<IUnknown>;

// Properties from a table of values; a tag not in it comes back as PT_ERROR (MAPI_E_NOT_FOUND).
template <class I> class FakePropT : public FakeUnknownT<I> {
public:
    using FakeUnknownT<I>::FakeUnknownT;

    std::map<ULONG, SPropValue> values; // by property id
    HRESULT getPropsResult = S_OK;      // a failure code here fails GetProps

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SaveChanges(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* props) override {
        if (FAILED(getPropsResult)) return getPropsResult;
        LPVOID buffer = nullptr;
        MAPIAllocateBuffer(tags->cValues * sizeof(SPropValue), &buffer);
        auto* out = static_cast<LPSPropValue>(buffer);
        HRESULT hr = S_OK;
        for (ULONG i = 0; i < tags->cValues; ++i) {
            auto found = values.find(PROP_ID(tags->aulPropTag[i]));
            if (found != values.end()) {
                out[i] = found->second;
            } else {
                out[i] = SPropValue{};
                out[i].ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[i], PT_ERROR);
                out[i].Value.err = MAPI_E_NOT_FOUND;
                hr = MAPI_W_ERRORS_RETURNED;
            }
        }
        *count = tags->cValues;
        *props = out;
        return hr;
    }
    STDMETHODIMP GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                        LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                           LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override {
        return MAPI_E_NO_SUPPORT;
    }

    void Set(ULONG tag, LONG value) {
        SPropValue v{};
        v.ulPropTag = tag;
        if (PROP_TYPE(tag) == PT_BOOLEAN)
            v.Value.b = static_cast<unsigned short>(value);
        else if (PROP_TYPE(tag) == PT_I2)
            v.Value.i = static_cast<SHORT>(value);
        else
            v.Value.l = value;
        values[PROP_ID(tag)] = v;
    }
};

class FakeFolder : public FakePropT<IMAPIFolder> {
public:
    FakeFolder() : FakePropT({IID_IUnknown, IID_IMAPIProp, IID_IMAPIContainer, IID_IMAPIFolder}) {}

    STDMETHODIMP GetContentsTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetHierarchyTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP OpenEntry(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CreateMessage(LPCIID, ULONG, LPMESSAGE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CopyMessages(LPENTRYLIST, LPCIID, LPVOID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP DeleteMessages(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CreateFolder(ULONG, LPSTR, LPSTR, LPCIID, ULONG, LPMAPIFOLDER*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPSTR, ULONG_PTR, LPMAPIPROGRESS,
                            ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP SaveContentsSort(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }
};

class FakeMessage : public FakePropT<IMessage> {
public:
    FakeMessage() : FakePropT({IID_IUnknown, IID_IMAPIProp, IID_IMessage}) {}

    STDMETHODIMP GetAttachmentTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP OpenAttach(ULONG, LPCIID, ULONG, LPATTACH*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CreateAttach(LPCIID, ULONG, ULONG*, LPATTACH*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetRecipientTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SubmitMessage(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetReadFlag(ULONG) override { return MAPI_E_NO_SUPPORT; }
};

// A store whose OpenEntry hands out `entry` (a new reference) with `result`.
class FakeStore : public FakePropT<IMsgStore> {
public:
    FakeStore() : FakePropT({IID_IUnknown, IID_IMAPIProp, IID_IMsgStore}) {}

    IUnknown* entry = nullptr;
    HRESULT result = S_OK;
    ULONG lastSize = 0;
    ULONG lastFlags = 0;
    LPCIID lastIid = reinterpret_cast<LPCIID>(1);

    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID, LPCIID iid, ULONG flags, ULONG*,
                           LPUNKNOWN* unknown) override {
        lastSize = size;
        lastFlags = flags;
        lastIid = iid;
        *unknown = nullptr;
        if (FAILED(result)) return result;
        if (entry) entry->AddRef();
        *unknown = entry;
        return result;
    }
    STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP SetReceiveFolder(LPSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetReceiveFolder(LPSTR, ULONG, ULONG*, LPENTRYID*, LPSTR*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP StoreLogoff(ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP AbortSubmit(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetLockState(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP FinishedMsg(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP NotifyNewMail(LPNOTIFICATION) override { return MAPI_E_NO_SUPPORT; }
};

constexpr ULONG kLong = PROP_TAG(PT_LONG, 0x3602);
constexpr ULONG kShort = PROP_TAG(PT_I2, 0x6800);
constexpr ULONG kBool = PROP_TAG(PT_BOOLEAN, 0x0E1B);
constexpr ULONG kMissingLong = PROP_TAG(PT_LONG, 0x6801);
constexpr ULONG kMissingBool = PROP_TAG(PT_BOOLEAN, 0x6802);

// Checks that every MAPI buffer handed out during a test went back.
class QnMAPIWrappers : public ::testing::Test {
protected:
    void SetUp() override { liveBefore_ = QnMAPILiveBuffers(); }
    void TearDown() override { EXPECT_EQ(QnMAPILiveBuffers(), liveBefore_); }

private:
    long liveBefore_ = 0;
};

} // namespace

TEST_F(QnMAPIWrappers, EmptyWrappersGiveEFail) {
    QnIMAPISession session;
    QnIMsgStore store;
    QnIMAPIFolder folder;
    QnIMessage message;
    const QnSBinary id("0102");
    LONG number = 7;
    bool flag = true;
    QnSPropValue value;

    EXPECT_EQ(session.OpenMsgStore(id, store, MAPI_BEST_ACCESS), E_FAIL);
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_EQ(store.OpenFolder(id, folder, MAPI_BEST_ACCESS), E_FAIL);
    EXPECT_TRUE(folder.IsEmpty());
    EXPECT_EQ(folder.GetLongProp(kLong, number), E_FAIL);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(message.GetBoolProp(kBool, flag), E_FAIL);
    EXPECT_TRUE(flag);
    EXPECT_EQ(message.GetOneProp(kBool, value), E_FAIL);
    EXPECT_TRUE(value.IsEmpty());
}

TEST_F(QnMAPIWrappers, GetLongPropTypeRules) {
    auto* fake = new FakeFolder;
    fake->Set(kLong, 42);
    fake->Set(kShort, -3);
    fake->Set(kBool, 1);
    QnIMAPIFolder folder;
    folder.Attach(fake);

    LONG out = 7;
    EXPECT_EQ(folder.GetLongProp(kLong, out), S_OK);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(folder.GetLongProp(kBool, out), S_OK);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(folder.GetLongProp(kShort, out), S_OK);
    EXPECT_EQ(out, -3);

    out = 7;
    EXPECT_EQ(folder.GetLongProp(kMissingLong, out), E_FAIL);
    EXPECT_EQ(out, 7);

    fake->getPropsResult = MAPI_E_NO_ACCESS;
    EXPECT_EQ(folder.GetLongProp(kLong, out), MAPI_E_NO_ACCESS);
    EXPECT_EQ(out, 7);
}

TEST_F(QnMAPIWrappers, GetBoolPropTypeRules) {
    auto* fake = new FakeMessage;
    fake->Set(kBool, 0);
    fake->Set(kLong, 1);
    fake->Set(PROP_TAG(PT_BOOLEAN, 0x0E1C), 0x100); // any non-zero value is true
    QnIMessage message(static_cast<IUnknown*>(fake));
    fake->Release(); // the message holds its own reference
    ASSERT_FALSE(message.IsEmpty());

    bool out = true;
    EXPECT_EQ(message.GetBoolProp(kBool, out), S_OK);
    EXPECT_FALSE(out);
    EXPECT_EQ(message.GetBoolProp(PROP_TAG(PT_BOOLEAN, 0x0E1C), out), S_OK);
    EXPECT_TRUE(out);

    out = false;
    EXPECT_EQ(message.GetBoolProp(kLong, out), E_FAIL);
    EXPECT_EQ(message.GetBoolProp(kMissingBool, out), E_FAIL);
    EXPECT_FALSE(out);

    fake->getPropsResult = MAPI_E_CALL_FAILED;
    EXPECT_EQ(message.GetBoolProp(kBool, out), MAPI_E_CALL_FAILED);
}

TEST_F(QnMAPIWrappers, MessageFromAnObjectWithoutIMessageStaysEmpty) {
    auto* other = new FakeUnknown({IID_IUnknown});
    {
        QnIMessage message(other);
        EXPECT_TRUE(message.IsEmpty());
        EXPECT_EQ(other->Refs(), 1u);
    }
    QnIMessage none(nullptr);
    EXPECT_TRUE(none.IsEmpty());
    other->Release();
}

TEST_F(QnMAPIWrappers, CopiesShareAndReleaseTheirReference) {
    auto* fake = new FakeFolder;
    {
        QnIMAPIFolder a(static_cast<IMAPIFolder*>(fake));
        EXPECT_EQ(fake->Refs(), 2u);
        QnIMAPIFolder b = a;
        EXPECT_EQ(b.Get(), a.Get());
        EXPECT_EQ(fake->Refs(), 3u);
        QnIMAPIFolder c;
        c = b;
        c = c;
        EXPECT_EQ(fake->Refs(), 4u);
        QnIMAPIFolder d(std::move(c));
        EXPECT_TRUE(c.IsEmpty());
        EXPECT_EQ(fake->Refs(), 4u);
        d.Reset();
        EXPECT_EQ(fake->Refs(), 3u);
    }
    EXPECT_EQ(fake->Refs(), 1u);
    fake->Release();
}

TEST_F(QnMAPIWrappers, OpenFolderKeepsTheFolderAnswer) {
    auto* fakeStore = new FakeStore;
    auto* fakeFolder = new FakeFolder;
    fakeStore->entry = fakeFolder;
    QnIMsgStore store;
    store.Attach(fakeStore);

    QnIMAPIFolder folder;
    const QnSBinary id("00AA11BB");
    EXPECT_EQ(store.OpenFolder(id, folder, MAPI_BEST_ACCESS), S_OK);
    EXPECT_EQ(folder.Get(), static_cast<IMAPIFolder*>(fakeFolder));
    EXPECT_EQ(fakeStore->lastSize, 4u);
    EXPECT_EQ(fakeStore->lastFlags, MAPI_BEST_ACCESS);
    EXPECT_EQ(fakeStore->lastIid, nullptr);
    // The store's temporary reference went back: only the folder wrapper and the fake's own remain.
    EXPECT_EQ(fakeFolder->Refs(), 2u);

    // An entry that is no folder: success code, empty folder.
    auto* notFolder = new FakeMessage;
    fakeStore->entry = notFolder;
    EXPECT_EQ(store.OpenFolder(id, folder, MAPI_BEST_ACCESS), S_OK);
    EXPECT_TRUE(folder.IsEmpty());
    EXPECT_EQ(fakeFolder->Refs(), 1u);
    EXPECT_EQ(notFolder->Refs(), 1u);

    // A warning code is passed on with the answer.
    fakeStore->entry = fakeFolder;
    fakeStore->result = MAPI_W_ERRORS_RETURNED;
    EXPECT_EQ(store.OpenFolder(id, folder, 0), MAPI_W_ERRORS_RETURNED);
    EXPECT_FALSE(folder.IsEmpty());

    fakeStore->result = MAPI_E_NOT_FOUND;
    EXPECT_EQ(store.OpenFolder(id, folder, 0), MAPI_E_NOT_FOUND);
    EXPECT_TRUE(folder.IsEmpty());

    fakeStore->entry = nullptr;
    notFolder->Release();
    fakeFolder->Release();
}

TEST_F(QnMAPIWrappers, OwnersOfMAPIMemoryFreeIt) {
    const long before = QnMAPILiveBuffers();
    {
        QnSPropValue value;
        ASSERT_EQ(MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<LPVOID*>(value.Receive())), S_OK);
        QnSRowSet rows;
        ASSERT_EQ(MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(1)),
                                     reinterpret_cast<LPVOID*>(rows.Receive())),
                  S_OK);
        rows->cRows = 1;
        rows[0].cValues = 1;
        ASSERT_EQ(MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<LPVOID*>(&rows[0].lpProps)), S_OK);
        EXPECT_EQ(rows.Count(), 1u);
        EXPECT_EQ(QnMAPILiveBuffers(), before + 3);
        QnSRowSet moved(std::move(rows));
        EXPECT_EQ(rows.Count(), 0u);
    }
    EXPECT_EQ(QnMAPILiveBuffers(), before);
}

TEST_F(QnMAPIWrappers, ModuleRoutesBuffersByTheFlag) {
    QnMAPIModule& module = QnMAPIModule::Instance();
    const bool saved = module.UsesMAPIAllocator();
    const long before = QnMAPILiveBuffers();

    module.SetUseMAPIAllocator(false);
    LPVOID heap = nullptr;
    EXPECT_EQ(module.AllocateBuffer(16, &heap), S_OK);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(QnMAPILiveBuffers(), before);

    module.SetUseMAPIAllocator(true);
    LPVOID mapi = nullptr;
    EXPECT_EQ(module.AllocateBuffer(16, &mapi), S_OK);
    EXPECT_EQ(QnMAPILiveBuffers(), before + 1);

    // Each buffer goes back to where it came from, whatever the flag says now.
    module.FreeBuffer(heap);
    module.SetUseMAPIAllocator(false);
    module.FreeBuffer(mapi);
    EXPECT_EQ(QnMAPILiveBuffers(), before);
    module.FreeBuffer(nullptr);
    module.SetUseMAPIAllocator(saved);
}

TEST_F(QnMAPIWrappers, SessionOpensStoreAndFolderOfTheMemoryProvider) {
    const char* mailbox = R"({ "store": { "name": "Test" },
        "folders": [ { "name": "Inbox", "class": "IPF.Note",
                       "items": [ { "class": "IPM.Note", "props": { "PR_SUBJECT": "a" } } ] } ] })";
    IMsgStore* rawStore = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenMailboxText(mailbox, "test.json", &rawStore, &error), S_OK) << error;
    IMAPISession* rawSession = nullptr;
    ASSERT_EQ(QnCreateSession(&rawSession), S_OK);
    ASSERT_EQ(QnSessionAddStore(rawSession, rawStore), S_OK);

    QnIMAPISession session(rawSession); // adds its own reference
    rawSession->Release();
    QnIMsgStore provided;
    provided.Attach(rawStore);

    QnSPropValue entryId;
    ASSERT_EQ(provided.GetOneProp(PR_ENTRYID, entryId), S_OK);
    const QnSBinary storeId(entryId->Value.bin);
    entryId.Free();

    QnIMsgStore store;
    EXPECT_EQ(session.OpenMsgStore(storeId, store, MAPI_BEST_ACCESS), S_OK);
    ASSERT_FALSE(store.IsEmpty());

    QnIMAPIFolder folder;
    EXPECT_EQ(store.OpenFolder(QnSBinary(), folder, MAPI_BEST_ACCESS), S_OK);
    EXPECT_FALSE(folder.IsEmpty());

    const QnSBinary unknownId("00000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0100");
    EXPECT_TRUE(FAILED(session.OpenMsgStore(unknownId, store, MAPI_BEST_ACCESS)));
    EXPECT_TRUE(store.IsEmpty());

    QnStoreAddFault(provided.Get(), QnFault{QnFaultPoint::OpenMsgStore, "", MAPI_E_NO_ACCESS});
    EXPECT_EQ(session.OpenMsgStore(storeId, store, MAPI_BEST_ACCESS), MAPI_E_NO_ACCESS);
    EXPECT_TRUE(store.IsEmpty());
    QnStoreClearFaults(provided.Get());
}
