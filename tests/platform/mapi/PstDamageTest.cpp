// The Outlook data file provider over copies of the shared sample files damaged to order: lists
// of items and folders that libpff cannot read are taken from the file's node index and the
// folder says so; a value that cannot be read costs its own cell, told apart from one that is
// not there.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/win/WinNls.h"
#include "support/PstDamage.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string DataFile(const std::string& relative) {
    const std::string dir = qntest::SharedDataDir();
    if (dir.empty() || !fs::exists(fs::path(dir) / relative)) return "";
    return (fs::path(dir) / relative).string();
}

#define REQUIRE_FILE(relative)                                                                               \
    if (DataFile(relative).empty())                                                                          \
    GTEST_SKIP() << "the shared data file ../shared/data/" << relative << " is absent"

// Node ids in PersonalStorage.pst (as pffinfo shows them): the folder "myInbox", its contents
// table, one of its six items, "Deleted Items", the root folder's hierarchy table and "Top of
// Personal Folders".
constexpr std::uint32_t kMyInbox = 0x8082, kMyInboxContents = 0x808E, kAnItem = 0x2000A4;
constexpr std::uint32_t kDeletedItems = 0x8062, kRootHierarchy = 0x12D, kTopOfPersonalFolders = 0x8022;
// In SampleContacts.pst: the second of the six contacts in "Contacts".
constexpr std::uint32_t kSecondContact = 0x200044;

template <class T> struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p) p->Release();
    }
    T** operator&() {
        if (p) p->Release();
        p = nullptr;
        return &p;
    }
    T* operator->() const { return p; }
    T* get() const { return p; }
};

// One value as text: strings in UTF-8, longs in decimal, errors as "error 0x...".
std::string Text(const SPropValue& v) {
    char code[32];
    switch (PROP_TYPE(v.ulPropTag)) {
    case PT_UNICODE:
        return QnWideToUtf8(std::u16string_view(v.Value.lpszW));
    case PT_STRING8:
        return QnAnsiToUtf8(v.Value.lpszA);
    case PT_LONG:
        return std::to_string(v.Value.l);
    case PT_ERROR:
        std::snprintf(code, sizeof code, "error 0x%08X", static_cast<unsigned>(v.Value.err));
        return code;
    default:
        return "type " + std::to_string(PROP_TYPE(v.ulPropTag));
    }
}

std::string OneProp(IMAPIProp* object, ULONG tag) {
    LPSPropValue v = nullptr;
    HRESULT hr = HrGetOneProp(object, tag, &v);
    std::string out = v ? Text(*v) : "failed " + std::to_string(hr);
    MAPIFreeBuffer(v);
    return out;
}

// The tags in their Unicode type.
constexpr ULONG Wide(ULONG tag) {
    return PROP_TAG(PT_UNICODE, PROP_ID(tag));
}
constexpr ULONG PR_SUBJECT_W = Wide(PR_SUBJECT), PR_DISPLAY_NAME_W = Wide(PR_DISPLAY_NAME),
                PR_MESSAGE_CLASS_W = Wide(PR_MESSAGE_CLASS);

const std::string kNotFound = "error 0x8004010F";
const std::string kCorrupt = "error 0x8004011B";

std::vector<std::vector<std::string>> Rows(IMAPITable* table, std::vector<ULONG> columns) {
    std::vector<BYTE> storage(CbNewSPropTagArray(static_cast<ULONG>(columns.size())));
    auto* tags = reinterpret_cast<LPSPropTagArray>(storage.data());
    tags->cValues = static_cast<ULONG>(columns.size());
    std::copy(columns.begin(), columns.end(), tags->aulPropTag);
    LPSRowSet rows = nullptr;
    std::vector<std::vector<std::string>> out;
    EXPECT_EQ(HrQueryAllRows(table, tags, nullptr, nullptr, 0, &rows), S_OK);
    for (ULONG r = 0; rows && r < rows->cRows; ++r) {
        out.emplace_back();
        for (ULONG c = 0; c < rows->aRow[r].cValues; ++c) {
            const SPropValue& v = rows->aRow[r].lpProps[c];
            out.back().push_back(PROP_TYPE(v.ulPropTag) == PT_BINARY
                                     ? std::string(reinterpret_cast<char*>(v.Value.bin.lpb), v.Value.bin.cb)
                                     : Text(v));
        }
    }
    FreeProws(rows);
    return out;
}

