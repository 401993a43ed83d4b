// Reading an item's properties by key, resolving named properties against the store, and the
// tag list behind it.
#include <string>

#include <gtest/gtest.h>

#include "ItemStoreFixture.h"
#include "engine/MAPITagsArray.h"
#include "engine/PropsBagReader.h"
#include "mapi/QnException.h"

namespace {

using qntest::ItemStore;

const char* const kMailbox = R"({ "folders": [ { "name": "Inbox", "items": [
  { "props": { "PR_SUBJECT": "first", "PR_IMPORTANCE": 2, "PR_BODY": "a body longer than sixteen bytes" },
    "named": [ { "set": "PS_PUBLIC_STRINGS", "name": "Projekt", "type": "PT_STRING8", "value": "Alfa" } ] },
  { "props": { "PR_SUBJECT": "second" } }
] } ] })";

NamedPropId UserField(const char16_t* name) {
    return NamedPropId::ByName(PS_PUBLIC_STRINGS, name, PT_UNSPECIFIED);
}

std::string Text(const SPropValue& v) {
    return PROP_TYPE(v.ulPropTag) == PT_STRING8 ? v.Value.lpszA
                                                : "<type " + std::to_string(PROP_TYPE(v.ulPropTag)) + ">";
}

class Reader : public ::testing::Test {
protected:
    void SetUp() override { items_ = store_.Items("Inbox"); }

    ItemStore store_{kMailbox};
    std::vector<QnIMessage> items_;
};

TEST_F(Reader, ValuesByFieldIdAndByName) {
    CPropsBagReader reader;
    reader.AddProperty(CPropTag(PR_SUBJECT, 1));
    reader.AddProperty(CPropTag(PR_IMPORTANCE, 27));
    reader.AddProperty(CPropTag(UserField(u"Projekt"), 0), "Projekt");
    reader.ReadValues(items_[0]);

    SPropValue v{};
    ASSERT_TRUE(reader.GetValue("1", v));
    EXPECT_EQ(Text(v), "first");
    ASSERT_TRUE(reader.GetValue("27", v));
    EXPECT_EQ(v.ulPropTag, PR_IMPORTANCE);
    EXPECT_EQ(v.Value.l, 2);
    ASSERT_TRUE(reader.GetValue("Projekt", v));
    EXPECT_EQ(Text(v), "Alfa"); // the unspecified type reads as 8-bit text
}

TEST_F(Reader, FirstRegistrationOfAKeyWins) {
    CPropsBagReader reader;
    reader.AddProperty(CPropTag(UserField(u"Projekt"), 0), "Projekt");
    reader.AddProperty(CPropTag(PR_SUBJECT, 0), "Projekt");
    reader.AddProperty(CPropTag(PR_SUBJECT, 5));
    reader.AddProperty(CPropTag(PR_IMPORTANCE, 5));
    reader.ReadValues(items_[0]);
    SPropValue v{};
    ASSERT_TRUE(reader.GetValue("Projekt", v));
    EXPECT_EQ(Text(v), "Alfa");
    ASSERT_TRUE(reader.GetValue("5", v));
    EXPECT_EQ(Text(v), "first");
}

TEST_F(Reader, KeysThatGiveNoValue) {
    CPropsBagReader reader;
    reader.AddProperty(CPropTag(PR_SUBJECT, 0)); // no field id: not registered
    reader.AddProperty(CPropTag(PR_IMPORTANCE, 0), "");
    reader.AddProperty(CPropTag(PR_SUBJECT, 1));

    SPropValue sentinel{};
    sentinel.ulPropTag = 0xDEADBEEF;
    SPropValue v = sentinel;
    EXPECT_FALSE(reader.GetValue("1", v)) << "nothing read yet";
    reader.ReadValues(items_[0]);
    reader.AddProperty(CPropTag(PR_IMPORTANCE, 27)); // registered after the read

    for (const char* key : {"0", "", "2", "27", "subject"}) {
        EXPECT_FALSE(reader.GetValue(key, v)) << key;
        EXPECT_EQ(v.ulPropTag, sentinel.ulPropTag) << key;
    }
}

