// The Outlook data file provider over the sample files in the shared data folder: folders,
// items, recipients, attachments and named properties as the files hold them (values taken from
// pffexport's dump of each file), entry identifiers through a session, and damaged copies.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The sample file `name`, or "" when the shared data folder is absent.
std::string Sample(const std::string& name) {
    std::string dir = qntest::SharedDataDir();
    if (dir.empty() || !fs::is_directory(fs::path(dir) / "pst")) return "";
    return (fs::path(dir) / "pst" / name).string();
}

#define REQUIRE_SAMPLES()                                                                                    \
    if (Sample("dist-list.pst").empty())                                                                     \
    GTEST_SKIP() << "the shared data folder with Outlook data files (../shared/data/pst) is absent"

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
    explicit operator bool() const { return p != nullptr; }
};

std::vector<BYTE> TagStorage(const std::vector<ULONG>& tags) {
    std::vector<BYTE> storage(CbNewSPropTagArray(static_cast<ULONG>(tags.size())));
    auto* a = reinterpret_cast<SPropTagArray*>(storage.data());
    a->cValues = static_cast<ULONG>(tags.size());
    for (size_t k = 0; k < tags.size(); ++k)
        a->aulPropTag[k] = tags[k];
    return storage;
}

std::string Bin(const SPropValue& v) {
    if (PROP_TYPE(v.ulPropTag) != PT_BINARY) return "";
    return std::string(reinterpret_cast<const char*>(v.Value.bin.lpb), v.Value.bin.cb);
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::uint64_t FileTimeOf(const SPropValue& v) {
    return (static_cast<std::uint64_t>(v.Value.ft.dwHighDateTime) << 32) | v.Value.ft.dwLowDateTime;
}

// One property as text: strings as they come (8-bit), numbers in decimal, times and binaries in
// hexadecimal, missing ones as "(missing)".
std::string Text(const SPropValue& v) {
    switch (PROP_TYPE(v.ulPropTag)) {
    case PT_STRING8:
        return v.Value.lpszA;
    case PT_LONG:
        return std::to_string(v.Value.l);
    case PT_I2:
        return std::to_string(v.Value.i);
    case PT_BOOLEAN:
        return v.Value.b ? "true" : "false";
    case PT_SYSTIME: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "FT %016llX", static_cast<unsigned long long>(FileTimeOf(v)));
        return buf;
    }
    case PT_BINARY:
        return "BIN " + std::to_string(v.Value.bin.cb);
    case PT_ERROR:
        return v.Value.err == MAPI_E_NOT_FOUND ? "(missing)" : "(error " + std::to_string(v.Value.err) + ")";
    case PT_MV_BINARY:
        return "MVBIN " + std::to_string(v.Value.MVbin.cValues);
    case PT_MV_LONG: {
        std::string out = "MVLONG";
        for (ULONG k = 0; k < v.Value.MVl.cValues; ++k)
            out += (k ? "," : " ") + std::to_string(v.Value.MVl.lpl[k]);
        return out;
    }
    default:
        return "(type " + std::to_string(PROP_TYPE(v.ulPropTag)) + ")";
    }
}

std::string OneProp(IMAPIProp* prop, ULONG tag) {
    LPSPropValue v = nullptr;
    HRESULT hr = HrGetOneProp(prop, tag, &v);
    std::string out = v ? Text(*v) : "(failed " + std::to_string(hr) + ")";
    MAPIFreeBuffer(v);
    return out;
}

std::string BinaryProp(IMAPIProp* prop, ULONG tag) {
    LPSPropValue v = nullptr;
    HrGetOneProp(prop, tag, &v);
    std::string out = v ? Bin(*v) : "";
    MAPIFreeBuffer(v);
    return out;
}

// Rows of a table as text, one string per row: the columns joined by "|".
std::vector<std::string> Rows(IMAPITable* table, const std::vector<ULONG>& columns) {
    auto storage = TagStorage(columns);
    LPSRowSet rows = nullptr;
    std::vector<std::string> out;
    EXPECT_EQ(
        HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(storage.data()), nullptr, nullptr, 0, &rows),
        S_OK);
    for (ULONG r = 0; rows && r < rows->cRows; ++r) {
        std::string line;
        for (ULONG c = 0; c < rows->aRow[r].cValues; ++c)
            line += (c ? "|" : "") + Text(rows->aRow[r].lpProps[c]);
        out.push_back(line);
    }
    FreeProws(rows);
    return out;
}

std::vector<std::string> EntryIds(IMAPITable* table) {
    auto storage = TagStorage({PR_ENTRYID});
    LPSRowSet rows = nullptr;
    std::vector<std::string> out;
    if (HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(storage.data()), nullptr, nullptr, 0,
                       &rows) == S_OK)
        for (ULONG r = 0; r < rows->cRows; ++r)
            out.push_back(Bin(rows->aRow[r].lpProps[0]));
    FreeProws(rows);
    return out;
}

struct Listed {
    std::string path;
    std::string entryId;
    std::vector<std::string> items; // entry identifiers, in table order
};

class PstStore : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = QnMAPILiveBuffers(); }
    void TearDown() override {
        for (auto* u : keep_)
            u->Release();
        keep_.clear();
        EXPECT_EQ(QnMAPILiveBuffers(), baseline_) << "MAPI buffers leaked";
    }

    IMsgStore* Open(const std::string& name) {
        IMsgStore* store = nullptr;
        std::string error;
        HRESULT hr = QnOpenPstFile(Sample(name), &store, &error);
        EXPECT_EQ(hr, S_OK) << error;
        if (store) keep_.push_back(store);
        return store;
    }

    template <class T> T* Keep(T* object) {
        if (object) keep_.push_back(object);
        return object;
    }

    IMAPIFolder* OpenFolder(IMAPIContainer* from, const std::string& eid) {
        IUnknown* unk = nullptr;
        ULONG type = 0;
        if (FAILED(from->OpenEntry(static_cast<ULONG>(eid.size()), (LPENTRYID)eid.data(), &IID_IMAPIFolder,
                                   MAPI_BEST_ACCESS, &type, &unk)))
            return nullptr;
        EXPECT_EQ(type, MAPI_FOLDER);
        return Keep(static_cast<IMAPIFolder*>(static_cast<IUnknown*>(unk)));
    }

    IMAPIFolder* OpenFolder(IMsgStore* store, const std::string& eid) {
        IUnknown* unk = nullptr;
        ULONG type = 0;
        if (FAILED(store->OpenEntry(static_cast<ULONG>(eid.size()), (LPENTRYID)eid.data(), &IID_IMAPIFolder,
                                    MAPI_BEST_ACCESS, &type, &unk)))
            return nullptr;
        EXPECT_EQ(type, MAPI_FOLDER);
        return Keep(static_cast<IMAPIFolder*>(static_cast<IUnknown*>(unk)));
    }

    IMessage* OpenItem(IMAPIFolder* folder, const std::string& eid) {
        IUnknown* unk = nullptr;
        ULONG type = 0;
        HRESULT hr = folder->OpenEntry(static_cast<ULONG>(eid.size()), (LPENTRYID)eid.data(), &IID_IMessage,
                                       MAPI_BEST_ACCESS, &type, &unk);
        EXPECT_EQ(hr, S_OK);
        if (FAILED(hr)) return nullptr;
        EXPECT_EQ(type, MAPI_MESSAGE);
        return Keep(static_cast<IMessage*>(static_cast<IUnknown*>(unk)));
    }

    // Every folder from the file's root (the entry of no identifier), depth first in table order.
    std::vector<Listed> List(IMsgStore* store) {
        std::vector<Listed> out;
        IMAPIFolder* top = OpenFolder(store, std::string());
        EXPECT_NE(top, nullptr);
        if (top) ListUnder(top, "", out);
        return out;
    }

    void ListUnder(IMAPIFolder* folder, const std::string& path, std::vector<Listed>& out) {
        Ref<IMAPITable> table;
        ASSERT_EQ(folder->GetHierarchyTable(0, &table), S_OK);
        auto names = Rows(table.get(), {PR_DISPLAY_NAME});
        auto ids = EntryIds(table.get());
        ASSERT_EQ(names.size(), ids.size());
        for (size_t k = 0; k < ids.size(); ++k) {
            IMAPIFolder* child = OpenFolder(folder, ids[k]);
            ASSERT_NE(child, nullptr) << names[k];
            Listed l{path.empty() ? names[k] : path + "/" + names[k], ids[k], {}};
            Ref<IMAPITable> contents;
            ASSERT_EQ(child->GetContentsTable(0, &contents), S_OK);
            l.items = EntryIds(contents.get());
            out.push_back(l);
            ListUnder(child, l.path, out);
        }
    }

    // The items of the folder at `path`, opened.
    std::vector<IMessage*> Items(IMsgStore* store, const std::string& path) {
        std::vector<IMessage*> out;
        for (auto& l : List(store))
            if (l.path == path) {
                IMAPIFolder* folder = OpenFolder(store, l.entryId);
                for (auto& id : l.items)
                    out.push_back(OpenItem(folder, id));
            }
        return out;
    }

    std::vector<IUnknown*> keep_;
    long baseline_ = 0;
};