// An open store and the folders below its top, by name.
class Store {
public:
    explicit Store(const std::string& path) { hr = QnOpenPstFile(path, &store, &error); }
    ~Store() {
        for (IUnknown* u : keep_)
            u->Release();
        if (store) store->Release();
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    template <class T> T* Open(const std::string& id) {
        IUnknown* unknown = nullptr;
        ULONG type = 0;
        if (FAILED(store->OpenEntry(static_cast<ULONG>(id.size()), (LPENTRYID)id.data(), nullptr, 0, &type,
                                    &unknown)))
            return nullptr;
        keep_.push_back(unknown);
        return static_cast<T*>(static_cast<IUnknown*>(unknown));
    }

    // The folder named `name` right below the top Outlook shows; null when there is none.
    IMAPIFolder* Folder(const std::string& name) {
        LPSPropValue top = nullptr;
        if (FAILED(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &top))) return nullptr;
        IMAPIFolder* folder =
            Open<IMAPIFolder>(std::string(reinterpret_cast<char*>(top->Value.bin.lpb), top->Value.bin.cb));
        MAPIFreeBuffer(top);
        Ref<IMAPITable> table;
        if (!folder || FAILED(folder->GetHierarchyTable(0, &table))) return nullptr;
        for (auto& row : Rows(table.get(), {PR_ENTRYID, PR_DISPLAY_NAME_W}))
            if (row[1] == name) return Open<IMAPIFolder>(row[0]);
        return nullptr;
    }

    // The entry identifiers and subjects of a folder's items, in table order.
    std::vector<std::vector<std::string>> Items(IMAPIFolder* folder) {
        Ref<IMAPITable> table;
        EXPECT_EQ(folder->GetContentsTable(0, &table), S_OK);
        if (!table.get()) return {};
        return Rows(table.get(), {PR_ENTRYID, PR_SUBJECT_W});
    }

    IMsgStore* store = nullptr;
    HRESULT hr = E_FAIL;
    std::string error;

private:
    std::vector<IUnknown*> keep_;
};

std::multiset<std::string> Subjects(const std::vector<std::vector<std::string>>& rows) {
    std::multiset<std::string> out;
    for (auto& row : rows)
        out.insert(row[1]);
    return out;
}

TEST(PstDamage, ListsLibpffCannotReadComeFromTheFileIndexAndTheFolderSaysSo) {
    REQUIRE_FILE("pst/PersonalStorage.pst");
    const std::string original = qntest::ReadFileBytes(DataFile("pst/PersonalStorage.pst"));
    std::multiset<std::string> subjects;
    {
        Store whole(DataFile("pst/PersonalStorage.pst"));
        ASSERT_EQ(whole.hr, S_OK) << whole.error;
        IMAPIFolder* inbox = whole.Folder("myInbox");
        ASSERT_NE(inbox, nullptr);
        subjects = Subjects(whole.Items(inbox));
        ASSERT_EQ(subjects.size(), 6u);
        // A file read whole says nothing of damage.
        EXPECT_EQ(OneProp(inbox, PR_QN_DAMAGE), kNotFound);
        EXPECT_EQ(OneProp(whole.store, PR_QN_DAMAGE), kNotFound);
    }
    struct Case {
        const char* what;
        bool (*damage)(std::string&);
        size_t listed;
        const char* folderNote; // in myInbox's PR_QN_DAMAGE, "" for none
        const char* storeNote;  // in the store's, "" for none
    };
    const Case cases[] = {
        {"one bit of the contents table",
         [](std::string& f) { return qntest::pst::BreakNode(f, kMyInboxContents); }, 6,
         "\"Top of Personal Folders/myInbox\": the list of its items cannot be read", ""},
        {"the contents table, and an item moved to another folder in the index",
         [](std::string& f) {
             return qntest::pst::BreakNode(f, kMyInboxContents) &&
                    qntest::pst::Reparent(f, kAnItem, kDeletedItems);
         },
         5, "it holds 6 items by its own count, 5 could be listed", ""},
        {"the root folder's hierarchy table",
         [](std::string& f) { return qntest::pst::BreakNode(f, kRootHierarchy); }, 6, "",
         "folder \"(root)\": the list of its folders cannot be read"},
        {"the properties of the folder Outlook shows as the top",
         [](std::string& f) { return qntest::pst::BreakNode(f, kTopOfPersonalFolders); }, 6, "",
         "folder \"(unnamed 0x8022)\": its properties cannot be read"},
    };
    qntest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string copy = original;
        ASSERT_TRUE(c.damage(copy));
        const std::string path = dir.file("damaged.pst");
        qntest::WriteFileBytes(path, copy);
        Store store(path);
        ASSERT_EQ(store.hr, S_OK) << store.error;
        IMAPIFolder* inbox = store.Folder("myInbox");
        ASSERT_NE(inbox, nullptr);
        auto items = store.Items(inbox);
        ASSERT_EQ(items.size(), c.listed);
        // Every item listed opens with its own values.
        std::multiset<std::string> got;
        for (auto& row : items) {
            IMessage* item = store.Open<IMessage>(row[0]);
            ASSERT_NE(item, nullptr);
            got.insert(OneProp(item, PR_SUBJECT_W));
        }
        EXPECT_TRUE(std::includes(subjects.begin(), subjects.end(), got.begin(), got.end()));
        EXPECT_EQ(got.size(), c.listed);
        // The folder keeps its own count, whatever could be listed.
        EXPECT_EQ(OneProp(inbox, PR_CONTENT_COUNT), "6");
        const std::string folderNote = OneProp(inbox, PR_QN_DAMAGE);
        const std::string storeNote = OneProp(store.store, PR_QN_DAMAGE);
        for (auto [note, want] : {std::pair{folderNote, c.folderNote}, std::pair{storeNote, c.storeNote}}) {
            if (!*want) {
                EXPECT_EQ(note, kNotFound);
                continue;
            }
            EXPECT_EQ(note.rfind(path + ": ", 0), 0u) << note; // names the file first
            EXPECT_NE(note.find(want), std::string::npos) << note;
        }
    }
}

