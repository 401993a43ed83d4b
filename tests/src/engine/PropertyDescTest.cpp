#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/PropertyDesc.h"
#include "support/TestSupport.h"

namespace {

CPropertyDesc Standard(int id) {
    return CPropertyDesc(static_cast<Props::_PropTagsTag>(id));
}
CPropertyDesc User(const std::string& name) {
    return CPropertyDesc(Props::UserDefined, name);
}

std::vector<std::string> KeysInSetOrder(const std::set<CPropertyDesc>& set) {
    std::vector<std::string> keys;
    for (const CPropertyDesc& desc : set)
        keys.push_back(desc.SortKey());
    return keys;
}

} // namespace

TEST(PropertyDesc, DefaultsAndAccessors) {
    CPropertyDesc empty;
    EXPECT_EQ(empty.id, Props::UserDefined);
    EXPECT_TRUE(empty.name.empty());
    EXPECT_FALSE(empty.IsUserDefined());

    CPropertyDesc user(Props::UserDefined, "Projekt");
    EXPECT_EQ(user.GetName(), "Projekt");
    EXPECT_TRUE(user.IsUserDefined());
    EXPECT_FALSE(CPropertyDesc(Props::MailSubject).IsUserDefined());
}

TEST(PropertyDesc, SortKeyIsNameThenSignedDecimalId) {
    EXPECT_EQ(User("Field").SortKey(), "Field0");
    EXPECT_EQ(Standard(297).SortKey(), "297");
    EXPECT_EQ(Standard(-3).SortKey(), "-3");
    EXPECT_EQ(CPropertyDesc(Props::MailSubject, "x").SortKey(), "x49");
}

TEST(PropertyDesc, EqualityIsIdAndCaseSensitiveName) {
    EXPECT_EQ(User("Field"), User("Field"));
    EXPECT_NE(User("Field"), User("field"));
    EXPECT_EQ(Standard(45), Standard(45));
    EXPECT_NE(Standard(45), Standard(49));
    EXPECT_NE(User("1"), Standard(10));
}

TEST(PropertyDesc, StandardFieldsOrderByDecimalText) {
    std::set<CPropertyDesc> set;
    for (int id : {2, 101, 12, 19, 1, 100, 11, 10})
        set.insert(Standard(id));
    EXPECT_EQ(KeysInSetOrder(set),
              (std::vector<std::string>{"1", "10", "100", "101", "11", "12", "19", "2"}));
    EXPECT_TRUE(Standard(100) < Standard(19));
    EXPECT_TRUE(Standard(19) < Standard(2));
}

TEST(PropertyDesc, NamesDifferingOnlyInCaseAreTwoElements) {
    std::set<CPropertyDesc> set{User("field"), User("Field")};
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.begin()->name, "Field"); // 'F' (0x46) before 'f' (0x66)
}

TEST(PropertyDesc, EqualKeysAreOneSetElement) {
    // User field "1" and standard field 10 both have the key "10".
    EXPECT_FALSE(User("1") < Standard(10));
    EXPECT_FALSE(Standard(10) < User("1"));
    std::set<CPropertyDesc> set{Standard(10)};
    EXPECT_FALSE(set.insert(User("1")).second);
    EXPECT_EQ(set.begin()->name, "");
}

TEST(PropertyDesc, EightBitNamesCompareUnsigned) {
    // Windows-1250 letters sit above 0x7F and must sort after every ASCII letter.
    const std::string zolw = qntest::Cp1250("Żółw");
    std::set<CPropertyDesc> set{User(zolw), User("zebra"), User("Zebra"), User("alfa")};
    std::vector<std::string> names;
    for (const CPropertyDesc& desc : set)
        names.push_back(desc.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zebra", "alfa", "zebra", zolw}));
}
