#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/AvailPropertiesContainer.h"
#include "catalogue/PropTagsContainer.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "mapi/QnException.h"
#include "persist/PropertyDescArchive.h"
#include "persist/QnMemoryArchive.h"
#include "persist/Settings.h"
#include "platform/win/WinNls.h"
#include "src/engine/ItemStoreFixture.h"
#include "support/TestSupport.h"
#include "ui/IQnProgress.h"

namespace {

constexpr ULONG Mail = static_cast<ULONG>(FolderKind::Mail);
constexpr ULONG Tasks = static_cast<ULONG>(FolderKind::Tasks);

std::string Le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
std::string IntItem(std::int32_t v) {
    return Le32(4) + Le32(static_cast<std::uint32_t>(v));
}
std::string StringItem(const std::string& text) {
    return "\x01" + Le32(static_cast<std::uint32_t>(text.size())) + text;
}
std::string DescRecord(std::int32_t id, const std::string& name) {
    return IntItem(1) + IntItem(id) + StringItem(name);
}

CAvailPropertiesContainer ReadSet(ULONG kind, const std::string& bytes) {
    QnMemoryArchive archive;
    archive.Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    archive.Seek(0);
    CAvailPropertiesContainer set(kind);
    set.insert(CPropertyDesc(Props::UserDefined, "typed before"));
    set.Read(archive);
    return set;
}

// The user-defined names of a set, in set order.
std::vector<std::string> UserNames(const CAvailPropertiesContainer& set) {
    std::vector<std::string> names;
    for (const CPropertyDesc& desc : set) {
        if (desc.id == Props::UserDefined) names.push_back(desc.name);
    }
    return names;
}

// Records what a scan reports; asks to stop once `cancelAt` items have been counted.
class FakeProgress : public IQnProgress {
public:
    explicit FakeProgress(int cancelAt = -1) : cancelAt_(cancelAt) {}

    void SetRange(int lower, int upper) override { ranges.emplace_back(lower, upper); }
    void SetPos(int position) override { positions.push_back(position); }
    void SetTitle(std::string title) override { titles.push_back(std::move(title)); }
    void SetText(std::string text) override { texts.push_back(std::move(text)); }
    bool IsCancelled() override {
        ++polls;
        return cancelAt_ >= 0 && static_cast<int>(positions.size()) >= cancelAt_;
    }

    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
    std::vector<std::string> titles;
    std::vector<std::string> texts;
    int polls = 0;

private:
    int cancelAt_;
};

std::string Named(const std::string& set, const std::string& name, const std::string& type = "PT_UNICODE",
                  const std::string& value = "\"v\"") {
    return R"({ "set": ")" + set + R"(", "name": ")" + name + R"(", "type": ")" + type + R"(", "value": )" +
           value + " }";
}

std::string Item(const std::vector<std::string>& named) {
    std::string list;
    for (const std::string& n : named)
        list += (list.empty() ? "" : ", ") + n;
    return R"({ "class": "IPM.Note", "props": { "PR_SUBJECT": "s" }, "named": [ )" + list + " ] }";
}

std::string Mailbox(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& i : items)
        list += (list.empty() ? "" : ", ") + i;
    return R"({ "store": { "name": "Test" }, "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [ )" +
           list + " ] } ] }";
}

// Three items with user-defined fields, and named properties that are none: of other sets, by
// number, or of a type that the export writes no text for (a class identifier).
std::string FieldsMailbox() {
    return Mailbox({
        Item(
            {Named("PS_PUBLIC_STRINGS", "Projekt"),
             Named("PS_PUBLIC_STRINGS", "Keywords", "PT_MV_STRING8", R"(["A"])"),
             R"({ "set": "PSETID_Common", "id": "0x8535", "type": "PT_STRING8", "value": "billing" })",
             R"({ "set": "PS_PUBLIC_STRINGS", "id": "0x8001", "type": "PT_LONG", "value": 1 })",
             Named("PSETID_Task", "TaskOnly"), Named("{00062004-0000-0000-C000-000000000046}", "ContactOnly"),
             Named("PS_PUBLIC_STRINGS", "Klasa", "PT_CLSID", R"("{00062002-0000-0000-C000-000000000046}")")}),
        Item({Named("PS_PUBLIC_STRINGS", "projekt", "PT_LONG", "7"),
              Named("PS_PUBLIC_STRINGS", "  Spaced Name \\t"), Named("PS_PUBLIC_STRINGS", "KEYWORDS"),
              Named("PS_PUBLIC_STRINGS", "Źródło", "PT_BOOLEAN", "true"),
              Named("PS_PUBLIC_STRINGS", "Licznik", "PT_I8", "9007199254740993")}),
        Item({Named("PS_PUBLIC_STRINGS", "Projekt", "PT_SYSTIME", R"("2026-01-02T03:04:05Z")"),
              Named("PS_PUBLIC_STRINGS", "   "),
              Named("PS_PUBLIC_STRINGS", "Tagi", "PT_MV_UNICODE", R"(["a", "b"])")}),
    });
}