TEST(PstDamage, AValueThatCannotBeReadCostsItsOwnCellOnly) {
    REQUIRE_FILE("pst/SampleContacts.pst");
    const std::string original = qntest::ReadFileBytes(DataFile("pst/SampleContacts.pst"));
    std::string copy = original;
    ASSERT_TRUE(qntest::pst::BreakRecord(copy, kSecondContact, PROP_ID(PR_SUBJECT), PT_UNICODE));
    qntest::TempDir dir;
    const std::string path = dir.file("damaged.pst");
    qntest::WriteFileBytes(path, copy);

    Store whole(DataFile("pst/SampleContacts.pst"));
    Store damaged(path);
    ASSERT_EQ(damaged.hr, S_OK) << damaged.error;
    IMAPIFolder* wholeFolder = whole.Folder("Contacts");
    IMAPIFolder* folder = damaged.Folder("Contacts");
    ASSERT_TRUE(wholeFolder && folder);
    auto wholeItems = whole.Items(wholeFolder);
    auto items = damaged.Items(folder);
    // All six items are listed; the table's cell of the bad value is its error.
    ASSERT_EQ(items.size(), 6u);
    ASSERT_EQ(wholeItems.size(), 6u);
    EXPECT_EQ(items[1][1], kCorrupt);
    EXPECT_EQ(OneProp(folder, PR_QN_DAMAGE), kNotFound); // the list itself is whole

    const ULONG absent = PROP_TAG(PT_UNICODE, 0x3A4D); // PR_GENDER's id as text: no contact has it
    const std::vector<ULONG> tags = {PR_SUBJECT_W,      PR_SUBJECT,       PR_MESSAGE_CLASS_W,
                                     PR_DISPLAY_NAME_W, PR_CREATION_TIME, absent};
    auto read = [&](Store& store, const std::string& id, HRESULT& hr) {
        IMessage* item = store.Open<IMessage>(id);
        EXPECT_NE(item, nullptr);
        std::vector<std::string> out;
        if (!item) return out;
        std::vector<BYTE> storage(CbNewSPropTagArray(static_cast<ULONG>(tags.size())));
        auto* array = reinterpret_cast<LPSPropTagArray>(storage.data());
        array->cValues = static_cast<ULONG>(tags.size());
        std::copy(tags.begin(), tags.end(), array->aulPropTag);
        ULONG count = 0;
        LPSPropValue values = nullptr;
        hr = item->GetProps(array, 0, &count, &values);
        for (ULONG k = 0; k < count; ++k)
            out.push_back(PROP_TYPE(values[k].ulPropTag) == PT_SYSTIME ? "time" : Text(values[k]));
        MAPIFreeBuffer(values);
        return out;
    };
    HRESULT wholeHr = S_OK, hr = S_OK;
    const auto before = read(whole, wholeItems[1][0], wholeHr);
    const auto after = read(damaged, items[1][0], hr);
    ASSERT_EQ(after.size(), tags.size());
    EXPECT_EQ(hr, MAPI_W_ERRORS_RETURNED);
    // The bad value is MAPI_E_CORRUPT_DATA in whichever type it is asked for; a value the item
    // does not have stays MAPI_E_NOT_FOUND; every other value is the one the whole file holds.
    EXPECT_EQ(after[0], kCorrupt);
    EXPECT_EQ(after[1], kCorrupt);
    EXPECT_NE(before[0], kCorrupt);
    EXPECT_EQ(after[5], kNotFound);
    for (size_t k = 2; k < 5; ++k)
        EXPECT_EQ(after[k], before[k]) << k;
    // The other items are untouched.
    for (size_t k : {0u, 2u, 5u})
        EXPECT_EQ(items[k][1], wholeItems[k][1]);
}

