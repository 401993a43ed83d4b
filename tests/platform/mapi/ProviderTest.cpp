// The in-memory provider as the add-in meets it: sessions, stores, folders, items, tables,
// the type rules of GetProps, named properties, streams, and every injected failure.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/win/WinNls.h"
#include "support/TestSupport.h"

namespace {

const char* const kMailbox = R"({
  "store": { "name": "Test store" },
  "folders": [
    { "name": "Inbox", "class": "IPF.Note", "items": [
        { "props": { "PR_SUBJECT": "Zażółć gęślą jaźń", "PR_IMPORTANCE": 2,
                     "0x0E1D001F": "wide → text", "PR_BODY": "line one\r\nline two",
                     "PR_HTML": { "hex": "3C623E68693C2F623E" },
                     "PR_CLIENT_SUBMIT_TIME": "2026-03-29T00:30:00Z" },
          "named": [
            { "set": "PS_PUBLIC_STRINGS", "name": "Keywords", "type": "PT_MV_STRING8", "value": ["A", "B"] },
            { "set": "PSETID_Common", "id": "0x8535", "type": "PT_STRING8", "value": "billing" },
            { "set": "PS_PUBLIC_STRINGS", "name": "Projekt", "type": "PT_UNICODE", "value": "Alfa" },
            { "set": "PS_PUBLIC_STRINGS", "name": "projekt", "type": "PT_LONG", "value": 7 }
          ],
          "recipients": [
            { "type": "To", "name": "Ann", "address": "ann@example.com", "addrtype": "SMTP" },
            { "type": "Cc", "name": "Cid", "address": "cid@example.com", "addrtype": "SMTP" },
            { "type": "To", "name": "Bob", "address": "bob@example.com", "addrtype": "SMTP" }
          ],
          "attachments": [
            { "method": 1, "size": 1535, "PR_ATTACH_LONG_FILENAME": "a.txt" },
            { "method": 1, "size": 20, "PR_ATTACHMENT_HIDDEN": true, "PR_ATTACH_CONTENT_ID": "logo@x" }
          ] },
        { "class": "IPM.Note.Custom", "props": { "PR_SUBJECT": "second" } },
        { "props": { "PR_SUBJECT": "third" } }
      ],
      "folders": [ { "name": "Sub", "class": "IPF.Contact" } ] },
    { "name": "Empty" }
  ]
})";

struct Row {
    std::vector<SPropValue> props;
};

class Provider : public ::testing::Test {
protected:
    void SetUp() override {
        baseline_ = QnMAPILiveBuffers();
        std::string error;
        ASSERT_EQ(QnOpenMailboxText(kMailbox, "test.json", &store_, &error), S_OK) << error;
        ASSERT_EQ(QnCreateSession(&session_), S_OK);
        ASSERT_EQ(QnSessionAddStore(session_, store_), S_OK);
    }
    void TearDown() override {
        for (auto* u : keep_)
            u->Release();
        if (session_) session_->Release();
        if (store_) store_->Release();
        EXPECT_EQ(QnMAPILiveBuffers(), baseline_) << "MAPI buffers leaked";
    }

    template <class T> T* Keep(T* object) {
        keep_.push_back(object);
        return object;
    }

    std::string Binary(IMAPIProp* prop, ULONG tag) {
        LPSPropValue v = nullptr;
        EXPECT_TRUE(SUCCEEDED(HrGetOneProp(prop, tag, &v)));
        std::string out;
        if (v && PROP_TYPE(v->ulPropTag) == PT_BINARY)
            out.assign(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb);
        MAPIFreeBuffer(v);
        return out;
    }

    // Rows of a folder's hierarchy or contents table, as (entry id, display name or subject).
    std::vector<std::pair<std::string, std::string>> Rows(IMAPITable* table, ULONG textTag) {
        alignas(SPropTagArray) BYTE buf[CbNewSPropTagArray(2)];
        auto* cols = reinterpret_cast<LPSPropTagArray>(buf);
        cols->cValues = 2;
        cols->aulPropTag[0] = PR_ENTRYID;
        cols->aulPropTag[1] = textTag;
        LPSRowSet rows = nullptr;
        EXPECT_EQ(HrQueryAllRows(table, cols, nullptr, nullptr, 0, &rows), S_OK);
        std::vector<std::pair<std::string, std::string>> out;
        for (ULONG r = 0; rows && r < rows->cRows; ++r) {
            auto& p = rows->aRow[r].lpProps;
            out.emplace_back(std::string(reinterpret_cast<char*>(p[0].Value.bin.lpb), p[0].Value.bin.cb),
                             PROP_TYPE(p[1].ulPropTag) == PT_STRING8 ? p[1].Value.lpszA : "");
        }
        FreeProws(rows);
        return out;
    }