std::string ManyItemsMailbox(int count) {
    std::vector<std::string> items;
    for (int k = 1; k <= count; ++k)
        items.push_back(Item({Named("PS_PUBLIC_STRINGS", "F" + std::to_string(k))}));
    return Mailbox(items);
}

} // namespace

// ---- the set ----------------------------------------------------------------------------------

TEST(AvailPropertiesContainer, StartsFromTheStandardFieldsOfItsKind) {
    // Each kind's block of ids (contacts: 91 to 203 without 101, 111 and 140).
    for (auto [kind, fields] :
         {std::pair{FolderKind::Mail, 42u}, std::pair{FolderKind::Tasks, 48u},
          std::pair{FolderKind::Journal, 30u}, std::pair{FolderKind::Contacts, 110u},
          std::pair{FolderKind::Calendar, 48u}, std::pair{FolderKind::StickyNotes, 16u}}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const CAvailPropertiesContainer set(kind);
        EXPECT_EQ(set.GetFolderKind(), static_cast<ULONG>(kind));
        const auto catalogue = Props::CreateTagsContainer(kind);
        ASSERT_EQ(set.size(), fields);
        ASSERT_EQ(catalogue->size(), fields);
        for (const auto& entry : *catalogue)
            EXPECT_TRUE(set.count(CPropertyDesc(entry.first))) << entry.first;
        EXPECT_TRUE(UserNames(set).empty());
    }
    EXPECT_TRUE(CAvailPropertiesContainer(0u).empty());
    EXPECT_TRUE(CAvailPropertiesContainer(64u).empty());

    // Ordered by key text: ids as decimal text, user fields by name.
    CAvailPropertiesContainer tasks(Tasks);
    tasks.insert(CPropertyDesc(Props::UserDefined, "Alfa"));
    std::vector<std::string> keys;
    for (const CPropertyDesc& desc : tasks)
        keys.push_back(desc.SortKey());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
              (std::vector<std::string>{"1", "10", "11", "12", "13"}));
    EXPECT_EQ(keys.back(), "Alfa0");

    // Copies are independent; a reset drops user fields.
    CAvailPropertiesContainer copy = tasks;
    copy.ResetToStandardFields();
    EXPECT_EQ(UserNames(tasks), std::vector<std::string>{"Alfa"});
    EXPECT_TRUE(UserNames(copy).empty());
}

TEST(AvailPropertiesContainer, RecordLayoutAndReadingRules) {
    CAvailPropertiesContainer set(64u);
    set.insert(CPropertyDesc(Props::UserDefined, "b"));
    set.insert(CPropertyDesc(static_cast<Props::_PropTagsTag>(12)));
    QnMemoryArchive archive;
    ASSERT_TRUE(set.Write(archive));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(archive.Data()), archive.Used()),
              IntItem(1) + IntItem(2) + DescRecord(12, "") + DescRecord(0, "b"));

    // Standard fields that the record lacks come back; stored ones already there are ignored;
    // what the set held before is gone.
    const CAvailPropertiesContainer read =
        ReadSet(Mail, IntItem(1) + IntItem(3) + DescRecord(Props::MailSubject, "") +
                          DescRecord(0, "Projekt") + DescRecord(Props::MailSubject, ""));
    EXPECT_EQ(read.size(), CAvailPropertiesContainer(Mail).size() + 1);
    EXPECT_EQ(UserNames(read), std::vector<std::string>{"Projekt"});

    // A count beyond the data: the stored descriptors, then the default one, once.
    const CAvailPropertiesContainer over =
        ReadSet(64u, IntItem(1) + IntItem(0x7FFFFFFF) + DescRecord(0, "x"));
    EXPECT_EQ(over.size(), 2u);
    EXPECT_TRUE(over.count(CPropertyDesc()));
    EXPECT_TRUE(ReadSet(64u, "").empty());
}

