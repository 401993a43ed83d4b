// What an export run could not read, as CExporter tells it: cells whose value the store holds
// but cannot read (told apart from values an item simply lacks), items the folder's list names
// but that cannot be opened, and items the folder counts beyond its list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "platform/mapi/QnPstProvider.h"
#include "src/engine/ExportTestSupport.h"
#include "src/engine/ItemStoreFixture.h"
#include "support/PstDamage.h"
#include "support/TestSupport.h"

namespace {

CPropertyDesc Std(int id) {
    return CPropertyDesc(static_cast<Props::_PropTagsTag>(id));
}

struct Outcome {
    std::string csv;
    LONG written = 0;
    std::vector<UnreadableCell> cells;
    ULONG unopened = 0, unlisted = 0;
    bool lost = false;
};

Outcome ExportOf(qntest::ItemStore& store, const std::string& folder,
                 std::vector<std::pair<CPropertyDesc, std::string>> columns) {
    qntest::TempDir dir;
    CSettings settings;
    settings.csvPath = dir.file("out.csv");
    CExportedPropsMappings list;
    for (auto& c : columns)
        list.push_back(c);
    settings.SetKindMappings(FolderKind::Mail, list);
    qntest::FakeProgress progress;
    CMessagesEnumAll messages(store.Folder(folder));
    CExporter exporter(&messages, settings, &progress, static_cast<ULONG>(FolderKind::Mail));
    exporter.Proceed();
    return {qntest::ReadFileBytes(settings.csvPath),
            exporter.GetExportedCount(),
            exporter.GetUnreadableCells(),
            exporter.GetUnopenedCount(),
            exporter.GetUnlistedCount(),
            exporter.LostAnything()};
}

TEST(ExportLoss, AbsentValuesAreNoLossUnopenedAndUncountedItemsAre) {
    // The folder counts five items and lists three; the second cannot be opened; the first's
    // recipients and the third's body (too large for GetProps, so read through a stream) cannot
    // be read. The first has no body, and no item a user-defined "Brak": those cells are empty
    // and no loss.
    qntest::ItemStore store(R"({ "folders": [ { "name": "F", "props": { "PR_CONTENT_COUNT": 5 }, "items": [
        { "props": { "PR_SUBJECT": "a" } }, { "props": { "PR_SUBJECT": "b" } },
        { "props": { "PR_SUBJECT": "c", "PR_BODY": ")" +
                            std::string(100, 'x') + R"(" } } ] } ] })");
    QnStoreSetPropSizeLimit(store.Store(), 64);
    store.AddFault({QnFaultPoint::OpenMessage, "F#2", MAPI_E_CORRUPT_DATA});
    store.AddFault({QnFaultPoint::GetRecipientTable, "F#1", MAPI_E_CALL_FAILED});
    store.AddFault({QnFaultPoint::OpenProperty, "F#3", MAPI_E_CORRUPT_DATA});
    Outcome o = ExportOf(store, "F",
                         {{Std(49), "S"},
                          {CPropertyDesc(Props::UserDefined, "Brak"), "B"},
                          {Std(54), "To"},
                          {Std(80), "Body"}});
    EXPECT_EQ(o.csv, "\"S\",\"B\",\"To\",\"Body\"\r\n\"a\",,,\r\n\"c\",,,\r\n");
    ASSERT_EQ(o.cells.size(), 2u);
    EXPECT_EQ(o.cells[0].item, 1);
    EXPECT_EQ(o.cells[0].itemSubject, "a");
    EXPECT_EQ(o.cells[0].column, 2u);
    EXPECT_EQ(o.cells[0].code, MAPI_E_CALL_FAILED);
    EXPECT_EQ(o.cells[1].item, 2); // the second item handed out: the third of the folder
    EXPECT_EQ(o.cells[1].column, 3u);
    EXPECT_EQ(o.cells[1].code, MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(o.unopened, 1u);
    EXPECT_EQ(o.unlisted, 2u);
    EXPECT_TRUE(o.lost);

    qntest::ItemStore whole(qntest::NumberedMailbox(2));
    Outcome w = ExportOf(whole, "Inbox", {{Std(49), "S"}, {Std(79), "C"}});
    EXPECT_EQ(w.written, 2);
    EXPECT_TRUE(w.cells.empty());
    EXPECT_EQ(w.unopened + w.unlisted, 0u);
    EXPECT_FALSE(w.lost);
}

TEST(ExportLoss, DamagedDataFilesTellTheCellAndTheItemsTheyLack) {
    const std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    qntest::TempDir dir;
    auto open = [&](const std::string& file, bool (*damage)(std::string&)) {
        std::string bytes = qntest::ReadFileBytes(data + "/pst/" + file);
        EXPECT_TRUE(damage(bytes));
        const std::string path = dir.file(file);
        qntest::WriteFileBytes(path, bytes);
        IMsgStore* store = nullptr;
        std::string error;
        EXPECT_EQ(QnOpenPstFile(path, &store, &error), S_OK) << error;
        return store;
    };
    {
        // The subject of the second of six contacts: its cell is empty, its line still written.
        qntest::ItemStore store(open("SampleContacts.pst", [](std::string& f) {
            return qntest::pst::BreakRecord(f, 0x200044, 0x0037, 0x001F);
        }));
        Outcome o = ExportOf(store, "Contacts", {{Std(79), "C"}, {Std(49), "S"}});
        EXPECT_EQ(o.written, 6);
        ASSERT_EQ(o.cells.size(), 1u);
        EXPECT_EQ(o.cells[0].item, 2);
        EXPECT_EQ(o.cells[0].column, 1u);
        EXPECT_EQ(o.cells[0].code, MAPI_E_CORRUPT_DATA);
        EXPECT_EQ(o.cells[0].itemSubject, "");
        EXPECT_NE(o.csv.find("\r\n\"IPM.Contact\",\r\n"), std::string::npos) << o.csv;
        EXPECT_EQ(o.unopened + o.unlisted, 0u);
        EXPECT_TRUE(o.lost);
    }
    {
        // A contents table that cannot be read, and one item the file's index puts elsewhere: the
        // folder's own count still holds it.
        qntest::ItemStore store(open("PersonalStorage.pst", [](std::string& f) {
            return qntest::pst::BreakNode(f, 0x808E) && qntest::pst::Reparent(f, 0x2000A4, 0x8062);
        }));
        Outcome o = ExportOf(store, "myInbox", {{Std(49), "S"}});
        EXPECT_EQ(o.written, 5);
        EXPECT_EQ(o.unlisted, 1u);
        EXPECT_TRUE(o.cells.empty());
        EXPECT_TRUE(o.lost);
    }
}

} // namespace
