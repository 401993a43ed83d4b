#include <memory>

#include <gtest/gtest.h>

#include "engine/PropTag.h"

namespace {

constexpr GUID kPublicStrings = {0x00020329, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kCommon = {0x00062008, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

} // namespace

TEST(PropTag, EmptyHasNothing) {
    CPropTag empty;
    EXPECT_EQ(empty.tag, 0u);
    EXPECT_EQ(empty.fieldId, 0u);
    EXPECT_FALSE(empty.IsNamed());
    EXPECT_EQ(empty.namedId, nullptr);
}

TEST(PropTag, FromTagAndFromNamedId) {
    CPropTag plain(0x0037001E, 45);
    EXPECT_EQ(plain.tag, 0x0037001Eu);
    EXPECT_EQ(plain.fieldId, 45u);
    EXPECT_FALSE(plain.IsNamed());

    CPropTag named(NamedPropId::ById(kCommon, 0x8535, PT_STRING8), 76);
    EXPECT_EQ(named.tag, 0u);
    EXPECT_EQ(named.fieldId, 76u);
    ASSERT_TRUE(named.IsNamed());
    EXPECT_EQ(named.namedId->kind, MNID_ID);
    EXPECT_EQ(named.namedId->id, 0x8535);
    EXPECT_EQ(named.namedId->type, PT_STRING8);
    ASSERT_TRUE(named.namedId->guid.has_value());
    EXPECT_TRUE(IsEqualGUID(*named.namedId->guid, kCommon));
}

TEST(PropTag, CopyOutlivesTheSource) {
    auto source =
        std::make_unique<CPropTag>(NamedPropId::ByName(kPublicStrings, u"Projekt Ł", PT_UNSPECIFIED), 7);
    CPropTag copy(*source);
    CPropTag assigned(0x1000001E, 19);
    assigned = *source;
    ASSERT_TRUE(copy.IsNamed());
    EXPECT_NE(copy.namedId.get(), source->namedId.get());
    source.reset();

    for (const CPropTag* tag : {&copy, &assigned}) {
        ASSERT_TRUE(tag->IsNamed());
        EXPECT_EQ(tag->namedId->kind, MNID_STRING);
        EXPECT_EQ(tag->namedId->name, u"Projekt Ł");
        EXPECT_TRUE(IsEqualGUID(*tag->namedId->guid, kPublicStrings));
        EXPECT_EQ(tag->fieldId, 7u);
        EXPECT_EQ(tag->tag, 0u);
    }
}

TEST(PropTag, AssignmentReplacesTheNamedId) {
    CPropTag target(NamedPropId::ByName(kPublicStrings, u"Old", PT_UNSPECIFIED), 1);
    target = CPropTag(0x0037001E, 45);
    EXPECT_FALSE(target.IsNamed());
    EXPECT_EQ(target.tag, 0x0037001Eu);
    EXPECT_EQ(target.fieldId, 45u);

    CPropTag self(NamedPropId::ById(kCommon, 0x853A, PT_MV_STRING8), 84);
    const CPropTag& alias = self;
    self = alias;
    ASSERT_TRUE(self.IsNamed());
    EXPECT_EQ(self.namedId->id, 0x853A);
}

TEST(PropTag, MapiNameIdPointsIntoTheNamedId) {
    NamedPropId byName = NamedPropId::ByName(kPublicStrings, u"Keywords", PT_MV_STRING8);
    MAPINAMEID record = byName.ToMapiNameId();
    EXPECT_EQ(record.lpguid, &*byName.guid);
    EXPECT_EQ(record.ulKind, MNID_STRING);
    EXPECT_EQ(std::u16string(record.Kind.lpwstrName), u"Keywords");

    NamedPropId byId = NamedPropId::ById(kCommon, 0x8534, PT_STRING8);
    record = byId.ToMapiNameId();
    EXPECT_TRUE(IsEqualGUID(*record.lpguid, kCommon));
    EXPECT_EQ(record.ulKind, MNID_ID);
    EXPECT_EQ(record.Kind.lID, 0x8534);

    NamedPropId noSet;
    EXPECT_EQ(noSet.ToMapiNameId().lpguid, nullptr);
}

TEST(PropTag, ResolvedTagTakesTheStoreIdAndTheNamedType) {
    CPropTag named(NamedPropId::ById(kCommon, 0x8535, PT_STRING8), 76);
    named.SetResolvedTag(0x80120000);
    EXPECT_EQ(named.tag, 0x8012001Eu);

    CPropTag unspecified(NamedPropId::ByName(kPublicStrings, u"Projekt", PT_UNSPECIFIED), 0);
    unspecified.SetResolvedTag(0x80130000);
    EXPECT_EQ(unspecified.tag, 0x80130000u);
}

TEST(PropTag, NamedPropIdEquality) {
    EXPECT_EQ(NamedPropId::ById(kCommon, 1, PT_LONG), NamedPropId::ById(kCommon, 1, PT_LONG));
    EXPECT_FALSE(NamedPropId::ById(kCommon, 1, PT_LONG) == NamedPropId::ById(kCommon, 2, PT_LONG));
    EXPECT_FALSE(NamedPropId::ById(kCommon, 1, PT_LONG) == NamedPropId::ById(kPublicStrings, 1, PT_LONG));
    EXPECT_FALSE(NamedPropId::ByName(kCommon, u"a", PT_LONG) == NamedPropId::ByName(kCommon, u"A", PT_LONG));
    EXPECT_FALSE(NamedPropId::ById(kCommon, 1, PT_LONG) == NamedPropId::ById(kCommon, 1, PT_STRING8));
}
