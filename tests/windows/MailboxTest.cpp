// The in-memory mailbox provider built for Windows, over mingw-w64's MAPI headers and Wine's
// mapi32 (its buffers and row sets): the sample mailbox opens, its folders are found through the
// hierarchy table, and the Inbox's items give their Polish subjects. (Wine's mapi32 has none of
// HrGetOneProp, HrQueryAllRows and FreeProws, which the engine reads with, so the engine's own walk
// cannot run here; on Windows, mapi32 is Outlook's.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/win/WinNls.h"
#include "tests/windows/MailboxSupport.h"

namespace {

using qnwin::BinaryProp;
using qnwin::OpenFolder;

// Every row of `table` with `columns` (two tags), as (first column text, second column bytes).
std::vector<std::pair<std::string, std::string>> Rows(IMAPITable* table, ULONG textTag, ULONG binaryTag) {
    std::vector<std::pair<std::string, std::string>> out;
    SizedSPropTagArray(2, columns) = {2, {textTag, binaryTag}};
    LPSRowSet rows = nullptr;
    // (HrQueryAllRows's work: Wine's mapi32 lacks it.)
    if (SUCCEEDED(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0)) &&
        SUCCEEDED(table->QueryRows(1000, 0, &rows))) {
        for (ULONG i = 0; i < rows->cRows; ++i) {
            const SPropValue* v = rows->aRow[i].lpProps;
            std::string text = PROP_TYPE(v[0].ulPropTag) == PT_STRING8 ? v[0].Value.lpszA : "";
            std::string bytes =
                PROP_TYPE(v[1].ulPropTag) == PT_BINARY
                    ? std::string(reinterpret_cast<const char*>(v[1].Value.bin.lpb), v[1].Value.bin.cb)
                    : std::string();
            out.emplace_back(std::move(text), std::move(bytes));
        }
        // FreeProws's work, which Wine's mapi32 lacks as well.
        for (ULONG i = 0; i < rows->cRows; ++i)
            MAPIFreeBuffer(rows->aRow[i].lpProps);
        MAPIFreeBuffer(rows);
    }
    return out;
}

} // namespace

TEST(WindowsMailbox, TheSampleMailboxOpensWithItsFoldersAndItems) {
    const char* path = std::getenv("QN_SAMPLE_MAILBOX");
    ASSERT_NE(path, nullptr) << "QN_SAMPLE_MAILBOX names the sample mailbox";
    IMsgStore* store = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenMailboxFile(path, &store, &error), S_OK) << error;

    IMAPIFolder* root = OpenFolder(store, BinaryProp(store, PR_IPM_SUBTREE_ENTRYID));
    ASSERT_NE(root, nullptr);
    IMAPITable* hierarchy = nullptr;
    ASSERT_EQ(root->GetHierarchyTable(0, &hierarchy), S_OK);
    std::string inboxId;
    for (const auto& [name, id] : Rows(hierarchy, PR_DISPLAY_NAME_A, PR_ENTRYID))
        if (name == "Inbox") inboxId = id;
    hierarchy->Release();
    IMAPIFolder* inbox = OpenFolder(store, inboxId);
    ASSERT_NE(inbox, nullptr);

    IMAPITable* contents = nullptr;
    ASSERT_EQ(inbox->GetContentsTable(0, &contents), S_OK);
    std::vector<std::string> subjects;
    for (const auto& row : Rows(contents, PR_SUBJECT_A, PR_ENTRYID))
        subjects.push_back(row.first);
    contents->Release();
    ASSERT_EQ(subjects.size(), 6u);
    EXPECT_EQ(subjects[0], QnUtf8ToAnsi("Zażółć gęślą jaźń – ZAŻÓŁĆ GĘŚLĄ JAŹŃ: dokumenty do umowy"));
    EXPECT_EQ(subjects[5], QnUtf8ToAnsi("Faktura VAT nr FV/2026/01/0042 – Żabiniec"));

    inbox->Release();
    root->Release();
    store->Release();
}