// The id the store gives a named property, 0 when it has none.
ULONG NamedId(IMAPIProp* object, GUID set, LONG id, ULONG flags = 0) {
    MAPINAMEID name{&set, MNID_ID, {}};
    name.Kind.lID = id;
    LPMAPINAMEID list[1] = {&name};
    LPSPropTagArray tags = nullptr;
    HRESULT hr = object->GetIDsFromNames(1, list, flags, &tags);
    ULONG out = hr == S_OK ? PROP_ID(tags->aulPropTag[0]) : 0;
    MAPIFreeBuffer(tags);
    return out;
}

ULONG NamedId(IMAPIProp* object, GUID set, std::u16string text, ULONG flags = 0) {
    MAPINAMEID name{&set, MNID_STRING, {}};
    name.Kind.lpwstrName = text.data();
    LPMAPINAMEID list[1] = {&name};
    LPSPropTagArray tags = nullptr;
    HRESULT hr = object->GetIDsFromNames(1, list, flags, &tags);
    ULONG out = hr == S_OK ? PROP_ID(tags->aulPropTag[0]) : 0;
    MAPIFreeBuffer(tags);
    return out;
}

struct Tree {
    const char* file;
    const char* storeName;
    const char* recordKey;
    std::vector<std::pair<std::string, size_t>> folders; // path and item count, in table order
};

TEST_F(PstStore, EachSampleListsItsFoldersAndItemsFromTheRootFolder) {
    REQUIRE_SAMPLES();
    // The three small files share one layout around their one folder with items.
    auto small = [](const std::string& folder, size_t items) {
        return std::vector<std::pair<std::string, size_t>>{{"SPAM Search Folder 2", 0},
                                                           {"Top of Personal Folders", 0},
                                                           {"Top of Personal Folders/Deleted Items", 0},
                                                           {"Top of Personal Folders/" + folder, items},
                                                           {"Search Root", 0}};
    };
    const Tree trees[] = {
        {"dist-list.pst",
         "Personal Folders",
         "A41D63DBC53B8E4AB8071E15E55750CE",
         {{"SPAM Search Folder 2", 0},
          {"Top of Personal Folders", 0},
          {"Top of Personal Folders/Deleted Items", 0},
          {"Top of Personal Folders/Inbox", 0},
          {"Top of Personal Folders/Outbox", 0},
          {"Top of Personal Folders/Sent Items", 0},
          {"Top of Personal Folders/Calendar", 1},
          {"Top of Personal Folders/Contacts", 2},
          {"Top of Personal Folders/Journal", 0},
          {"Top of Personal Folders/Notes", 0},
          {"Top of Personal Folders/Tasks", 0},
          {"Top of Personal Folders/Drafts", 0},
          {"Top of Personal Folders/RSS Feeds", 0},
          {"Top of Personal Folders/Junk E-mail", 0},
          {"Search Root", 0},
          {"Search Root/All Messages", 0},
          {"IPM_VIEWS", 0},
          {"IPM_COMMON_VIEWS", 0},
          {"Freebusy Data", 1},
          {"Reminders", 0},
          {"To-Do Search", 0},
          {"ItemProcSearch", 0},
          {"Tracked Mail Processing", 0}}},
        {"PersonalStorage.pst", "Personal folders", "EBBE3965CDB2B14590AE068061A6934C", small("myInbox", 6)},
        {"SampleContacts.pst", "Personal folders", "06AF532EFFACB14C8735B425197F58F2", small("Contacts", 6)},
        {"MapiNoteToPST_out.pst", "Personal folders", "12FBF8B1D140A04FA4F957D87F1772FE", small("Notes", 3)},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.file);
        IMsgStore* store = Open(tree.file);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(OneProp(store, PR_DISPLAY_NAME), tree.storeName);
        EXPECT_EQ(Hex(BinaryProp(store, PR_STORE_RECORD_KEY)), tree.recordKey);
        std::vector<std::pair<std::string, size_t>> seen;
        for (auto& l : List(store))
            seen.push_back({l.path, l.items.size()});
        EXPECT_EQ(seen, tree.folders);
        // The hierarchy starts at the file's unnamed root folder; Outlook shows the IPM subtree
        // that the store's record names.
        IMAPIFolder* root = OpenFolder(store, std::string());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(OneProp(root, PR_DISPLAY_NAME), "");
        EXPECT_EQ(OneProp(root, PR_FOLDER_TYPE), std::to_string(FOLDER_ROOT));
        IMAPIFolder* top = OpenFolder(store, BinaryProp(store, PR_IPM_SUBTREE_ENTRYID));
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(OneProp(top, PR_DISPLAY_NAME), "Top of Personal Folders");
    }
}

// An Exchange offline file: no password although its store holds 0xFFFFFFFF where a personal
// store keeps the password's checksum; the IPM subtree is the mailbox's, below "Root - Mailbox".
TEST_F(PstStore, AnOfflineFileOpensAtItsMailboxSubtree) {
    const std::string dir = qntest::SharedDataDir();
    const std::string path = dir + "/ost/SampleOstFile.ost";
    if (dir.empty() || !fs::exists(path)) GTEST_SKIP() << "../shared/data/ost is absent";
    IMsgStore* store = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenPstFile(path, &store, &error), S_OK) << error;
    Keep(store);
    EXPECT_EQ(OneProp(store, PROP_TAG(PT_LONG, 0x67FF)), "-1");
    IMAPIFolder* top = OpenFolder(store, BinaryProp(store, PR_IPM_SUBTREE_ENTRYID));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(OneProp(top, PR_DISPLAY_NAME), "IPM_SUBTREE");
    std::vector<std::pair<std::string, size_t>> seen;
    std::vector<Listed> listed;
    ListUnder(top, "", listed);
    for (const Listed& l : listed)
        if (!l.items.empty()) seen.push_back({l.path, l.items.size()});
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, size_t>>{{"Deleted Items", 10},
                                                                 {"Inbox", 12},
                                                                 {"Inbox/sub1", 25},
                                                                 {"Inbox/sub2", 29},
                                                                 {"Sent Items", 6},
                                                                 {"Calendar", 1},
                                                                 {"Sync Issues", 9}}));
    EXPECT_EQ(listed.size(), 22u);
    // A password given anyway changes nothing.
    IMsgStore* again = nullptr;
    ASSERT_EQ(QnOpenPstFile(path, "Password1", &again, &error), S_OK) << error;
    again->Release();
}