    IMAPIFolder* OpenFolder(const std::string& eid) {
        IUnknown* unk = nullptr;
        ULONG type = 0;
        if (FAILED(store_->OpenEntry(static_cast<ULONG>(eid.size()), (LPENTRYID)eid.data(), nullptr,
                                     MAPI_BEST_ACCESS, &type, &unk)))
            return nullptr;
        IMAPIFolder* folder = nullptr;
        unk->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void**>(&folder));
        unk->Release();
        EXPECT_EQ(type, MAPI_FOLDER);
        return folder ? Keep(folder) : nullptr;
    }

    IMAPIFolder* Top() { return OpenFolder(Binary(store_, PR_IPM_SUBTREE_ENTRYID)); }

    IMAPIFolder* Inbox() {
        IMAPITable* t = nullptr;
        if (FAILED(Top()->GetHierarchyTable(0, &t))) return nullptr;
        auto rows = Rows(t, PR_DISPLAY_NAME);
        t->Release();
        return OpenFolder(rows.at(0).first);
    }

    IMessage* FirstItem() {
        IMAPIFolder* inbox = Inbox();
        IMAPITable* t = nullptr;
        EXPECT_EQ(inbox->GetContentsTable(0, &t), S_OK);
        auto rows = Rows(t, PR_SUBJECT);
        t->Release();
        IUnknown* unk = nullptr;
        ULONG type = 0;
        EXPECT_EQ(inbox->OpenEntry(static_cast<ULONG>(rows[0].first.size()), (LPENTRYID)rows[0].first.data(),
                                   &IID_IMessage, MAPI_BEST_ACCESS, &type, &unk),
                  S_OK);
        EXPECT_EQ(type, MAPI_MESSAGE);
        return Keep(static_cast<IMessage*>(static_cast<IUnknown*>(unk)));
    }

    IMsgStore* store_ = nullptr;
    IMAPISession* session_ = nullptr;
    std::vector<IUnknown*> keep_;
    long baseline_ = 0;
};

SPropTagArray* Tags(std::vector<ULONG> tags, std::vector<BYTE>& storage) {
    storage.assign(CbNewSPropTagArray(static_cast<ULONG>(tags.size())), 0);
    auto* a = reinterpret_cast<SPropTagArray*>(storage.data());
    a->cValues = static_cast<ULONG>(tags.size());
    for (size_t k = 0; k < tags.size(); ++k)
        a->aulPropTag[k] = tags[k];
    return a;
}

TEST(MAPIMemory, ChildrenGoWithTheirParent) {
    long before = QnMAPILiveBuffers();
    void* parent = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(16, &parent), S_OK);
    void* child = nullptr;
    void* grandchild = nullptr;
    ASSERT_EQ(MAPIAllocateMore(100, parent, &child), S_OK);
    ASSERT_EQ(MAPIAllocateMore(100, child, &grandchild), S_OK); // a child's child belongs to the root too
    std::memset(grandchild, 0xAB, 100);
    EXPECT_EQ(QnMAPILiveBuffers(), before + 1);
    EXPECT_EQ(MAPIFreeBuffer(child), 0u); // no effect: freed with its parent
    EXPECT_EQ(MAPIFreeBuffer(parent), 0u);
    EXPECT_EQ(QnMAPILiveBuffers(), before);
    EXPECT_EQ(MAPIFreeBuffer(nullptr), 0u);
    EXPECT_EQ(MAPIAllocateMore(4, nullptr, &child), MAPI_E_INVALID_PARAMETER);
}