// ---- the scan ---------------------------------------------------------------------------------

TEST(AvailPropertiesContainer, ScanFindsUserDefinedFieldsOfPublicStringsOnly) {
    qntest::ItemStore store(FieldsMailbox());
    const QnIMAPIFolder inbox = store.Folder("Inbox");
    ASSERT_FALSE(inbox.IsEmpty());
    CAvailPropertiesContainer set(Mail);
    set.insert(CPropertyDesc(Props::UserDefined, "Typed by hand"));
    FakeProgress progress;
    const long buffers = QnMAPILiveBuffers();
    set.ReloadFromMAPI(inbox, &progress);
    EXPECT_EQ(QnMAPILiveBuffers(), buffers) << "MAPI buffers leaked";

    // Every name exactly as stored: letter case kept (two fields), blanks kept (the export asks
    // for the property by this name), Keywords in any case left out, the Polish name in the
    // code page; 64-bit and multi-valued values too, which the export writes; names of other
    // sets, numeric names and a class identifier's name never.
    // In the order of the set: byte by byte, unsigned (Ź is 0x8F in Windows-1250).
    const std::vector<std::string> expected = {
        "   ", "  Spaced Name \t", "Licznik", "Projekt", "Tagi", "projekt", qntest::Cp1250("Źródło")};
    EXPECT_EQ(UserNames(set), expected);
    EXPECT_EQ(set.size(), CAvailPropertiesContainer(Mail).size() + expected.size());

    EXPECT_EQ(progress.titles, std::vector<std::string>{qntest::Cp1250("Skanowanie folderu...")});
    EXPECT_EQ(progress.ranges, (std::vector<std::pair<int, int>>{{0, 3}}));
    EXPECT_EQ(progress.positions, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
}

// What the scan offers, the export writes: a name with blanks around it finds its property, and
// 64-bit numbers and multi-valued properties have their values, lists joined by ";".
TEST(AvailPropertiesContainer, EveryOfferedFieldIsExportedWithItsValue) {
    qntest::ItemStore store(Mailbox({Item({
        Named("PS_PUBLIC_STRINGS", " Klient ", "PT_UNICODE", R"("ACME")"),
        Named("PS_PUBLIC_STRINGS", "Licznik", "PT_I8", "-9007199254740993"),
        Named("PS_PUBLIC_STRINGS", "Tagi", "PT_MV_UNICODE", R"(["a", "", "c"])"),
        Named("PS_PUBLIC_STRINGS", "Liczby", "PT_MV_LONG", "[1, -2]"),
        Named("PS_PUBLIC_STRINGS", "Bajty", "PT_MV_BINARY", R"([{ "hex": "00ff" }, { "hex": "ab" }])"),
    })}));
    CAvailPropertiesContainer offered(Mail);
    FakeProgress scan;
    offered.ReloadFromMAPI(store.Folder("Inbox"), &scan);
    ASSERT_EQ(UserNames(offered),
              (std::vector<std::string>{" Klient ", "Bajty", "Liczby", "Licznik", "Tagi"}));

    qntest::TempDir dir;
    CSettings settings;
    settings.csvPath = dir.file("out.csv");
    CExportedPropsMappings columns;
    for (const std::string& name : UserNames(offered))
        columns.emplace_back(CPropertyDesc(Props::UserDefined, name), name);
    settings.SetKindMappings(Mail, columns);
    CMessagesEnumAll items(store.Folder("Inbox"));
    FakeProgress run;
    CExporter exporter(&items, settings, &run, Mail);
    exporter.Proceed();
    EXPECT_EQ(qntest::ReadFileBytes(settings.csvPath),
              "\" Klient \",\"Bajty\",\"Liczby\",\"Licznik\",\"Tagi\"\r\n"
              "\"ACME\",\"00FF;AB\",\"1;-2\",\"-9007199254740993\",\"a;;c\"\r\n");
}

// Names that the ANSI code page (Windows-1250) cannot hold stay the store's own from the scan to
// the export: two of them, both "??????" in the code page, are two fields whose values and
// column names a UTF-8 file has whole. No file can hold such a name: the settings file and a
// definition file are written without them, and say which.
TEST(AvailPropertiesContainer, NamesTheCodePageLacksAreKeptFromTheScanToTheExport) {
    ASSERT_EQ(GetACP(), 1250u);
    qntest::ItemStore store(Mailbox({Item({
        Named("PS_PUBLIC_STRINGS", "Проект", "PT_UNICODE", R"("Альфа")"),
        Named("PS_PUBLIC_STRINGS", "Задача", "PT_UNICODE", R"("Бета")"),
        Named("PS_PUBLIC_STRINGS", "Klient", "PT_UNICODE", R"("ACME")"),
    })}));
    CAvailPropertiesContainer offered(Mail);
    FakeProgress scan;
    offered.ReloadFromMAPI(store.Folder("Inbox"), &scan);
    ASSERT_EQ(UserNames(offered), (std::vector<std::string>{"??????", "??????", "Klient"}));

    qntest::TempDir dir;
    CSettings settings;
    settings.csvPath = dir.file("out.csv");
    CExportedPropsMappings columns;
    for (const CPropertyDesc& field : offered)
        if (field.IsUserDefined()) columns.emplace_back(field, field.name);
    settings.SetKindMappings(Mail, columns);
    settings.SetKindFields(Mail, offered);
    CMessagesEnumAll items(store.Folder("Inbox"));
    FakeProgress run;
    CExporter exporter(&items, settings, &run, Mail);
    exporter.SetFileEncoding(CP_UTF8);
    exporter.Proceed();
    const std::string csv = qntest::ReadFileBytes(settings.csvPath);
    // The set orders the two by the store's names: "Задача" before "Проект".
    EXPECT_EQ(csv, "\"Задача\",\"Проект\",\"Klient\"\r\n\"Бета\",\"Альфа\",\"ACME\"\r\n");

    // Written without them: the same bytes as the state that never had them.
    EXPECT_EQ(settings.UnstorableFieldNames(),
              (std::vector<QnWideString>{QnUtf8ToWide("Задача"), QnUtf8ToWide("Проект")}));
    CSettings without;
    without.csvPath = settings.csvPath;
    CExportedPropsMappings klient;
    klient.emplace_back(CPropertyDesc(Props::UserDefined, "Klient"), "Klient");
    without.SetKindMappings(Mail, klient);
    CAvailPropertiesContainer fields(offered);
    for (auto it = fields.begin(); it != fields.end();)
        it = it->NameFitsCodePage() ? std::next(it) : fields.erase(it);
    without.SetKindFields(Mail, fields);
    QnMemoryArchive written, expected;
    ASSERT_TRUE(settings.Write(written));
    ASSERT_TRUE(without.Write(expected));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.Data()), written.Used()),
              std::string(reinterpret_cast<const char*>(expected.Data()), expected.Used()));
    const std::string definition = dir.file("def.dat"), plain = dir.file("plain.dat");
    ASSERT_TRUE(CSettings::WriteDefinitionFile(definition, Mail, columns));
    ASSERT_TRUE(CSettings::WriteDefinitionFile(plain, Mail, klient));
    EXPECT_EQ(qntest::ReadFileBytes(definition), qntest::ReadFileBytes(plain));
    EXPECT_EQ(CSettings::UnstorableFieldNames(columns).size(), 2u);
}