TEST_F(PstStore, FoldersAnswerCountClassAndSubfolders) {
    REQUIRE_SAMPLES();
    IMsgStore* store = Open("dist-list.pst");
    ASSERT_NE(store, nullptr);
    std::map<std::string, IMAPIFolder*> folders;
    for (auto& l : List(store))
        folders[l.path] = OpenFolder(store, l.entryId);

    // The hierarchy table's default columns, after the entry identifier.
    Ref<IMAPITable> table;
    ASSERT_EQ(folders.at("Top of Personal Folders")->GetHierarchyTable(0, &table), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(table->QueryRows(8, 0, &rows), S_OK);
    std::vector<std::string> seen;
    for (ULONG r = 0; r < rows->cRows; ++r) {
        ASSERT_EQ(rows->aRow[r].cValues, 5u);
        EXPECT_EQ(rows->aRow[r].lpProps[0].ulPropTag, PR_ENTRYID);
        std::string line;
        for (ULONG c = 1; c < 5; ++c)
            line += (c > 1 ? "|" : "") + Text(rows->aRow[r].lpProps[c]);
        seen.push_back(line);
    }
    FreeProws(rows);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Deleted Items|0|(missing)|false", "Inbox|0|(missing)|false",
                                        "Outbox|0|(missing)|false", "Sent Items|0|(missing)|false",
                                        "Calendar|1|IPF.Appointment|false", "Contacts|2|IPF.Contact|false",
                                        "Journal|0|IPF.Journal|false", "Notes|0|IPF.StickyNote|false"}));

    struct Case {
        const char* path;
        const char* count;
        const char* cls;
        const char* subfolders;
    };
    for (const Case& c :
         {Case{"Top of Personal Folders", "0", "(missing)", "true"},
          Case{"Top of Personal Folders/Calendar", "1", "IPF.Appointment", "false"},
          Case{"Top of Personal Folders/RSS Feeds", "0", "IPF.Note.OutlookHomepage", "false"},
          Case{"Search Root", "0", "(missing)", "true"}, Case{"Reminders", "0", "Outlook.Reminder", "false"},
          Case{"Freebusy Data", "1", "(missing)", "false"}}) {
        SCOPED_TRACE(c.path);
        IMAPIFolder* f = folders.at(c.path);
        EXPECT_EQ(OneProp(f, PR_CONTENT_COUNT), c.count);
        EXPECT_EQ(OneProp(f, PR_CONTAINER_CLASS), c.cls);
        EXPECT_EQ(OneProp(f, PR_SUBFOLDERS), c.subfolders);
    }
    EXPECT_EQ(OneProp(folders.at("Search Root/All Messages"), PR_FOLDER_TYPE), std::to_string(FOLDER_SEARCH));
    EXPECT_EQ(OneProp(folders.at("Top of Personal Folders/Calendar"), PR_COMMENT), "Calendar Comment");

    // Contents in file order with the default columns; associated contents where the file has them.
    ASSERT_EQ(folders.at("Top of Personal Folders/Contacts")->GetContentsTable(0, &table), S_OK);
    ULONG count = 0;
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(table->QueryRows(10, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 2u);
    EXPECT_EQ(rows->aRow[0].lpProps[0].ulPropTag, PR_ENTRYID);
    EXPECT_EQ(Text(rows->aRow[0].lpProps[1]) + "|" + Text(rows->aRow[0].lpProps[2]),
              "IPM.DistList|test dist list");
    EXPECT_EQ(Text(rows->aRow[1].lpProps[1]) + "|" + Text(rows->aRow[1].lpProps[2]),
              "IPM.Contact|contact name 1");
    FreeProws(rows);
    ASSERT_EQ(folders.at("IPM_COMMON_VIEWS")->GetContentsTable(MAPI_ASSOCIATED, &table), S_OK);
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 3u);
}

// One expected value: file, folder, item (0-based), tag, value as Text() writes it.
struct Value {
    const char* file;
    const char* folder;
    size_t item;
    ULONG tag;
    std::string text;
};

// One expected named value: the property set and numeric id, or string name, with the type asked.
struct NamedValue {
    const char* file;
    const char* folder;
    size_t item;
    GUID set;
    LONG id;
    ULONG type;
    std::string text;
};

constexpr const char* kNotes = "Top of Personal Folders/Notes";
constexpr const char* kContacts = "Top of Personal Folders/Contacts";
constexpr const char* kInbox = "Top of Personal Folders/myInbox";
constexpr const char* kCalendar = "Top of Personal Folders/Calendar";