TEST_F(Provider, SessionOpensStoreFoldersAndItemsByEntryId) {
    std::string storeId = Binary(store_, PR_ENTRYID);
    ASSERT_EQ(storeId.size(), 24u);
    IUnknown* unk = nullptr;
    ULONG type = 0;
    ASSERT_EQ(session_->OpenEntry(24, (LPENTRYID)storeId.data(), nullptr, MAPI_BEST_ACCESS, &type, &unk),
              S_OK);
    EXPECT_EQ(type, MAPI_STORE);
    IMsgStore* again = nullptr;
    EXPECT_EQ(unk->QueryInterface(IID_IMsgStore, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, store_);
    again->Release();
    unk->Release();

    // A folder opens through the session as well as through its store.
    IMAPIFolder* inbox = Inbox();
    std::string inboxId = Binary(inbox, PR_ENTRYID);
    ASSERT_EQ(session_->OpenEntry(24, (LPENTRYID)inboxId.data(), &IID_IMAPIFolder, 0, &type, &unk), S_OK);
    EXPECT_EQ(type, MAPI_FOLDER);
    unk->Release();

    // Damaged identifiers.
    std::string wrongStore = inboxId;
    wrongStore[5] ^= 0x55;
    EXPECT_EQ(store_->OpenEntry(24, (LPENTRYID)wrongStore.data(), nullptr, 0, &type, &unk),
              MAPI_E_INVALID_ENTRYID);
    EXPECT_EQ(store_->OpenEntry(7, (LPENTRYID)inboxId.data(), nullptr, 0, &type, &unk),
              MAPI_E_INVALID_ENTRYID);
    std::string missing = inboxId;
    missing[22] = 0x7F;
    EXPECT_EQ(store_->OpenEntry(24, (LPENTRYID)missing.data(), nullptr, 0, &type, &unk), MAPI_E_NOT_FOUND);
    EXPECT_EQ(session_->OpenEntry(24, (LPENTRYID)wrongStore.data(), nullptr, 0, &type, &unk),
              MAPI_E_UNKNOWN_ENTRYID);
    // A folder does not answer as a message.
    EXPECT_EQ(store_->OpenEntry(24, (LPENTRYID)inboxId.data(), &IID_IMessage, 0, &type, &unk),
              MAPI_E_INTERFACE_NOT_SUPPORTED);
}

TEST_F(Provider, FoldersCarryClassCountAndTheirItemsInFileOrder) {
    IMAPITable* t = nullptr;
    ASSERT_EQ(Top()->GetHierarchyTable(0, &t), S_OK);
    auto top = Rows(t, PR_DISPLAY_NAME);
    t->Release();
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].second, "Inbox");
    EXPECT_EQ(top[1].second, "Empty");

    IMAPIFolder* inbox = OpenFolder(top[0].first);
    LPSPropValue v = nullptr;
    ASSERT_EQ(HrGetOneProp(inbox, PR_CONTENT_COUNT, &v), S_OK);
    EXPECT_EQ(v->Value.l, 3);
    MAPIFreeBuffer(v);
    ASSERT_EQ(HrGetOneProp(inbox, PR_CONTAINER_CLASS, &v), S_OK);
    EXPECT_STREQ(v->Value.lpszA, "IPF.Note");
    MAPIFreeBuffer(v);
    // A folder given without a class has none.
    ASSERT_EQ(HrGetOneProp(OpenFolder(top[1].first), PR_CONTAINER_CLASS, &v), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(PROP_TYPE(v->ulPropTag), PT_ERROR);
    EXPECT_EQ(v->Value.err, MAPI_E_NOT_FOUND);
    MAPIFreeBuffer(v);

    // Contents in batches: SetColumns, SeekRow to the start, QueryRows until an empty set.
    ASSERT_EQ(inbox->GetContentsTable(0, &t), S_OK);
    std::vector<BYTE> storage;
    ASSERT_EQ(t->SetColumns(Tags({PR_SUBJECT, PR_MESSAGE_CLASS}, storage), 0), S_OK);
    std::vector<std::string> seen;
    LPSRowSet skipped = nullptr;
    ASSERT_EQ(t->QueryRows(2, 0, &skipped), S_OK); // moves the cursor, then
    FreeProws(skipped);
    ASSERT_EQ(t->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK); // back to the start
    for (;;) {
        LPSRowSet rows = nullptr;
        ASSERT_EQ(t->QueryRows(2, 0, &rows), S_OK);
        ULONG n = rows->cRows;
        for (ULONG r = 0; r < n; ++r)
            seen.push_back(std::string(rows->aRow[r].lpProps[0].Value.lpszA) + "|" +
                           rows->aRow[r].lpProps[1].Value.lpszA);
        FreeProws(rows);
        if (n == 0) break;
    }
    t->Release();
    EXPECT_EQ(seen, (std::vector<std::string>{qntest::Cp1250("Zażółć gęślą jaźń") + "|IPM.Note",
                                              "second|IPM.Note.Custom", "third|IPM.Note"}));
    // Associated contents: the store keeps none.
    ASSERT_EQ(inbox->GetContentsTable(MAPI_ASSOCIATED, &t), S_OK);
    ULONG count = 99;
    EXPECT_EQ(t->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 0u);
    t->Release();
}