TEST(AvailPropertiesContainer, CancelKeepsWhatTheExaminedItemsHold) {
    qntest::ItemStore store(ManyItemsMailbox(450));
    const QnIMAPIFolder inbox = store.Folder("Inbox");

    FakeProgress stopping(10);
    CAvailPropertiesContainer set(Mail);
    set.ReloadFromMAPI(inbox, &stopping);
    EXPECT_EQ(UserNames(set).size(), 10u);
    EXPECT_TRUE(set.count(CPropertyDesc(Props::UserDefined, "F10")));
    EXPECT_FALSE(set.count(CPropertyDesc(Props::UserDefined, "F11")));
    ASSERT_FALSE(stopping.texts.empty());
    EXPECT_EQ(stopping.texts.back(), "10/450");
    EXPECT_EQ(stopping.polls, 10);

    // Without a cancel the walk crosses its batches of 200 rows and sees every item.
    FakeProgress patient;
    set.ReloadFromMAPI(inbox, &patient);
    EXPECT_EQ(UserNames(set).size(), 450u);
    EXPECT_EQ(patient.texts.back(), "450/450");
}

TEST(AvailPropertiesContainer, ItemsThatFailArePassedOverQuietly) {
    qntest::ItemStore store(FieldsMailbox());
    const QnIMAPIFolder inbox = store.Folder("Inbox");
    struct Case {
        const char* what;
        QnFault fault;
        std::vector<std::string> texts;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        // Not opened: not counted.
        {"open", {QnFaultPoint::OpenMessage, "Inbox#2"}, {"1/3", "2/3"}, {"Projekt", "   ", "Tagi"}},
        // Opened but its names unreadable: counted, no names.
        {"names",
         {QnFaultPoint::GetNamesFromIDs, "Inbox#1"},
         {"1/3", "2/3", "3/3"},
         {"Projekt", "  Spaced Name \t", qntest::Cp1250("Źródło"), "projekt", "Licznik", "   ", "Tagi"}},
        {"tags", {QnFaultPoint::GetPropList, "Inbox#2"}, {"1/3", "2/3", "3/3"}, {"Projekt", "   ", "Tagi"}},
        // The count cannot be read: the range is 0 to 0 and the texts count against 0.
        {"count",
         {QnFaultPoint::GetProps, "Inbox"},
         {"1/0", "2/0", "3/0"},
         {"Projekt", "  Spaced Name \t", qntest::Cp1250("Źródło"), "projekt", "Licznik", "   ", "Tagi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QnStoreClearFaults(store.Store());
        store.AddFault(c.fault);
        FakeProgress progress;
        CAvailPropertiesContainer set(Mail);
        const long buffers = QnMAPILiveBuffers();
        set.ReloadFromMAPI(inbox, &progress);
        EXPECT_EQ(QnMAPILiveBuffers(), buffers) << "MAPI buffers leaked";
        EXPECT_EQ(progress.texts, c.texts);
        std::vector<std::string> names = UserNames(set);
        std::vector<std::string> expected = c.names;
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    QnStoreClearFaults(store.Store());
}

TEST(AvailPropertiesContainer, FailedWalkLeavesTheStandardFieldsAndRaises) {
    qntest::ItemStore store(FieldsMailbox());
    const QnIMAPIFolder inbox = store.Folder("Inbox");

    struct Case {
        QnFaultPoint point;
        const char* file;
        const char* function;
        const char* message;
    };
    const Case cases[] = {
        {QnFaultPoint::GetContentsTable, "AvailPropertiesContainer",
         "CAvailPropertiesContainer::ReloadFromMAPI", "Failed to obtain contents table from folder."},
        {QnFaultPoint::QueryRows, "MAPITableWalker", "CMAPITableWalker::Proceed",
         "Table walker failed to query rows the table."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QnStoreClearFaults(store.Store());
        store.AddFault({c.point, "", MAPI_E_NO_ACCESS});
        CAvailPropertiesContainer set(Mail);
        set.insert(CPropertyDesc(Props::UserDefined, "Typed by hand"));
        FakeProgress progress;
        try {
            set.ReloadFromMAPI(inbox, &progress);
            ADD_FAILURE() << "no error";
        } catch (const Error::QnExceptionMAPI& error) {
            EXPECT_EQ(error.GetCode(), MAPI_E_NO_ACCESS);
            EXPECT_EQ(error.GetFileName(), c.file);
            EXPECT_EQ(error.GetFunctionName(), c.function);
            EXPECT_EQ(error.GetText(), c.message);
        }
        EXPECT_EQ(set.size(), CAvailPropertiesContainer(Mail).size());
    }
    QnStoreClearFaults(store.Store());

    CAvailPropertiesContainer set(Mail);
    FakeProgress progress;
    EXPECT_THROW(set.ReloadFromMAPI(QnIMAPIFolder(), &progress), Error::QnExceptionMAPI);
}