TEST_F(PstStore, ItemsCarryTheValuesTheFileHolds) {
    REQUIRE_SAMPLES();
    const Value values[] = {
        // Sticky notes.
        {"MapiNoteToPST_out.pst", kNotes, 0, PR_MESSAGE_CLASS, "IPM.StickyNote"},
        {"MapiNoteToPST_out.pst", kNotes, 0, PR_SUBJECT, "Blue color note"},
        {"MapiNoteToPST_out.pst", kNotes, 0, PR_BODY, "This is a blue color note"},
        {"MapiNoteToPST_out.pst", kNotes, 0, PR_CLIENT_SUBMIT_TIME, "FT 01D1ED3DE1B54600"},
        {"MapiNoteToPST_out.pst", kNotes, 0, PR_CREATION_TIME, "FT 01D1ED3DE1B593EE"},
        {"MapiNoteToPST_out.pst", kNotes, 0, PR_LAST_MODIFICATION_TIME, "FT 01D1ED3DE1B5F599"},
        {"MapiNoteToPST_out.pst", kNotes, 0, PR_MESSAGE_SIZE, "354"},
        {"MapiNoteToPST_out.pst", kNotes, 0, PR_HASATTACH, "false"},
        {"MapiNoteToPST_out.pst", kNotes, 2, PR_SUBJECT, "Blue color note"},
        // Contacts.
        {"SampleContacts.pst", kContacts, 0, PR_MESSAGE_CLASS, "IPM.Contact"},
        {"SampleContacts.pst", kContacts, 0, PR_SUBJECT, "Sebastian Wright"},
        {"SampleContacts.pst", kContacts, 0, PR_DISPLAY_NAME, "Sebastian Wright"},
        {"SampleContacts.pst", kContacts, 0, PR_MESSAGE_SIZE, "576"},
        {"SampleContacts.pst", kContacts, 0, PR_BODY, ""},
        {"SampleContacts.pst", kContacts, 0, PR_COMPANY_NAME, "(missing)"},
        {"SampleContacts.pst", kContacts, 1, PR_COMPANY_NAME, "Grade A Investment"},
        {"SampleContacts.pst", kContacts, 2, PR_SUBJECT, "Christoffer van de Meeberg"},
        {"SampleContacts.pst", kContacts, 2, PR_PRIMARY_TELEPHONE_NUMBER, "046-630-4614046-630-4614"},
        {"SampleContacts.pst", kContacts, 3, PR_GIVEN_NAME, "Margaret"},
        {"SampleContacts.pst", kContacts, 3, PR_MIDDLE_NAME, "J."},
        {"SampleContacts.pst", kContacts, 3, PR_SURNAME, "Tolle"},
        {"SampleContacts.pst", kContacts, 3, PR_COMPANY_NAME, "Adaptaz"},
        {"SampleContacts.pst", kContacts, 3, PR_TITLE, "Recording engineer"},
        {"SampleContacts.pst", kContacts, 3, PR_BUSINESS_TELEPHONE_NUMBER, "(08)9080-1183"},
        {"SampleContacts.pst", kContacts, 3, PR_MOBILE_TELEPHONE_NUMBER, "(925)599-3355(925)599-3355"},
        {"SampleContacts.pst", kContacts, 3, PR_GENDER, "1"},
        {"SampleContacts.pst", kContacts, 4, PR_HOME_TELEPHONE_NUMBER, "(661)387-5382(661)387-5382"},
        {"SampleContacts.pst", kContacts, 4, PR_GENDER, "2"},
        {"SampleContacts.pst", kContacts, 5, PR_SUBJECT, "Bertha A. Buell"},
        {"SampleContacts.pst", kContacts, 5, PROP_TAG(PT_STRING8, 0x3A50),
         "B2BTies.com"}, // personal home page
        {"PersonalStorage.pst", kInbox, 0, PR_MESSAGE_CLASS, "IPM.Contact"},
        {"PersonalStorage.pst", kInbox, 0, PR_MESSAGE_SIZE, "560"},
        {"PersonalStorage.pst", kInbox, 0, PR_BODY, "(missing)"},
        {"PersonalStorage.pst", kInbox, 3, PR_SUBJECT, "Margaret J. Tolle"},
        {"PersonalStorage.pst", kInbox, 3, PR_MESSAGE_SIZE, "1042"},
        {"PersonalStorage.pst", kInbox, 5, PR_TITLE, "Social work assistant"},
        {"dist-list.pst", kContacts, 1, PR_DISPLAY_NAME, "contact name 1"},
        {"dist-list.pst", kContacts, 1, PR_GIVEN_NAME, "contact"},
        {"dist-list.pst", kContacts, 1, PR_SURNAME, "1"},
        {"dist-list.pst", kContacts, 1, PR_INITIALS, "c.n.1."},
        {"dist-list.pst", kContacts, 1, PR_MIDDLE_NAME, "name"},
        {"dist-list.pst", kContacts, 1, PR_ACCOUNT, ""},
        {"dist-list.pst", kContacts, 1, PR_CLIENT_SUBMIT_TIME, "FT 01CF78216795D400"},
        {"dist-list.pst", kContacts, 0, PR_MESSAGE_CLASS, "IPM.DistList"},
        {"dist-list.pst", kContacts, 0, PR_DISPLAY_NAME, "test dist list"},
        // The appointment: sender, dates, flags, bodies.
        {"dist-list.pst", kCalendar, 0, PR_SUBJECT, "Test appointment"},
        {"dist-list.pst", kCalendar, 0, PR_CONVERSATION_TOPIC, "Test appointment"},
        {"dist-list.pst", kCalendar, 0, PR_SENDER_NAME, "Unknown"},
        {"dist-list.pst", kCalendar, 0, PR_SENDER_EMAIL_ADDRESS, "Unknown"},
        {"dist-list.pst", kCalendar, 0, PR_SENDER_ADDRTYPE, "UNKNOWN"},
        {"dist-list.pst", kCalendar, 0, PR_SENT_REPRESENTING_NAME, "Unknown"},
        {"dist-list.pst", kCalendar, 0, PR_CLIENT_SUBMIT_TIME, "FT 01D1EC549D0762D0"},
        {"dist-list.pst", kCalendar, 0, PR_MESSAGE_DELIVERY_TIME, "FT 01D1EC549D04F1D0"},
        {"dist-list.pst", kCalendar, 0, PR_CREATION_TIME, "FT 01D1EC54895C4A70"},
        {"dist-list.pst", kCalendar, 0, PR_LAST_MODIFICATION_TIME, "FT 01D1EC68B2AC1130"},
        {"dist-list.pst", kCalendar, 0, PR_MESSAGE_FLAGS, "17"},
        {"dist-list.pst", kCalendar, 0, PR_HASATTACH, "true"},
        {"dist-list.pst", kCalendar, 0, PR_IMPORTANCE, "1"},
        {"dist-list.pst", kCalendar, 0, PR_INTERNET_CPID, "28591"},
        {"dist-list.pst", kCalendar, 0, PR_BODY, "This is a complete test\r\n"},
        {"dist-list.pst", kCalendar, 0, PR_RTF_COMPRESSED, "BIN 3214"},
        {"dist-list.pst", kCalendar, 0, PR_DISPLAY_TO, "(missing)"},
        {"dist-list.pst", "Freebusy Data", 0, PR_MESSAGE_CLASS, "IPM.Microsoft.ScheduleData.FreeBusy"},
        {"dist-list.pst", "Freebusy Data", 0, PR_SUBJECT, "LocalFreebusy"},
    };
    const NamedValue named[] = {
        {"MapiNoteToPST_out.pst", kNotes, 0, PSETID_Note, 0x8B00, PT_LONG, "2"}, // colour
        {"MapiNoteToPST_out.pst", kNotes, 1, PSETID_Note, 0x8B00, PT_LONG, "0"},
        {"MapiNoteToPST_out.pst", kNotes, 2, PSETID_Note, 0x8B00, PT_LONG, "2"},
        {"MapiNoteToPST_out.pst", kNotes, 0, PSETID_Note, 0x8B02, PT_LONG, "500"}, // width
        {"MapiNoteToPST_out.pst", kNotes, 0, PSETID_Note, 0x8B03, PT_LONG, "500"}, // height
        {"MapiNoteToPST_out.pst", kNotes, 0, PSETID_Note, 0x8B04, PT_LONG, "500"}, // left
        {"MapiNoteToPST_out.pst", kNotes, 0, PSETID_Note, 0x8B05, PT_LONG, "300"}, // top
        {"SampleContacts.pst", kContacts, 0, PSETID_Address, 0x8083, PT_STRING8,
         "SebastianWright@dayrep.com"},
        {"SampleContacts.pst", kContacts, 0, PSETID_Address, 0x8082, PT_STRING8, "SMTP"},
        {"SampleContacts.pst", kContacts, 0, PSETID_Address, 0x8080, PT_STRING8,
         "Sebastian Wright (SebastianWright@dayrep.com) (SebastianWright@dayrep.com)"},
        {"SampleContacts.pst", kContacts, 0, PSETID_Address, 0x8028, PT_MV_LONG, "MVLONG 0"},
        {"SampleContacts.pst", kContacts, 0, PSETID_Address, 0x8027, PT_MV_LONG, "MVLONG 32896,32912,32928"},
        {"SampleContacts.pst", kContacts, 3, PSETID_Address, 0x8005, PT_STRING8, "Tolle, Margaret J."},
        {"SampleContacts.pst", kContacts, 3, PSETID_Address, 0x8006, PT_LONG, "-3"},
        {"SampleContacts.pst", kContacts, 3, PSETID_Address, 0x801B, PT_STRING8,
         "4 Darwinia Loop EIGHTY MILE BEACH WA 6725"},
        {"SampleContacts.pst", kContacts, 3, PSETID_Address, 0x8085, PT_BINARY, "BIN 162"},
        {"SampleContacts.pst", kContacts, 4, PSETID_Address, 0x8083, PT_STRING8, "(missing)"},
        {"SampleContacts.pst", kContacts, 4, PSETID_Address, 0x801B, PT_STRING8,
         "Horner Strasse 12 4421 SAASS"},
        {"SampleContacts.pst", kContacts, 5, PSETID_Address, 0x8083, PT_STRING8, "BerthaABuell@armyspy.com"},
        {"PersonalStorage.pst", kInbox, 1, PSETID_Address, 0x8083, PT_STRING8, "WichertKroos@teleworm.us"},
        {"dist-list.pst", kContacts, 1, PSETID_Address, 0x8083, PT_STRING8, "contact1@rjohnson.id.au"},
        {"dist-list.pst", kContacts, 1, PSETID_Address, 0x8005, PT_STRING8, "1, contact name"},
        {"dist-list.pst", kContacts, 0, PSETID_Address, 0x8053, PT_STRING8, "test dist list"},
        {"dist-list.pst", kContacts, 0, PSETID_Address, 0x8054, PT_MV_BINARY, "MVBIN 3"},
        {"dist-list.pst", kCalendar, 0, PSETID_Appointment, 0x820D, PT_SYSTIME,
         "FT 01D1ECCE8A68D800"}, // start
        {"dist-list.pst", kCalendar, 0, PSETID_Appointment, 0x820E, PT_SYSTIME, "FT 01D1ECD2BB4B0C00"}, // end
        {"dist-list.pst", kCalendar, 0, PSETID_Appointment, 0x8213, PT_LONG, "30"},
        {"dist-list.pst", kCalendar, 0, PSETID_Appointment, 0x8205, PT_LONG, "2"},
        {"dist-list.pst", kCalendar, 0, PSETID_Appointment, 0x8223, PT_BOOLEAN, "true"},
        {"dist-list.pst", kCalendar, 0, PSETID_Appointment, 0x8232, PT_STRING8,
         "every Tuesday from 8:00 AM to 8:30 AM"},
        {"dist-list.pst", kCalendar, 0, PSETID_Appointment, 0x8234, PT_STRING8,
         "(UTC-08:00) Pacific Time (US & Canada)"},
        {"dist-list.pst", kCalendar, 0, PSETID_Common, 0x8502, PT_SYSTIME, "FT 01D1ECCE8A68D800"},
        {"dist-list.pst", kCalendar, 0, PSETID_Common, 0x8503, PT_BOOLEAN, "true"},
        {"dist-list.pst", kCalendar, 0, PSETID_Common, 0x8554, PT_STRING8, "15.0"},
    };
    std::map<std::pair<std::string, std::string>, std::vector<IMessage*>> items;
    std::map<std::string, IMsgStore*> stores;
    auto item = [&](const char* file, const char* folder, size_t k) -> IMessage* {
        if (!stores.count(file)) stores[file] = Open(file);
        auto key = std::make_pair(std::string(file), std::string(folder));
        if (!items.count(key)) items[key] = Items(stores[file], folder);
        return k < items[key].size() ? items[key][k] : nullptr;
    };
    for (const Value& v : values) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08X", static_cast<unsigned>(v.tag));
        SCOPED_TRACE(std::string(v.file) + " " + v.folder + " #" + std::to_string(v.item) + " " + tag);
        IMessage* m = item(v.file, v.folder, v.item);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(OneProp(m, v.tag), v.text);
    }
    for (const NamedValue& v : named) {
        SCOPED_TRACE(std::string(v.file) + " " + v.folder + " #" + std::to_string(v.item) + " named " +
                     std::to_string(v.id));
        IMessage* m = item(v.file, v.folder, v.item);
        ASSERT_NE(m, nullptr);
        ULONG id = NamedId(m, v.set, v.id);
        ASSERT_GE(id, 0x8000u);
        EXPECT_EQ(OneProp(m, PROP_TAG(v.type, id)), v.text);
    }
}

