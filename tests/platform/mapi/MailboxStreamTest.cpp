// The JSON mailbox read as its text goes: from a file in pieces or from memory, members in any
// order, the store's identity hashed while reading, errors beyond the first piece.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/MemoryStore.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "support/TestSupport.h"

namespace {

// About 220 KB of text per body: escapes, two- and four-byte characters and a surrogate pair given
// as an escape, so that the pieces a file is read in end inside each of them somewhere.
constexpr int kRepeats = 5000;
const char* const kUnitJson = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \\\"g\xC4\x99\xC5\x9Bl\xC4\x85\\\" "
                              "\\n\xF0\x9F\x98\x80 \\ud83d\\ude00\\t";
const char16_t* const kUnitWide = u"Zażółć \"gęślą\" \n😀 😀\t";

std::string Body(int pad) {
    std::string body(static_cast<size_t>(pad), 'x');
    for (int k = 0; k < kRepeats; ++k)
        body += kUnitJson;
    return body;
}

std::u16string WideBody(int pad) {
    std::u16string body(static_cast<size_t>(pad), u'x');
    for (int k = 0; k < kRepeats; ++k)
        body += kUnitWide;
    return body;
}

std::string Item(int pad, bool reversed) {
    const std::string props = "\"props\": {\"PR_SUBJECT\": \"nr " + std::to_string(pad) +
                              "\", \"PR_BODY\": \"" + Body(pad) + "\", \"PR_IMPORTANCE\": 2}";
    const std::string named =
        "\"named\": [{\"set\": \"PS_PUBLIC_STRINGS\", \"name\": \"Kwota\", \"type\": "
        "\"PT_DOUBLE\", \"value\": 1.5}, {\"value\": \"x\", \"type\": \"PT_STRING8\", \"id\": "
        "\"0x8535\", \"set\": \"PSETID_Common\"}]";
    const std::string recipients =
        "\"recipients\": [{\"type\": \"To\", \"name\": \"Łucja\", \"address\": \"l@x.pl\"}]";
    const std::string cls = "\"class\": \"IPM.Note\"";
    return reversed ? "{" + recipients + ", " + named + ", " + props + ", " + cls + "}"
                    : "{" + cls + ", " + props + ", " + named + ", " + recipients + "}";
}

std::string Folders(bool reversed) {
    const std::string items =
        "\"items\": [" + Item(0, reversed) + ",\n" + Item(1, reversed) + ",\n" + Item(2, reversed) + "]";
    const std::string sub = reversed
                                ? "{\"items\": [{\"props\": {\"PR_SUBJECT\": \"s\"}}], \"name\": \"Sub\"}"
                                : "{\"name\": \"Sub\", \"items\": [{\"props\": {\"PR_SUBJECT\": \"s\"}}]}";
    const std::string folder =
        reversed
            ? "{" + items + ", \"folders\": [" + sub + "], \"class\": \"IPF.Note\", \"name\": \"Skrzynka\"}"
            : "{\"name\": \"Skrzynka\", \"class\": \"IPF.Note\", " + items + ", \"folders\": [" + sub + "]}";
    return "\"folders\": [" + folder + "]";
}

struct Layout {
    const char* what;
    bool storeFirst, storeLast, reversed;
    bool longName = false; // a store name longer than what waits for it to be known
};

std::string StoreName(const Layout& l) {
    if (!l.storeFirst && !l.storeLast) return "Mailbox";
    return l.longName ? std::string(5 << 20, 'n') : "Skrzynka Łucji";
}

std::string Mailbox(const Layout& l) {
    const std::string store = "\"store\": {\"name\": \"" + StoreName(l) + "\"}";
    if (l.storeFirst) return "{" + store + ",\n" + Folders(l.reversed) + "}\n";
    if (l.storeLast) return "{" + Folders(l.reversed) + ",\n" + store + "}\n";
    return "{" + Folders(l.reversed) + "}\n";
}

std::string StoreUid(IMsgStore* store) {
    LPSPropValue v = nullptr;
    EXPECT_EQ(HrGetOneProp(store, PR_STORE_RECORD_KEY, &v), S_OK);
    std::string uid = v ? std::string(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb) : "";
    MAPIFreeBuffer(v);
    return uid;
}

std::vector<ULONG> TagsOf(const qnmapi::PropBag& bag) {
    std::vector<ULONG> tags;
    for (const auto& p : bag.All())
        tags.push_back(p.tag);
    return tags;
}

class MailboxLayouts : public ::testing::TestWithParam<Layout> {};

// Every layout loads the same store from a file (read in pieces) as from memory: the same
// identity as a hash of the store's name and the whole text (as always), the same values and the
// same properties in the same order, and the same paths whatever the order of a folder's members.
TEST_P(MailboxLayouts, LoadAlikeFromAFileAndFromMemory) {
    const Layout& layout = GetParam();
    const std::string text = Mailbox(layout);
    ASSERT_GT(text.size(), 600u * 1024) << "the file must span several pieces";
    qntest::TempDir dir;
    const std::string path = dir.str() + "/box.json";
    qntest::WriteFileBytes(path, text);
    const std::string name = StoreName(layout);
    const MAPIUID expected = qnmapi::HashUid(name + '\0' + text);

    // The properties of an item as the plainest layout gives them.
    std::vector<ULONG> canonicalTags;
    {
        IMsgStore* plain = nullptr;
        std::string error;
        ASSERT_EQ(QnOpenMailboxText(Mailbox(Layout{"", true, false, false}), "plain.json", &plain, &error),
                  S_OK)
            << error;
        canonicalTags = TagsOf(*qnmapi::MemoryStoreData(plain)->folders[1]->messages[0]->props);
        plain->Release();
    }
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        IMsgStore* store = nullptr;
        std::string error;
        ASSERT_EQ(fromFile ? QnOpenMailboxFile(path, &store, &error)
                           : QnOpenMailboxText(text, "box.json", &store, &error),
                  S_OK)
            << error;
        EXPECT_EQ(StoreUid(store), std::string(reinterpret_cast<const char*>(expected.ab), 16));
        auto data = qnmapi::MemoryStoreData(store);
        ASSERT_EQ(data->folders.size(), 3u);
        const qnmapi::MemFolder& inbox = *data->folders[1];
        const qnmapi::MemFolder& sub = *data->folders[2];
        EXPECT_EQ(inbox.path, "Skrzynka");
        EXPECT_EQ(sub.path, "Skrzynka/Sub");
        ASSERT_EQ(inbox.messages.size(), 3u);
        ASSERT_EQ(sub.messages.size(), 1u);
        EXPECT_EQ(sub.messages[0]->target, "Skrzynka/Sub#1");
        for (int k = 0; k < 3; ++k) {
            const auto& msg = *inbox.messages[static_cast<size_t>(k)];
            EXPECT_EQ(msg.target, "Skrzynka#" + std::to_string(k + 1));
            const qnmapi::StoredProp* body = msg.props->Find(PROP_ID(PR_BODY));
            ASSERT_NE(body, nullptr);
            EXPECT_TRUE(body->value.wide.view() == WideBody(k)) << "body " << k;
            EXPECT_EQ(TagsOf(*msg.props), canonicalTags);
            EXPECT_EQ(msg.recipients.size(), 1u);
        }
        store->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, MailboxLayouts,
                         ::testing::Values(Layout{"StoreFirst", true, false, false},
                                           Layout{"StoreLast", false, true, false},
                                           Layout{"NoStore", false, false, false},
                                           Layout{"MembersReversed", true, false, true},
                                           Layout{"StoreLastMembersReversed", false, true, true},
                                           Layout{"LongStoreName", true, false, false, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// Errors past the first piece of a file name their line and column in the whole text.
TEST(MailboxStream, ErrorsBeyondTheFirstPieceNameTheirPlace) {
    const std::string big = "{\"folders\": [{\"name\": \"A\", \"items\": [{\"props\": {\"PR_BODY\": \"" +
                            std::string(700 * 1024, 'a') + "\"}},\n";
    const struct {
        std::string text;
        const char* where;
        const char* cause;
    } cases[] = {
        {big + "{\"props\": {\"PR_IMPORTANCE\": \"high\"}}]}]}", "2:29", "must be a whole number"},
        {big + "{\"props\": {\"PR_SUBJECT\": \"Za\xC5\xBC", "2:30", "the text is not closed: the file ends"},
        {big + "{\"props\": {}}]}]}\n  x", "3:3", "unexpected text after the end of the document"},
        {big + "{\"props\": {}, \"props\": {}}]}]}", "2:15", "duplicate member \"props\""},
    };
    qntest::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.str() + "/bad.json";
        qntest::WriteFileBytes(path, c.text);
        IMsgStore* store = nullptr;
        std::string error;
        EXPECT_EQ(QnOpenMailboxFile(path, &store, &error), MAPI_E_CORRUPT_DATA);
        EXPECT_EQ(store, nullptr);
        EXPECT_EQ(error.substr(0, error.find(' ')), path + ":" + c.where + ":") << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
}

} // namespace