TEST(PstDamage, AnItemLibpffRefusesKeepsItsRecipientsAndAttachments) {
    // The first item of each folder gets a record libpff cannot read (its subject): libpff then
    // gives up the item, its recipients and its attachments; the tables are still read.
    struct Case {
        const char* file;
        const char* folder;
        size_t recipients, attachments;
    };
    for (const Case& c :
         {Case{"pst/sample.pst", "myInbox", 4, 0}, Case{"pst-hard/Test_part1.pst", "Sent Items", 1, 3}}) {
        SCOPED_TRACE(c.file);
        if (DataFile(c.file).empty())
            GTEST_SKIP() << "the shared data file ../shared/data/" << c.file << " is absent";
        std::string copy = qntest::ReadFileBytes(DataFile(c.file));
        ASSERT_TRUE(qntest::pst::BreakRecord(copy, 0x200024, PROP_ID(PR_SUBJECT), PT_UNICODE));
        qntest::TempDir dir;
        const std::string path = dir.file("damaged.pst");
        qntest::WriteFileBytes(path, copy);
        Store whole(DataFile(c.file)), damaged(path);
        ASSERT_EQ(damaged.hr, S_OK) << damaged.error;
        // The item of node 0x200024: its entry identifier ends in the node id.
        auto first = [](Store& store, const char* folder) -> IMessage* {
            IMAPIFolder* f = store.Folder(folder);
            for (auto& row : f ? store.Items(f) : std::vector<std::vector<std::string>>{})
                if (row[0].size() > 4 &&
                    row[0].compare(row[0].size() - 4, 4, std::string("\x24\x00\x20\x00", 4)) == 0)
                    return store.Open<IMessage>(row[0]);
            return nullptr;
        };
        IMessage* before = first(whole, c.folder);
        IMessage* after = first(damaged, c.folder);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(OneProp(after, PR_SUBJECT_W), kCorrupt);
        auto rows = [](IMessage* item, bool attachments) {
            Ref<IMAPITable> table;
            EXPECT_EQ(attachments ? item->GetAttachmentTable(0, &table) : item->GetRecipientTable(0, &table),
                      S_OK);
            if (!table.get()) return std::vector<std::vector<std::string>>{};
            return attachments ? Rows(table.get(), {PR_ATTACH_METHOD, PR_ATTACH_SIZE,
                                                    Wide(PR_ATTACH_FILENAME), Wide(PR_DISPLAY_NAME)})
                               : Rows(table.get(), {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME_W,
                                                    Wide(PR_EMAIL_ADDRESS), Wide(PR_ADDRTYPE)});
        };
        for (bool attachments : {false, true}) {
            const auto want = rows(before, attachments);
            EXPECT_EQ(want.size(), attachments ? c.attachments : c.recipients);
            EXPECT_EQ(rows(after, attachments), want) << (attachments ? "attachments" : "recipients");
        }
    }
}

TEST(PstDamage, ItemsWithARecordLibpffRefusesAreReadWhole) {
    // 12 of the 21 contacts of this file hold a record of type 0x0000, over which libpff gives up
    // the whole item.
    REQUIRE_FILE("pst-hard/Test_part1.pst");
    Store store(DataFile("pst-hard/Test_part1.pst"));
    ASSERT_EQ(store.hr, S_OK) << store.error;
    IMAPIFolder* contacts = store.Folder("Contacts");
    ASSERT_NE(contacts, nullptr);
    auto items = store.Items(contacts);
    ASSERT_EQ(items.size(), 21u);
    EXPECT_EQ(OneProp(contacts, PR_CONTENT_COUNT), "21");
    EXPECT_EQ(OneProp(contacts, PR_QN_DAMAGE), kNotFound);
    std::set<std::string> ids;
    for (auto& row : items) {
        ids.insert(row[0]);
        IMessage* item = store.Open<IMessage>(row[0]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(OneProp(item, PR_MESSAGE_CLASS_W), "IPM.Contact");
        const std::string name = OneProp(item, PR_DISPLAY_NAME_W);
        EXPECT_FALSE(name.empty() || name.rfind("error", 0) == 0) << name;
    }
    EXPECT_EQ(ids.size(), 21u);
}

} // namespace