TEST_F(PstStore, RecipientAndAttachmentTables) {
    REQUIRE_SAMPLES();
    IMsgStore* store = Open("dist-list.pst");
    ASSERT_NE(store, nullptr);
    auto appointments = Items(store, kCalendar);
    ASSERT_EQ(appointments.size(), 1u);
    IMessage* m = appointments[0];

    // None of the sample items has recipients: the table is there and empty.
    Ref<IMAPITable> table;
    ASSERT_EQ(m->GetRecipientTable(0, &table), S_OK);
    EXPECT_EQ(Rows(table.get(), {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS}),
              std::vector<std::string>{});

    // Two attached items, as the file's attachment table holds them.
    ASSERT_EQ(m->GetAttachmentTable(0, &table), S_OK);
    EXPECT_EQ(Rows(table.get(),
                   {PR_ATTACH_METHOD, PR_ATTACH_SIZE, PR_DISPLAY_NAME, PR_ATTACH_FILENAME,
                    PR_ATTACH_LONG_FILENAME, PR_ATTACH_PATHNAME, PR_ATTACH_LONG_PATHNAME,
                    PR_ATTACHMENT_HIDDEN, PR_ATTACH_CONTENT_ID, PR_ATTACH_CONTENT_LOCATION, PR_ATTACH_NUM}),
              (std::vector<std::string>{"5|8078|Untitled|||||true|||0", "5|8043|Untitled|||||true|||1"}));
    // An attachment opens by its number with its own properties.
    IAttach* attach = nullptr;
    ASSERT_EQ(m->OpenAttach(1, nullptr, MAPI_BEST_ACCESS, &attach), S_OK);
    EXPECT_EQ(OneProp(attach, PR_ATTACH_SIZE), "8043");
    EXPECT_EQ(OneProp(attach, PR_ATTACH_NUM), "1");
    EXPECT_EQ(OneProp(attach, PROP_TAG(PT_SYSTIME, 0x7FFB)), "FT 01D202A54523D000");
    attach->Release();
    EXPECT_EQ(m->OpenAttach(2, nullptr, 0, &attach), MAPI_E_NOT_FOUND);
    EXPECT_EQ(m->OpenAttach(0, nullptr, MAPI_MODIFY, &attach), MAPI_E_NO_ACCESS);

    // An item without attachments has an empty table.
    auto contacts = Items(store, kContacts);
    ASSERT_EQ(contacts.size(), 2u);
    ASSERT_EQ(contacts[1]->GetAttachmentTable(0, &table), S_OK);
    ULONG count = 9;
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(PstStore, TypeRulesAndValuesOverTheLimit) {
    REQUIRE_SAMPLES();
    IMsgStore* store = Open("dist-list.pst");
    ASSERT_NE(store, nullptr);
    auto items = Items(store, kCalendar);
    ASSERT_EQ(items.size(), 1u);
    IMessage* m = items[0];

    // Without MAPI_UNICODE text comes 8-bit; with it wide; another type than the stored one is an error.
    auto tags =
        TagStorage({PROP_TAG(PT_UNSPECIFIED, PROP_ID(PR_SUBJECT)), PROP_TAG(PT_LONG, PROP_ID(PR_SUBJECT)),
                    PR_SENDER_NAME, PROP_TAG(PT_UNSPECIFIED, PROP_ID(PR_CLIENT_SUBMIT_TIME))});
    ULONG count = 0;
    LPSPropValue v = nullptr;
    ASSERT_EQ(m->GetProps(reinterpret_cast<LPSPropTagArray>(tags.data()), 0, &count, &v),
              MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(v[0].ulPropTag, PR_SUBJECT);
    EXPECT_STREQ(v[0].Value.lpszA, "Test appointment");
    EXPECT_EQ(v[1].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_SUBJECT)));
    EXPECT_EQ(v[2].ulPropTag, PR_SENDER_NAME);
    EXPECT_EQ(v[3].ulPropTag, PR_CLIENT_SUBMIT_TIME);
    EXPECT_EQ(FileTimeOf(v[3]), 0x01D1EC549D0762D0ull);
    MAPIFreeBuffer(v);
    ASSERT_EQ(m->GetProps(reinterpret_cast<LPSPropTagArray>(tags.data()), MAPI_UNICODE, &count, &v),
              MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(v[0].ulPropTag, PROP_TAG(PT_UNICODE, PROP_ID(PR_SUBJECT)));
    EXPECT_EQ(std::u16string(v[0].Value.lpszW), u"Test appointment");
    MAPIFreeBuffer(v);

    // Everything the item holds: the same tags from GetPropList and from GetProps without a list.
    ASSERT_EQ(m->GetProps(nullptr, 0, &count, &v), S_OK);
    LPSPropTagArray list = nullptr;
    ASSERT_EQ(m->GetPropList(0, &list), S_OK);
    ASSERT_EQ(list->cValues, count);
    EXPECT_GT(count, 90u);
    for (ULONG k = 0; k < count; ++k) {
        EXPECT_EQ(list->aulPropTag[k], v[k].ulPropTag);
        EXPECT_NE(PROP_TYPE(list->aulPropTag[k]), PT_UNICODE);
    }
    MAPIFreeBuffer(list);
    MAPIFreeBuffer(v);

    // Over the store's limit: PT_ERROR with MAPI_E_NOT_ENOUGH_MEMORY, the value through a stream.
    EXPECT_FALSE(QnPstSetPropSizeLimit(nullptr, 8));
    ASSERT_TRUE(QnPstSetPropSizeLimit(store, 8));
    tags = TagStorage({PR_BODY, PR_RTF_COMPRESSED, PR_IMPORTANCE});
    ASSERT_EQ(m->GetProps(reinterpret_cast<LPSPropTagArray>(tags.data()), 0, &count, &v),
              MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(v[0].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_BODY)));
    EXPECT_EQ(v[0].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(v[1].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(v[2].Value.l, 1);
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
    EXPECT_EQ(readAll(m, PR_BODY, &hr), "This is a complete test\r\n");
    EXPECT_EQ(hr, S_OK);
    std::string rtf = readAll(m, PR_RTF_COMPRESSED, &hr);
    EXPECT_EQ(rtf.size(), 3214u);
    EXPECT_EQ(Hex(rtf.substr(8, 4)), "4C5A4675"); // "LZFu"
    EXPECT_EQ(readAll(m, PR_HTML, &hr), "");
    EXPECT_EQ(hr, MAPI_E_NOT_FOUND);
}

TEST_F(PstStore, NamedPropertiesComeFromTheFileMap) {
    REQUIRE_SAMPLES();
    // Each file's own ids for the names, as its map gives them.
    struct Case {
        const char* file;
        ULONG email1;   // PSETID_Address 0x8083
        ULONG keywords; // PS_PUBLIC_STRINGS "Keywords"
        ULONG highest;
    };
    for (const Case& c :
         {Case{"SampleContacts.pst", 0x80A8, 0x8012, 0x80B1},
          Case{"PersonalStorage.pst", 0x80A8, 0x8012, 0x80B1}, Case{"dist-list.pst", 0x8027, 0x800F, 0x816A},
          Case{"MapiNoteToPST_out.pst", 0, 0x8012, 0x80AB}}) {
        SCOPED_TRACE(c.file);
        IMsgStore* store = Open(c.file);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(NamedId(store, PSETID_Address, 0x8083), c.email1);
        EXPECT_EQ(NamedId(store, PS_PUBLIC_STRINGS, u"Keywords"), c.keywords);
        EXPECT_EQ(NamedId(store, PS_PUBLIC_STRINGS, u"keywords"), 0u); // names are told apart by case
        // A name the file lacks: none without MAPI_CREATE, then the next id above the file's, stable
        // for the session from any object, and never written to the file.
        EXPECT_EQ(NamedId(store, PS_PUBLIC_STRINGS, u"Nowe pole"), 0u);
        ULONG created = NamedId(store, PS_PUBLIC_STRINGS, u"Nowe pole", MAPI_CREATE);
        EXPECT_EQ(created, c.highest + 1);
        EXPECT_EQ(NamedId(store, PSETID_Common, 0x7777, MAPI_CREATE), c.highest + 2);
        IMAPIFolder* root = OpenFolder(store, BinaryProp(store, PR_IPM_SUBTREE_ENTRYID));
        EXPECT_EQ(NamedId(root, PS_PUBLIC_STRINGS, u"Nowe pole"), created);
        IMsgStore* again = Open(c.file);
        EXPECT_EQ(NamedId(again, PS_PUBLIC_STRINGS, u"Nowe pole"), 0u);
    }

    // Names back from ids: the numeric name of a contact's e-mail address, and the string names of
    // a property set.
    IMsgStore* store = Open("SampleContacts.pst");
    auto contacts = Items(store, kContacts);
    ASSERT_FALSE(contacts.empty());
    auto one = TagStorage({PROP_TAG(PT_STRING8, 0x80A8), PROP_TAG(PT_LONG, 0x7FFF)});
    auto* oneTags = reinterpret_cast<LPSPropTagArray>(one.data());
    ULONG n = 0;
    LPMAPINAMEID* names = nullptr;
    ASSERT_EQ(contacts[0]->GetNamesFromIDs(&oneTags, nullptr, 0, &n, &names), MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(n, 2u);
    ASSERT_NE(names[0], nullptr);
    EXPECT_TRUE(IsEqualGUID(*names[0]->lpguid, PSETID_Address));
    EXPECT_EQ(names[0]->ulKind, MNID_ID);
    EXPECT_EQ(names[0]->Kind.lID, 0x8083);
    EXPECT_EQ(names[1], nullptr);
    MAPIFreeBuffer(names);

    // The item's own named properties are all numeric: MAPI_NO_IDS leaves none.
    LPSPropTagArray list = nullptr;
    ASSERT_EQ(contacts[0]->GetPropList(0, &list), S_OK);
    ASSERT_EQ(contacts[0]->GetNamesFromIDs(&list, nullptr, MAPI_NO_IDS, &n, &names), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(n, list->cValues);
    EXPECT_TRUE(std::all_of(names, names + n, [](LPMAPINAMEID p) { return p == nullptr; }));
    MAPIFreeBuffer(names);
    MAPIFreeBuffer(list);

    LPSPropTagArray all = nullptr;
    GUID pub = PS_PUBLIC_STRINGS;
    ASSERT_EQ(store->GetNamesFromIDs(&all, &pub, MAPI_NO_IDS, &n, &names), S_OK);
    std::vector<std::string> strings;
    for (ULONG k = 0; k < n; ++k)
        strings.push_back(QnWideToUtf8(names[k]->Kind.lpwstrName));
    EXPECT_NE(std::find(strings.begin(), strings.end(), "Keywords"), strings.end());
    EXPECT_NE(std::find(strings.begin(), strings.end(), "STS_Id"), strings.end());
    EXPECT_EQ(all->cValues, n);
    MAPIFreeBuffer(names);
    MAPIFreeBuffer(all);
}

TEST_F(PstStore, EntryIdentifiersRoundTripThroughTheSession) {
    REQUIRE_SAMPLES();
    IMAPISession* session = nullptr;
    ASSERT_EQ(QnCreateSession(&session), S_OK);
    Keep(session);
    std::vector<IMsgStore*> stores;
    for (const char* file :
         {"dist-list.pst", "PersonalStorage.pst", "SampleContacts.pst", "MapiNoteToPST_out.pst"}) {
        stores.push_back(Open(file));
        ASSERT_NE(stores.back(), nullptr);
        ASSERT_EQ(QnSessionAddStore(session, stores.back()), S_OK);
    }
    auto openBySession = [&](const std::string& eid, ULONG* type) -> std::string {
        IUnknown* unk = nullptr;
        HRESULT hr = session->OpenEntry(static_cast<ULONG>(eid.size()), (LPENTRYID)eid.data(), nullptr,
                                        MAPI_BEST_ACCESS, type, &unk);
        EXPECT_EQ(hr, S_OK);
        if (FAILED(hr)) return "";
        IMAPIProp* prop = nullptr;
        unk->QueryInterface(IID_IMAPIProp, reinterpret_cast<void**>(&prop));
        unk->Release();
        std::string back = prop ? BinaryProp(prop, PR_ENTRYID) : "";
        if (prop) prop->Release();
        return back;
    };
    size_t folders = 0, items = 0;
    for (IMsgStore* store : stores) {
        const std::string uid = BinaryProp(store, PR_STORE_RECORD_KEY);
        ASSERT_EQ(uid.size(), 16u);
        ULONG type = 0;
        EXPECT_EQ(openBySession(BinaryProp(store, PR_ENTRYID), &type), BinaryProp(store, PR_ENTRYID));
        EXPECT_EQ(type, MAPI_STORE);
        for (auto& l : List(store)) {
            // 4 zero flag bytes, the store's UID, the node id.
            ASSERT_EQ(l.entryId.size(), 24u);
            EXPECT_EQ(l.entryId.substr(0, 4), std::string(4, '\0'));
            EXPECT_EQ(l.entryId.substr(4, 16), uid);
            EXPECT_EQ(openBySession(l.entryId, &type), l.entryId);
            EXPECT_EQ(type, MAPI_FOLDER);
            ++folders;
            for (auto& id : l.items) {
                EXPECT_EQ(openBySession(id, &type), id);
                EXPECT_EQ(type, MAPI_MESSAGE);
                ++items;
            }
        }
    }
    EXPECT_EQ(folders, 23u + 3 * 5u);
    EXPECT_EQ(items, 4u + 6 + 6 + 3);

    // The first contact of SampleContacts is node 0x200024; the root folder is node 0x122.
    IMsgStore* contacts = stores[2];
    auto list = List(contacts);
    EXPECT_EQ(Hex(list[3].items.at(0).substr(20)), "24002000");
    // The IPM subtree is node 0x8022, as the store's record names it.
    EXPECT_EQ(Hex(BinaryProp(contacts, PR_IPM_SUBTREE_ENTRYID).substr(20)), "22800000");
    // No identifier opens the top of the hierarchy.
    IUnknown* unk = nullptr;
    ULONG type = 0;
    ASSERT_EQ(contacts->OpenEntry(0, nullptr, nullptr, 0, &type, &unk), S_OK);
    EXPECT_EQ(type, MAPI_FOLDER);
    const std::string root =
        BinaryProp(static_cast<IMAPIProp*>(static_cast<IMAPIFolder*>(static_cast<IUnknown*>(unk))), PR_ENTRYID);
    EXPECT_EQ(Hex(root.substr(20)), "22010000");
    unk->Release();
    // Identifiers that do not fit.
    std::string other = root;
    other[6] ^= 0x5A;
    EXPECT_EQ(contacts->OpenEntry(24, (LPENTRYID)other.data(), nullptr, 0, &type, &unk),
              MAPI_E_INVALID_ENTRYID);
    EXPECT_EQ(session->OpenEntry(24, (LPENTRYID)other.data(), nullptr, 0, &type, &unk),
              MAPI_E_UNKNOWN_ENTRYID);
    EXPECT_EQ(contacts->OpenEntry(23, (LPENTRYID)root.data(), nullptr, 0, &type, &unk),
              MAPI_E_INVALID_ENTRYID);
    std::string missing = root;
    missing[22] = 0x7F;
    EXPECT_EQ(contacts->OpenEntry(24, (LPENTRYID)missing.data(), nullptr, 0, &type, &unk), MAPI_E_NOT_FOUND);
    EXPECT_EQ(contacts->OpenEntry(24, (LPENTRYID)root.data(), &IID_IMessage, 0, &type, &unk),
              MAPI_E_INTERFACE_NOT_SUPPORTED);
}

TEST_F(PstStore, FilesThatCannotBeOpenedSayWhy) {
    qntest::TempDir dir;
    qntest::WriteFileBytes(dir.file("empty.pst"), "");
    qntest::WriteFileBytes(dir.file("text.pst"), "Subject: not an Outlook file\r\n");
    qntest::WriteFileBytes(dir.file("header.pst"), "!BDN" + std::string(600, '\x11'));
    fs::create_directories(dir.file("folder.pst"));
    struct Case {
        std::string path;
        HRESULT result;
        const char* says;
    };
    std::vector<Case> cases = {
        {dir.file("missing.pst"), MAPI_E_NOT_FOUND, "no such file"},
        {dir.file("folder.pst"), MAPI_E_NOT_FOUND, "not a file"},
        {dir.file("empty.pst"), MAPI_E_CORRUPT_DATA, "not an Outlook data file"},
        {dir.file("text.pst"), MAPI_E_CORRUPT_DATA, "not an Outlook data file"},
        {dir.file("header.pst"), MAPI_E_CORRUPT_DATA, "damaged"},
    };
    if (!Sample("dist-list.pst").empty()) {
        std::string bytes = qntest::ReadFileBytes(Sample("dist-list.pst"));
        qntest::WriteFileBytes(dir.file("cut.pst"), bytes.substr(0, 2048));
        cases.push_back({dir.file("cut.pst"), MAPI_E_CORRUPT_STORE, "no readable root folder"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        IMsgStore* store = reinterpret_cast<IMsgStore*>(1);
        std::string error;
        EXPECT_EQ(QnOpenPstFile(c.path, &store, &error), c.result);
        EXPECT_EQ(store, nullptr);
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_EQ(QnOpenPstFile(dir.file("missing.pst"), nullptr, nullptr), MAPI_E_INVALID_PARAMETER);
}

// As Outlook does, the provider holds its file open while the store lives: readers may come,
// writers and deleters are refused by every name of the file, and a file someone is writing
// does not open.
TEST_F(PstStore, TheOpenStoreHoldsItsFileAgainstWriters) {
    REQUIRE_SAMPLES();
    qntest::TempDir dir;
    const std::string path = dir.file("held.pst"), link = dir.file("link.pst");
    fs::copy_file(Sample("dist-list.pst"), path);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add); // writable, but held
    fs::create_symlink(path, link);
    const std::string before = qntest::ReadFileBytes(path);
    auto open = [](const std::string& name, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileA(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };

    IMsgStore* store = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenPstFile(path, &store, &error), S_OK) << error;
    for (const std::string& name : {path, link}) {
        EXPECT_EQ(open(name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    HANDLE reader = open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    EXPECT_EQ(qntest::ReadFileBytes(path), before);
    store->Release();

    HANDLE writer = open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE) << "released, the file is free";
    store = reinterpret_cast<IMsgStore*>(1);
    EXPECT_EQ(QnOpenPstFile(path, &store, &error), MAPI_E_BUSY);
    EXPECT_EQ(store, nullptr);
    EXPECT_NE(error.find("being used by another process"), std::string::npos) << error;
    CloseHandle(writer);
}

// A protected file: the checksum it keeps of "Password1", and no store without the password.
TEST_F(PstStore, APasswordProtectedFileOpensOnlyWithItsPassword) {
    EXPECT_EQ(QnPstPasswordChecksum("Password1"), 0x11A89DA7u);
    EXPECT_EQ(QnPstPasswordChecksum(""), 0u);
    std::string dir = qntest::SharedDataDir();
    const std::string path = dir + "/pst-password/passwordprotectedPST.pst";
    if (dir.empty() || !fs::exists(path)) GTEST_SKIP() << "../shared/data/pst-password is absent";
    IMsgStore* store = reinterpret_cast<IMsgStore*>(1);
    std::string error;
    EXPECT_EQ(QnOpenPstFile(path, &store, &error), MAPI_E_LOGON_FAILED);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(error, path + ": the Outlook data file is protected by a password; none was given");
    EXPECT_EQ(QnOpenPstFile(path, "Password2", &store, &error), MAPI_E_LOGON_FAILED);
    EXPECT_EQ(error, path + ": the password does not match the one of the Outlook data file");
    ASSERT_EQ(QnOpenPstFile(path, "Password1", &store, &error), S_OK) << error;
    store->Release();
}

// Walks a store as far as it can be read, touching every call the add-in makes; counts the
// failures met on the way, each of which must come with a text from GetLastError.
struct DamageWalk {
    IMsgStore* store;
    const std::string& path;
    int failures = 0;
    int items = 0;

    void Failed(IMAPIProp* object, HRESULT hr) {
        ++failures;
        EXPECT_TRUE(FAILED(hr));
        if (hr != MAPI_E_CORRUPT_DATA && hr != MAPI_E_CORRUPT_STORE) return;
        LPMAPIERROR e = nullptr;
        EXPECT_EQ(object->GetLastError(hr, 0, &e), S_OK);
        ASSERT_NE(e, nullptr) << "no text for " << std::hex << hr;
        EXPECT_EQ(std::string(e->lpszError).rfind(path, 0), 0u) << e->lpszError;
        MAPIFreeBuffer(e);
    }

    void Props(IMAPIProp* object) {
        ULONG count = 0;
        LPSPropValue v = nullptr;
        HRESULT hr = object->GetProps(nullptr, 0, &count, &v);
        EXPECT_TRUE(hr == S_OK || hr == MAPI_W_ERRORS_RETURNED) << std::hex << hr;
        MAPIFreeBuffer(v);
        LPSPropTagArray list = nullptr;
        ASSERT_EQ(object->GetPropList(0, &list), S_OK);
        LPMAPINAMEID* names = nullptr;
        hr = object->GetNamesFromIDs(&list, nullptr, 0, &count, &names);
        EXPECT_TRUE(hr == S_OK || hr == MAPI_W_ERRORS_RETURNED) << std::hex << hr;
        MAPIFreeBuffer(names);
        MAPIFreeBuffer(list);
        for (ULONG tag : {PR_BODY, PR_HTML}) {
            IUnknown* unk = nullptr;
            if (SUCCEEDED(object->OpenProperty(tag, &IID_IStream, STGM_SHARE_EXCLUSIVE, 0, &unk))) {
                char buf[1023];
                ULONG got = 0;
                auto* s = static_cast<IStream*>(unk);
                while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got) {
                }
                s->Release();
            }
        }
    }

    // Reads a whole table with wide columns; a failure counts.
    void Table(IMAPIProp* owner, IMAPITable* table, std::vector<std::string>* ids) {
        auto storage =
            TagStorage({PR_ENTRYID, PR_DISPLAY_NAME, PR_SUBJECT, PR_MESSAGE_CLASS, PR_CONTENT_COUNT,
                        PR_ATTACH_METHOD, PR_ATTACH_SIZE, PR_EMAIL_ADDRESS, PR_CLIENT_SUBMIT_TIME});
        LPSRowSet rows = nullptr;
        HRESULT hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(storage.data()), nullptr,
                                    nullptr, 0, &rows);
        if (FAILED(hr)) return Failed(owner, hr);
        for (ULONG r = 0; ids && r < rows->cRows; ++r)
            ids->push_back(Bin(rows->aRow[r].lpProps[0]));
        FreeProws(rows);
    }

    void Item(IMAPIFolder* folder, const std::string& id) {
        IUnknown* unk = nullptr;
        ULONG type = 0;
        HRESULT hr = folder->OpenEntry(static_cast<ULONG>(id.size()), (LPENTRYID)id.data(), &IID_IMessage,
                                       MAPI_BEST_ACCESS, &type, &unk);
        if (FAILED(hr)) return Failed(folder, hr);
        ++items;
        auto* m = static_cast<IMessage*>(static_cast<IUnknown*>(unk));
        Props(m);
        Ref<IMAPITable> table;
        hr = m->GetRecipientTable(0, &table);
        if (FAILED(hr))
            Failed(m, hr);
        else
            Table(m, table.get(), nullptr);
        Ref<IMAPITable> attachments;
        hr = m->GetAttachmentTable(0, &attachments);
        if (FAILED(hr)) {
            Failed(m, hr);
        } else {
            Table(m, attachments.get(), nullptr);
            IAttach* a = nullptr;
            hr = m->OpenAttach(0, nullptr, 0, &a);
            if (SUCCEEDED(hr)) {
                Props(a);
                a->Release();
            } else if (hr != MAPI_E_NOT_FOUND) {
                Failed(m, hr);
            }
        }
        m->Release();
    }

    void Folder(IMAPIFolder* folder, int depth) {
        ASSERT_LT(depth, 300);
        Props(folder);
        for (ULONG flags : {0u, static_cast<ULONG>(MAPI_ASSOCIATED)}) {
            Ref<IMAPITable> contents;
            HRESULT hr = folder->GetContentsTable(flags, &contents);
            if (FAILED(hr)) {
                Failed(folder, hr);
                continue;
            }
            std::vector<std::string> ids;
            Table(folder, contents.get(), &ids);
            for (auto& id : ids)
                Item(folder, id);
        }
        Ref<IMAPITable> hierarchy;
        HRESULT hr = folder->GetHierarchyTable(0, &hierarchy);
        if (FAILED(hr)) return Failed(folder, hr);
        std::vector<std::string> ids;
        Table(folder, hierarchy.get(), &ids);
        for (auto& id : ids) {
            IUnknown* unk = nullptr;
            ULONG type = 0;
            hr = folder->OpenEntry(static_cast<ULONG>(id.size()), (LPENTRYID)id.data(), &IID_IMAPIFolder, 0,
                                   &type, &unk);
            if (FAILED(hr)) {
                Failed(folder, hr);
                continue;
            }
            auto* child = static_cast<IMAPIFolder*>(static_cast<IUnknown*>(unk));
            Folder(child, depth + 1);
            child->Release();
        }
    }

    void Run() {
        Props(store);
        IUnknown* unk = nullptr;
        ULONG type = 0;
        HRESULT hr = store->OpenEntry(0, nullptr, &IID_IMAPIFolder, 0, &type, &unk);
        if (FAILED(hr)) return Failed(store, hr);
        auto* top = static_cast<IMAPIFolder*>(static_cast<IUnknown*>(unk));
        Folder(top, 0);
        top->Release();
    }
};

TEST_F(PstStore, DamagedCopiesGiveErrorsNeverCrashes) {
    REQUIRE_SAMPLES();
    qntest::TempDir dir;
    const std::string path = dir.file("copy.pst");
    std::mt19937 random(20260329);
    int refused = 0, opened = 0, deep = 0, items = 0;
    for (const char* name :
         {"dist-list.pst", "PersonalStorage.pst", "SampleContacts.pst", "MapiNoteToPST_out.pst"}) {
        const std::string original = qntest::ReadFileBytes(Sample(name));
        ASSERT_GT(original.size(), 65536u);
        std::vector<std::string> copies;
        // Cut short: at the header's edges, then at steps through the file.
        for (size_t cut : {size_t{0}, size_t{3}, size_t{511}, size_t{512}, size_t{513}, size_t{4096}})
            copies.push_back(original.substr(0, cut));
        for (size_t k = 1; k < 24; ++k)
            copies.push_back(original.substr(0, original.size() * k / 24));
        // Bytes changed at seeded random places, over the whole file or its first 64 KB.
        for (int k = 0; k < 24; ++k) {
            std::string copy = original;
            size_t span = k % 2 ? copy.size() : 65536;
            int changes = 1 << (k % 7);
            for (int c = 0; c < changes; ++c)
                copy[random() % span] = static_cast<char>(random());
            copies.push_back(copy);
        }
        for (size_t k = 0; k < copies.size(); ++k) {
            SCOPED_TRACE(std::string(name) + " copy " + std::to_string(k));
            qntest::WriteFileBytes(path, copies[k]);
            IMsgStore* store = nullptr;
            std::string error;
            HRESULT hr = QnOpenPstFile(path, &store, &error);
            if (FAILED(hr)) {
                ++refused;
                EXPECT_TRUE(hr == MAPI_E_CORRUPT_DATA || hr == MAPI_E_CORRUPT_STORE) << std::hex << hr;
                EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
                EXPECT_EQ(store, nullptr);
                continue;
            }
            ++opened;
            DamageWalk walk{store, path};
            walk.Run();
            deep += walk.failures;
            items += walk.items;
            store->Release();
        }
    }
    // All outcomes occur: copies refused at once, copies that open and are walked, and damage that
    // is met only on the way (each failure with its text, checked by the walk).
    EXPECT_GT(refused, 0);
    EXPECT_GT(opened, 0);
    EXPECT_GT(items, 0);
    EXPECT_GT(deep, 0);
}

} // namespace