TEST_F(Provider, GetPropsTypeRules) {
    IMessage* item = FirstItem();
    std::vector<BYTE> storage;
    ULONG count = 0;
    LPSPropValue v = nullptr;
    // Unspecified type: the stored one, with text as 8-bit ANSI; a wide value asked as 8-bit is
    // converted with the code page's default character; a missing one is PT_ERROR.
    ULONG wideSubject = PROP_TAG(PT_STRING8, 0x0E1D);
    auto* tags = Tags({PROP_TAG(PT_UNSPECIFIED, 0x0037), PROP_TAG(PT_UNSPECIFIED, 0x0017), wideSubject,
                       PROP_TAG(PT_UNSPECIFIED, 0x0E1D), PR_SENDER_NAME, PROP_TAG(PT_LONG, 0x0037)},
                      storage);
    ASSERT_EQ(item->GetProps(tags, 0, &count, &v), MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(v[0].ulPropTag, PR_SUBJECT);
    EXPECT_EQ(std::string(v[0].Value.lpszA), qntest::Cp1250("Zażółć gęślą jaźń"));
    EXPECT_EQ(v[1].ulPropTag, PR_IMPORTANCE);
    EXPECT_EQ(v[1].Value.l, 2);
    EXPECT_EQ(v[2].ulPropTag, wideSubject);
    EXPECT_STREQ(v[2].Value.lpszA, "wide ? text");
    EXPECT_EQ(v[3].ulPropTag, wideSubject);
    EXPECT_EQ(v[4].ulPropTag, PROP_TAG(PT_ERROR, 0x0C1A));
    EXPECT_EQ(v[4].Value.err, MAPI_E_NOT_FOUND);
    EXPECT_EQ(PROP_TYPE(v[5].ulPropTag), PT_ERROR); // another type than the stored one
    MAPIFreeBuffer(v);

    // With MAPI_UNICODE text comes wide.
    tags = Tags({PROP_TAG(PT_UNSPECIFIED, 0x0037)}, storage);
    ASSERT_EQ(item->GetProps(tags, MAPI_UNICODE, &count, &v), S_OK);
    EXPECT_EQ(v[0].ulPropTag, PROP_TAG(PT_UNICODE, 0x0037));
    EXPECT_EQ(std::u16string(v[0].Value.lpszW), u"Zażółć gęślą jaźń");
    MAPIFreeBuffer(v);

    // No tag array: everything the item holds.
    ASSERT_EQ(item->GetProps(nullptr, 0, &count, &v), S_OK);
    LPSPropTagArray list = nullptr;
    ASSERT_EQ(item->GetPropList(0, &list), S_OK);
    ASSERT_EQ(list->cValues, count);
    for (ULONG k = 0; k < count; ++k) {
        EXPECT_EQ(list->aulPropTag[k], v[k].ulPropTag);
        EXPECT_NE(PROP_TYPE(list->aulPropTag[k]), PT_UNICODE);
    }
    MAPIFreeBuffer(list);
    MAPIFreeBuffer(v);
}

TEST_F(Provider, ValuesOverTheLimitComeAsStreams) {
    IMessage* item = FirstItem();
    QnStoreSetPropSizeLimit(store_, 8);
    std::vector<BYTE> storage;
    ULONG count = 0;
    LPSPropValue v = nullptr;
    ASSERT_EQ(item->GetProps(Tags({PR_BODY, PR_HTML, PR_IMPORTANCE}, storage), 0, &count, &v),
              MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(v[0].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_BODY)));
    EXPECT_EQ(v[0].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(v[1].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(v[2].Value.l, 2);
    MAPIFreeBuffer(v);

    auto readAll = [](IMAPIProp* p, ULONG tag, HRESULT* failure) {
        IUnknown* unk = nullptr;
        std::string out;
        *failure = p->OpenProperty(tag, &IID_IStream, STGM_SHARE_EXCLUSIVE, 0, &unk);
        if (FAILED(*failure)) return out;
        auto* s = static_cast<IStream*>(unk);
        char buf[1023];
        ULONG got = 0;
        while (SUCCEEDED(*failure = s->Read(buf, sizeof buf, &got)) && got)
            out.append(buf, got);
        s->Release();
        return out;
    };
    HRESULT hr = S_OK;
    EXPECT_EQ(readAll(item, PR_BODY, &hr), "line one\r\nline two");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(readAll(item, PR_HTML, &hr), "<b>hi</b>");
    EXPECT_EQ(readAll(item, PR_SENDER_NAME, &hr), "");
    EXPECT_EQ(hr, MAPI_E_NOT_FOUND);
    IUnknown* unk = nullptr;
    EXPECT_EQ(item->OpenProperty(PR_BODY, &IID_IMAPITable, 0, 0, &unk), MAPI_E_INTERFACE_NOT_SUPPORTED);

    // A stream that fails half-way hands out what came before the fault.
    QnStoreAddFault(store_, {QnFaultPoint::StreamRead, "Inbox#1", MAPI_E_DISK_ERROR, 0, 1, 5});
    EXPECT_EQ(readAll(item, PR_BODY, &hr), "line ");
    EXPECT_EQ(hr, MAPI_E_DISK_ERROR);
}

TEST_F(Provider, NamedPropertiesResolveThroughTheStoreMap) {
    IMessage* item = FirstItem();
    GUID pub = PS_PUBLIC_STRINGS, common = PSETID_Common;
    std::u16string upper = u"Projekt", lower = u"projekt", fresh = u"Nowe pole";
    MAPINAMEID names[4] = {};
    names[0] = {&pub, MNID_STRING, {}};
    names[0].Kind.lpwstrName = upper.data();
    names[1] = {&pub, MNID_STRING, {}};
    names[1].Kind.lpwstrName = lower.data();
    names[2] = {&common, MNID_ID, {}};
    names[2].Kind.lID = 0x8535;
    names[3] = {&pub, MNID_STRING, {}};
    names[3].Kind.lpwstrName = fresh.data();
    LPMAPINAMEID list[4] = {&names[0], &names[1], &names[2], &names[3]};

    LPSPropTagArray tags = nullptr;
    ASSERT_EQ(item->GetIDsFromNames(4, list, 0, &tags), MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(tags->cValues, 4u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(PROP_TYPE(tags->aulPropTag[k]), PT_UNSPECIFIED) << k;
    EXPECT_NE(tags->aulPropTag[0], tags->aulPropTag[1]); // letter case tells names apart
    EXPECT_EQ(tags->aulPropTag[3], PROP_TAG(PT_ERROR, 0));
    ULONG upperId = PROP_ID(tags->aulPropTag[0]);
    MAPIFreeBuffer(tags);

    ASSERT_EQ(item->GetIDsFromNames(4, list, MAPI_CREATE, &tags), S_OK);
    ULONG freshId = PROP_ID(tags->aulPropTag[3]);
    EXPECT_GE(freshId, 0x8000u);
    MAPIFreeBuffer(tags);
    // The created id is stable for the store, from any object of it.
    ASSERT_EQ(store_->GetIDsFromNames(1, &list[3], 0, &tags), S_OK);
    EXPECT_EQ(PROP_ID(tags->aulPropTag[0]), freshId);
    MAPIFreeBuffer(tags);

    // The stored value under the resolved id, with the type the caller adds.
    LPSPropValue v = nullptr;
    ASSERT_EQ(HrGetOneProp(item, PROP_TAG(PT_STRING8, upperId), &v), S_OK);
    EXPECT_STREQ(v->Value.lpszA, "Alfa");
    MAPIFreeBuffer(v);
    // A created name that no item carries reads as missing.
    ASSERT_EQ(HrGetOneProp(item, PROP_TAG(PT_STRING8, freshId), &v), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(PROP_TYPE(v->ulPropTag), PT_ERROR);
    MAPIFreeBuffer(v);

    // Names of the item's properties: string names only with MAPI_NO_IDS.
    LPSPropTagArray propList = nullptr;
    ASSERT_EQ(item->GetPropList(0, &propList), S_OK);
    ULONG n = 0;
    LPMAPINAMEID* found = nullptr;
    HRESULT hr = item->GetNamesFromIDs(&propList, nullptr, MAPI_NO_IDS, &n, &found);
    EXPECT_EQ(hr, MAPI_W_ERRORS_RETURNED);
    std::vector<std::string> stringNames;
    bool sawNumeric = false;
    for (ULONG k = 0; k < n; ++k) {
        if (!found[k]) continue;
        if (found[k]->ulKind == MNID_ID)
            sawNumeric = true;
        else
            stringNames.push_back(QnWideToUtf8(found[k]->Kind.lpwstrName));
    }
    EXPECT_FALSE(sawNumeric);
    EXPECT_EQ(stringNames, (std::vector<std::string>{"Keywords", "Projekt", "projekt"}));
    MAPIFreeBuffer(found);
    MAPIFreeBuffer(propList);
}

TEST_F(Provider, RecipientAndAttachmentTables) {
    IMessage* item = FirstItem();
    IMAPITable* t = nullptr;
    ASSERT_EQ(item->GetRecipientTable(0, &t), S_OK);
    std::vector<BYTE> storage;
    LPSRowSet rows = nullptr;
    ASSERT_EQ(
        HrQueryAllRows(t, Tags({PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS}, storage),
                       nullptr, nullptr, 0, &rows),
        S_OK);
    t->Release();
    ASSERT_EQ(rows->cRows, 3u);
    EXPECT_EQ(rows->aRow[1].lpProps[0].Value.l, static_cast<LONG>(MAPI_CC));
    EXPECT_STREQ(rows->aRow[1].lpProps[1].Value.lpszA, "Cid");
    EXPECT_STREQ(rows->aRow[2].lpProps[3].Value.lpszA, "bob@example.com");
    FreeProws(rows);

    LPSPropValue v = nullptr;
    ASSERT_EQ(HrGetOneProp(item, PR_DISPLAY_TO, &v), S_OK);
    EXPECT_STREQ(v->Value.lpszA, "Ann; Bob");
    MAPIFreeBuffer(v);
    ASSERT_EQ(HrGetOneProp(item, PR_HASATTACH, &v), S_OK);
    EXPECT_EQ(v->Value.b, 1);
    MAPIFreeBuffer(v);

    ASSERT_EQ(item->GetAttachmentTable(0, &t), S_OK);
    ASSERT_EQ(HrQueryAllRows(t,
                             Tags({PR_ATTACH_METHOD, PR_ATTACH_SIZE, PR_ATTACH_LONG_FILENAME,
                                   PR_ATTACHMENT_HIDDEN, PR_ATTACH_CONTENT_ID},
                                  storage),
                             nullptr, nullptr, 0, &rows),
              S_OK);
    t->Release();
    ASSERT_EQ(rows->cRows, 2u);
    EXPECT_EQ(rows->aRow[0].lpProps[1].Value.l, 1535);
    EXPECT_STREQ(rows->aRow[0].lpProps[2].Value.lpszA, "a.txt");
    EXPECT_EQ(PROP_TYPE(rows->aRow[0].lpProps[3].ulPropTag), PT_ERROR);
    EXPECT_EQ(rows->aRow[1].lpProps[3].Value.b, 1);
    EXPECT_STREQ(rows->aRow[1].lpProps[4].Value.lpszA, "logo@x");
    FreeProws(rows);
}

struct FaultCase {
    const char* name;
    QnFault fault;
};

class ProviderFaults : public Provider, public ::testing::WithParamInterface<FaultCase> {};

// Each injected failure reaches the caller of the call it names, and nothing else fails.
TEST_P(ProviderFaults, ReachTheirCall) {
    const QnFault& f = GetParam().fault;
    QnStoreAddFault(store_, f);
    const HRESULT want = f.result;
    auto expect = [&](QnFaultPoint point, HRESULT hr) {
        if (point == f.point)
            EXPECT_EQ(hr, want);
        else
            EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        return SUCCEEDED(hr);
    };
    std::string storeId = Binary(store_, PR_ENTRYID);
    IMsgStore* opened = nullptr;
    if (expect(QnFaultPoint::OpenMsgStore,
               session_->OpenMsgStore(0, 24, (LPENTRYID)storeId.data(), nullptr, MAPI_BEST_ACCESS, &opened)))
        opened->Release();
    IMAPIFolder* top = Top();
    ASSERT_TRUE(top);
    IMAPITable* t = nullptr;
    if (!expect(QnFaultPoint::GetHierarchyTable, top->GetHierarchyTable(0, &t))) return;
    std::vector<BYTE> storage;
    expect(QnFaultPoint::SetColumns, t->SetColumns(Tags({PR_ENTRYID}, storage), 0));
    expect(QnFaultPoint::SeekRow, t->SeekRow(BOOKMARK_BEGINNING, 0, nullptr));
    LPSRowSet rows = nullptr;
    bool haveRows = expect(QnFaultPoint::QueryRows, t->QueryRows(10, 0, &rows));
    t->Release();
    if (!haveRows) return;
    std::string inboxId(reinterpret_cast<char*>(rows->aRow[0].lpProps[0].Value.bin.lpb), 24);
    FreeProws(rows);
    IUnknown* unk = nullptr;
    ULONG type = 0;
    if (!expect(QnFaultPoint::OpenFolder,
                store_->OpenEntry(24, (LPENTRYID)inboxId.data(), nullptr, 0, &type, &unk)))
        return;
    auto* inbox = Keep(static_cast<IMAPIFolder*>(static_cast<IUnknown*>(unk)));
    if (!expect(QnFaultPoint::GetContentsTable, inbox->GetContentsTable(0, &t))) return;
    ASSERT_EQ(HrQueryAllRows(t, Tags({PR_ENTRYID}, storage), nullptr, nullptr, 0, &rows), S_OK);
    t->Release();
    std::string itemId(reinterpret_cast<char*>(rows->aRow[0].lpProps[0].Value.bin.lpb), 24);
    FreeProws(rows);
    if (!expect(QnFaultPoint::OpenMessage,
                inbox->OpenEntry(24, (LPENTRYID)itemId.data(), &IID_IMessage, 0, &type, &unk)))
        return;
    auto* item = Keep(static_cast<IMessage*>(static_cast<IUnknown*>(unk)));
    ULONG count = 0;
    LPSPropValue v = nullptr;
    if (expect(QnFaultPoint::GetProps, item->GetProps(Tags({PR_SUBJECT}, storage), 0, &count, &v)))
        MAPIFreeBuffer(v);
    LPSPropTagArray list = nullptr;
    if (expect(QnFaultPoint::GetPropList, item->GetPropList(0, &list))) MAPIFreeBuffer(list);
    GUID pub = PS_PUBLIC_STRINGS;
    std::u16string name = u"Projekt";
    MAPINAMEID nm{&pub, MNID_STRING, {}};
    nm.Kind.lpwstrName = name.data();
    LPMAPINAMEID nmList[1] = {&nm};
    if (expect(QnFaultPoint::GetIDsFromNames, item->GetIDsFromNames(1, nmList, MAPI_CREATE, &list)))
        MAPIFreeBuffer(list);
    list = nullptr;
    ULONG n = 0;
    LPMAPINAMEID* names = nullptr;
    if (expect(QnFaultPoint::GetNamesFromIDs, item->GetNamesFromIDs(&list, nullptr, 0, &n, &names))) {
        MAPIFreeBuffer(names);
        MAPIFreeBuffer(list);
    }
    if (expect(QnFaultPoint::OpenProperty, item->OpenProperty(PR_BODY, &IID_IStream, 0, 0, &unk)))
        unk->Release();
    if (expect(QnFaultPoint::GetRecipientTable, item->GetRecipientTable(0, &t))) t->Release();
    if (expect(QnFaultPoint::GetAttachmentTable, item->GetAttachmentTable(0, &t))) t->Release();
}

INSTANTIATE_TEST_SUITE_P(
    EveryPoint, ProviderFaults,
    ::testing::Values(
        FaultCase{"OpenMsgStore", {QnFaultPoint::OpenMsgStore, "", MAPI_E_LOGON_FAILED}},
        FaultCase{"GetHierarchyTable", {QnFaultPoint::GetHierarchyTable, "", MAPI_E_NO_ACCESS}},
        FaultCase{"SetColumns", {QnFaultPoint::SetColumns, "", MAPI_E_BAD_COLUMN, 0, 1}},
        FaultCase{"SeekRow", {QnFaultPoint::SeekRow, "", MAPI_E_INVALID_BOOKMARK, 0, 1}},
        FaultCase{"QueryRows", {QnFaultPoint::QueryRows, "", MAPI_E_TIMEOUT}},
        FaultCase{"OpenFolder", {QnFaultPoint::OpenFolder, "Inbox", MAPI_E_NOT_FOUND}},
        FaultCase{"GetContentsTable", {QnFaultPoint::GetContentsTable, "Inbox", MAPI_E_CALL_FAILED}},
        FaultCase{"OpenMessage", {QnFaultPoint::OpenMessage, "Inbox#1", MAPI_E_CORRUPT_DATA}},
        FaultCase{"GetProps", {QnFaultPoint::GetProps, "Inbox#1", MAPI_E_NOT_ENOUGH_RESOURCES}},
        FaultCase{"GetPropList", {QnFaultPoint::GetPropList, "Inbox#1", MAPI_E_CALL_FAILED}},
        FaultCase{"GetIDsFromNames", {QnFaultPoint::GetIDsFromNames, "Inbox#1", MAPI_E_NO_SUPPORT}},
        FaultCase{"GetNamesFromIDs", {QnFaultPoint::GetNamesFromIDs, "Inbox#1", MAPI_E_NO_SUPPORT}},
        FaultCase{"OpenProperty", {QnFaultPoint::OpenProperty, "Inbox#1", MAPI_E_NOT_FOUND}},
        FaultCase{"GetRecipientTable", {QnFaultPoint::GetRecipientTable, "Inbox#1", E_FAIL}},
        FaultCase{"GetAttachmentTable", {QnFaultPoint::GetAttachmentTable, "Inbox#1", E_FAIL}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Provider, FaultsCountSkipsAndTargets) {
    // The second item fails once, after one matching call has passed; other items are untouched.
    QnStoreAddFault(store_, {QnFaultPoint::GetProps, "Inbox#2", MAPI_E_CALL_FAILED, 1, 1});
    IMAPIFolder* inbox = Inbox();
    IMAPITable* t = nullptr;
    ASSERT_EQ(inbox->GetContentsTable(0, &t), S_OK);
    auto rows = Rows(t, PR_SUBJECT);
    t->Release();
    std::vector<HRESULT> results;
    for (int round = 0; round < 3; ++round)
        for (auto& r : rows) {
            IUnknown* unk = nullptr;
            ASSERT_EQ(inbox->OpenEntry(24, (LPENTRYID)r.first.data(), &IID_IMessage, 0, nullptr, &unk), S_OK);
            LPSPropValue v = nullptr;
            results.push_back(
                HrGetOneProp(static_cast<IMessage*>(static_cast<IUnknown*>(unk)), PR_SUBJECT, &v));
            MAPIFreeBuffer(v);
            unk->Release();
        }
    EXPECT_EQ(results,
              (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_OK, MAPI_E_CALL_FAILED, S_OK, S_OK, S_OK, S_OK}));
}

struct BadMailbox {
    const char* text;
    const char* where; // "line:column"
    const char* cause;
};

class MailboxErrors : public ::testing::TestWithParam<BadMailbox> {};

TEST_P(MailboxErrors, NameFileLineColumnAndCause) {
    IMsgStore* store = nullptr;
    std::string error;
    EXPECT_EQ(QnOpenMailboxText(GetParam().text, "box.json", &store, &error), MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(error.substr(0, error.find(' ')), std::string("box.json:") + GetParam().where + ":");
    EXPECT_NE(error.find(GetParam().cause), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxErrors,
    ::testing::Values(
        BadMailbox{"{\n  \"folders\": [\n    { \"name\": \"A\" ]\n}", "3:19", "expected ',' or '}'"},
        BadMailbox{"{ \"folders\": [ { \"name\": \"A\", \"items\": [\n { \"props\": {\n   \"PR_NOPE\": 1 } } "
                   "] } ] }",
                   "3:4", "unknown property name \"PR_NOPE\""},
        BadMailbox{"{ \"folders\": [ { \"name\": \"A\", \"items\": [ { \"props\": {\n \"PR_IMPORTANCE\": "
                   "\"high\" } } ] } ] }",
                   "2:19", "must be a whole number"},
        BadMailbox{
            "{ \"folders\": [ { \"name\": \"A\", \"items\": [ { \"props\": {\n \"PR_SUBJECT\": 5 } } ] } ] }",
            "2:16", "must be a text"},
        BadMailbox{"{ \"folders\": [\n { \"name\": \"Inbox\" },\n { \"name\": \"inbox\" } ] }", "3:12",
                   "duplicate folder name \"inbox\""},
        BadMailbox{"{ \"folders\": [ { \"name\": \"A\", \"items\": [ { \"named\": [\n { \"set\": "
                   "\"PS_NOWHERE\", \"name\": "
                   "\"x\", \"type\": \"PT_LONG\", \"value\": 1 } ] } ] } ] }",
                   "2:11", "unknown property set"},
        BadMailbox{
            "{ \"folders\": [ { \"name\": \"A\", \"items\": [ { \"props\": {\n \"PR_CLIENT_SUBMIT_TIME\": "
            "\"2026-02-30T00:00:00Z\" } } ] } ] }",
            "2:27", "is not a UTC date"},
        BadMailbox{"{ \"folders\": [ { \"name\": \"Zaż\xC3\xB3\xC5\x82\xC4\x87\", \"class\": 7 } ] }", "1:45",
                   "\"class\" must be a text"},
        BadMailbox{"{ \"folders\": [ { \"name\": \"\xFF\" } ] }", "1:27", "invalid UTF-8"},
        BadMailbox{"", "1:1", "the file ends"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Mailbox, MissingFileOrFolderIsNamed) {
    IMsgStore* store = nullptr;
    std::string error;
    EXPECT_EQ(QnOpenMailboxFile("/nonexistent/box.json", &store, &error), MAPI_E_NOT_FOUND);
    EXPECT_NE(error.find("/nonexistent/box.json"), std::string::npos);
    qntest::TempDir dir;
    EXPECT_EQ(QnOpenMailboxFile(dir.str(), &store, &error), MAPI_E_NOT_FOUND);
    EXPECT_EQ(error, dir.str() + ": a folder, not a file");
}

// A byte-order mark before the text is skipped, and positions in errors stay those of the text.
TEST(Mailbox, ByteOrderMarkIsSkipped) {
    IMsgStore* store = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenMailboxText("\xEF\xBB\xBF{ \"folders\": [] }", "bom.json", &store, &error), S_OK)
        << error;
    store->Release();
    EXPECT_EQ(QnOpenMailboxText("\xEF\xBB\xBF{ \"folders\": 1 }", "bom.json", &store, &error),
              MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(error.rfind("bom.json:1:14: ", 0), 0u) << error;
}

TEST(Mailbox, SampleLoadsWithEveryFolderKind) {
    IMsgStore* store = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenMailboxFile(qntest::SourceDir() + "/examples/sample-mailbox.json", &store, &error), S_OK)
        << error;
    store->Release();
}

} // namespace