TEST_F(Reader, MissingAndTooLargeValuesComeAsErrors) {
    QnStoreSetPropSizeLimit(store_.Store(), 16);
    CPropsBagReader reader;
    reader.AddProperty(CPropTag(PR_SENDER_NAME, 1));
    reader.AddProperty(CPropTag(PR_BODY, 2));
    reader.ReadValues(items_[0]);
    SPropValue v{};
    ASSERT_TRUE(reader.GetValue("1", v));
    EXPECT_EQ(v.ulPropTag, CHANGE_PROP_TYPE(PR_SENDER_NAME, PT_ERROR));
    EXPECT_EQ(v.Value.err, MAPI_E_NOT_FOUND);
    ASSERT_TRUE(reader.GetValue("2", v));
    EXPECT_EQ(v.ulPropTag, CHANGE_PROP_TYPE(PR_BODY, PT_ERROR));
    EXPECT_EQ(v.Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
}

// A field that no item carries is created in the store's name map and reads as missing.
TEST_F(Reader, UnknownUserFieldIsCreatedAndReadsAsMissing) {
    CPropsBagReader reader;
    reader.AddProperty(CPropTag(UserField(u"Nowe pole"), 0), "Nowe pole");
    reader.ReadValues(items_[1]);
    SPropValue v{};
    ASSERT_TRUE(reader.GetValue("Nowe pole", v));
    EXPECT_EQ(PROP_TYPE(v.ulPropTag), PT_ERROR);
    EXPECT_GE(PROP_ID(v.ulPropTag), 0x8000u);

    CMAPITagsArray lookup{CPropTag(UserField(u"Nowe pole"), 0)};
    items_[0]->AddRef();
    EXPECT_EQ(lookup.ResolveNames(items_[0].Get(), false), S_OK) << "the name is in the map now";
    EXPECT_EQ(lookup[0].tag, CHANGE_PROP_TYPE(v.ulPropTag, PT_UNSPECIFIED));
}

TEST_F(Reader, ReReadsWithoutResolvingAgain) {
    CPropsBagReader reader;
    reader.AddProperty(CPropTag(UserField(u"Projekt"), 0), "Projekt");
    reader.AddProperty(CPropTag(PR_SUBJECT, 1));
    reader.ReadValues(items_[0]);
    store_.AddFault({QnFaultPoint::GetIDsFromNames, "", MAPI_E_NO_SUPPORT});
    reader.ReadValues(items_[1]);
    SPropValue v{};
    ASSERT_TRUE(reader.GetValue("1", v));
    EXPECT_EQ(Text(v), "second");
    ASSERT_TRUE(reader.GetValue("Projekt", v));
    EXPECT_EQ(PROP_TYPE(v.ulPropTag), PT_ERROR);
}

TEST_F(Reader, NamesResolveAgainstTheNameSourceWhenGiven) {
    store_.AddFault({QnFaultPoint::GetIDsFromNames, "Inbox#1", MAPI_E_NO_SUPPORT});
    CPropsBagReader reader;
    reader.AddProperty(CPropTag(UserField(u"Projekt"), 0), "Projekt");
    reader.ReadValues(items_[0], store_.Store());
    SPropValue v{};
    ASSERT_TRUE(reader.GetValue("Projekt", v));
    EXPECT_EQ(Text(v), "Alfa");
}

struct ReadFailure {
    const char* name;
    QnFault fault;
    bool emptyItem;
    DWORD type;
    const char* text;
};

class ReaderFailures : public Reader, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(ReaderFailures, RaiseTheirText) {
    const ReadFailure& c = GetParam();
    store_.AddFault(c.fault);
    CPropsBagReader reader;
    reader.AddProperty(CPropTag(UserField(u"Projekt"), 0), "Projekt");
    reader.AddProperty(CPropTag(PR_SUBJECT, 1));
    try {
        reader.ReadValues(c.emptyItem ? QnIMessage() : items_[0]);
        FAIL() << "no error";
    } catch (const Error::QnException& e) {
        EXPECT_EQ(e.GetType(), c.type);
        EXPECT_EQ(e.GetFileName(), "PropsBagReader");
        EXPECT_EQ(e.GetFunctionName(), "CPropsBagReader::ReadValues");
        if (auto* mapi = dynamic_cast<const Error::QnExceptionMAPI*>(&e)) {
            EXPECT_EQ(mapi->GetText(), c.text);
            EXPECT_EQ(mapi->GetCode(), c.fault.result);
        } else {
            EXPECT_EQ(dynamic_cast<const Error::QnExceptionText&>(e).GetText(), c.text);
        }
    }
    SPropValue v{};
    EXPECT_FALSE(reader.GetValue("1", v));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderFailures,
    ::testing::Values(
        ReadFailure{
            "EmptyItem", {QnFaultPoint::GetProps, "nothing"}, true, Error::TypeText, "NULL item pointer."},
        ReadFailure{"Names",
                    {QnFaultPoint::GetIDsFromNames, "Inbox#1", MAPI_E_NO_SUPPORT},
                    false,
                    Error::TypeMAPI,
                    "Failed to resolve user defined properties."},
        ReadFailure{"Props",
                    {QnFaultPoint::GetProps, "Inbox#1", MAPI_E_NOT_ENOUGH_RESOURCES},
                    false,
                    Error::TypeMAPI,
                    "Failed to get properties from item."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the tag list ------------------------------------------------------------------------------

TEST(MAPITagsArray, AddingItsOwnElementsCopiesThem) {
    CMAPITagsArray tags{CPropTag(UserField(u"Projekt"), 3)};
    for (int k = 0; k < 20; ++k) // enough to move the elements more than once
        tags.Add(tags[0]);
    ASSERT_EQ(tags.size(), 21u);
    for (const CPropTag& t : tags) {
        ASSERT_TRUE(t.IsNamed());
        EXPECT_EQ(*t.namedId, UserField(u"Projekt"));
        EXPECT_EQ(t.fieldId, 3u);
    }
    EXPECT_NE(tags[0].namedId.get(), tags[1].namedId.get());
}

TEST_F(Reader, ResolveNamesCompletesNamedTagsAndReleasesTheSource) {
    CMAPITagsArray tags{CPropTag(PR_SUBJECT, 1),
                        CPropTag(NamedPropId::ByName(PS_PUBLIC_STRINGS, u"Projekt", PT_STRING8), 0),
                        CPropTag(NamedPropId::ById(PSETID_Common, 0x8535, PT_LONG), 0)};
    IMessage* item = items_[0].Get();
    const ULONG refs = item->AddRef() - 1;
    item->Release();
    auto refsNow = [&] {
        ULONG n = item->AddRef() - 1;
        item->Release();
        return n;
    };

    item->AddRef();
    ASSERT_EQ(tags.ResolveNames(item, true), S_OK);
    EXPECT_EQ(refsNow(), refs);
    EXPECT_EQ(tags[0].tag, PR_SUBJECT);
    EXPECT_EQ(PROP_TYPE(tags[1].tag), PT_STRING8);
    EXPECT_GE(PROP_ID(tags[1].tag), 0x8000u);
    EXPECT_EQ(PROP_TYPE(tags[2].tag), PT_LONG);
    EXPECT_NE(PROP_ID(tags[2].tag), PROP_ID(tags[1].tag));

    // Failing, and with nothing to resolve, the reference is released all the same.
    store_.AddFault({QnFaultPoint::GetIDsFromNames, "Inbox#1", MAPI_E_NO_SUPPORT});
    item->AddRef();
    EXPECT_EQ(tags.ResolveNames(item, true), MAPI_E_NO_SUPPORT);
    EXPECT_EQ(refsNow(), refs);
    CMAPITagsArray plain{CPropTag(PR_SUBJECT, 1)};
    item->AddRef();
    EXPECT_EQ(plain.ResolveNames(item, true), S_OK);
    EXPECT_EQ(refsNow(), refs);
}

} // namespace
