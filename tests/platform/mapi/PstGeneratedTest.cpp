// The Outlook data file provider over a file written by the generator's writer
// (tests/support/pst): a folder large enough that its contents table spans several blocks and
// its row index two levels, every item listed in order and each read whole, named properties
// answered through the store's name map, large bodies kept in subnodes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PstWriter.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/win/WinNls.h"
#include "support/TestSupport.h"

namespace {

using namespace qntest::pstw;

constexpr int kItems = 700; // rows of the contents table in nine blocks, its row index on two levels

std::string Subject(int k) {
    return "Pozycja nr " + std::to_string(k) + " – zażółć";
}

// The file: an Inbox of kItems mails, each with a number under a string name and, every tenth,
// a body too large for the item's heap.
std::string Write(const qntest::TempDir& dir) {
    const std::string path = dir.file("generated.pst");
    Writer w;
    std::string why;
    EXPECT_TRUE(w.Create(path, Writer::Encoding::Permute, why)) << why;
    const std::uint16_t amount = w.Named({kPsPublicStrings, 0, "Kwota"});
    const std::uint32_t inbox = w.AddFolder(0, "Inbox", "IPF.Note");
    w.OpenFolder(inbox);
    for (int k = 0; k < kItems; ++k) {
        Message m;
        m.props.Str(0x001A, "IPM.Note").Str(0x0037, Subject(k)).I4(0x0017, k % 3).Double(amount, k / 4.0);
        m.props.Str(0x1000, k % 10 == 0 ? std::string(5000, 'x') : "krótka treść");
        Props to;
        to.I4(0x0C15, 1).Str(0x3001, "Adresat " + std::to_string(k)).Str(0x3003, "a@example.pl");
        m.recipients.push_back(to);
        w.AddMessage(m);
    }
    EXPECT_TRUE(w.Finish(why)) << why;
    return path;
}

template <class T> T* Open(IMAPIProp* from, const SPropValue& id) {
    IUnknown* object = nullptr;
    ULONG type = 0;
    HRESULT hr = E_FAIL;
    if (auto* c = dynamic_cast<IMAPIContainer*>(from))
        hr = c->OpenEntry(id.Value.bin.cb, reinterpret_cast<LPENTRYID>(id.Value.bin.lpb), nullptr, 0, &type,
                          &object);
    else if (auto* s = dynamic_cast<IMsgStore*>(from))
        hr = s->OpenEntry(id.Value.bin.cb, reinterpret_cast<LPENTRYID>(id.Value.bin.lpb), nullptr, 0, &type,
                          &object);
    return SUCCEEDED(hr) ? static_cast<T*>(object) : nullptr;
}

TEST(PstGenerated, EveryItemOfALargeFolderListedInOrderAndReadWhole) {
    qntest::TempDir dir;
    const std::string path = Write(dir);
    IMsgStore* store = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenPstFile(path, &store, &error), S_OK) << error;
    LPSPropValue top = nullptr;
    ASSERT_EQ(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &top), S_OK);
    IMAPIFolder* subtree = Open<IMAPIFolder>(store, *top);
    ASSERT_NE(subtree, nullptr);
    IMAPITable* hierarchy = nullptr;
    ASSERT_EQ(subtree->GetHierarchyTable(0, &hierarchy), S_OK);
    LPSRowSet folders = nullptr;
    ULONG folderColumns[] = {1, PR_ENTRYID};
    ASSERT_EQ(HrQueryAllRows(hierarchy, reinterpret_cast<LPSPropTagArray>(folderColumns), nullptr, nullptr, 0,
                             &folders),
              S_OK);
    ASSERT_EQ(folders->cRows, 1u);
    IMAPIFolder* inbox = Open<IMAPIFolder>(subtree, folders->aRow[0].lpProps[0]);
    ASSERT_NE(inbox, nullptr);

    // The number's tag, from its name.
    MAPINAMEID name{const_cast<LPGUID>(&PS_PUBLIC_STRINGS), MNID_STRING, {}};
    std::u16string kwota = u"Kwota";
    name.Kind.lpwstrName = reinterpret_cast<LPWSTR>(kwota.data());
    LPMAPINAMEID names[] = {&name};
    LPSPropTagArray tags = nullptr;
    ASSERT_EQ(store->GetIDsFromNames(1, names, 0, &tags), S_OK);
    const ULONG amountTag = PROP_TAG(PT_DOUBLE, PROP_ID(tags->aulPropTag[0]));

    IMAPITable* contents = nullptr;
    ASSERT_EQ(inbox->GetContentsTable(0, &contents), S_OK);
    LPSRowSet rows = nullptr;
    ULONG columns[] = {2, PR_ENTRYID, PR_SUBJECT};
    ASSERT_EQ(
        HrQueryAllRows(contents, reinterpret_cast<LPSPropTagArray>(columns), nullptr, nullptr, 0, &rows),
        S_OK);
    ASSERT_EQ(rows->cRows, static_cast<ULONG>(kItems));
    for (int k = 0; k < kItems; ++k) {
        SCOPED_TRACE(k);
        IMessage* item = Open<IMessage>(inbox, rows->aRow[k].lpProps[0]);
        ASSERT_NE(item, nullptr);
        ULONG wanted[] = {4, PROP_TAG(PT_UNICODE, PROP_ID(PR_SUBJECT)), PR_IMPORTANCE, amountTag,
                          PROP_TAG(PT_UNICODE, PROP_ID(PR_BODY))};
        ULONG count = 0;
        LPSPropValue values = nullptr;
        ASSERT_TRUE(SUCCEEDED(item->GetProps(reinterpret_cast<LPSPropTagArray>(wanted), 0, &count, &values)));
        ASSERT_EQ(count, 4u);
        EXPECT_EQ(QnWideToUtf8(reinterpret_cast<const char16_t*>(values[0].Value.lpszW)), Subject(k));
        EXPECT_EQ(values[1].Value.l, k % 3);
        EXPECT_EQ(values[2].ulPropTag, amountTag);
        EXPECT_EQ(values[2].Value.dbl, k / 4.0);
        EXPECT_EQ(
            std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(values[3].Value.lpszW)),
            k % 10 == 0 ? 5000u : 12u);
        MAPIFreeBuffer(values);
        item->Release();
    }
    FreeProws(rows);
    MAPIFreeBuffer(tags);
    contents->Release();
    FreeProws(folders);
    hierarchy->Release();
    inbox->Release();
    subtree->Release();
    MAPIFreeBuffer(top);
    store->Release();
}

} // namespace
