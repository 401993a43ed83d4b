#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/PropTagsContainer.h"

using Props::CPropTagsContainer;

namespace {

constexpr GUID SetGuid(std::uint32_t data1) {
    return GUID{data1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}
constexpr GUID kAppointment = SetGuid(0x00062002);
constexpr GUID kTask = SetGuid(0x00062003);
constexpr GUID kAddress = SetGuid(0x00062004);
constexpr GUID kCommon = SetGuid(0x00062008);
constexpr GUID kLog = SetGuid(0x0006200A);
constexpr GUID kNote = SetGuid(0x0006200E);
constexpr GUID kPublicStrings = SetGuid(0x00020329);

struct KindCase {
    FolderKind kind;
    size_t count;
    int first;
    int last;
    std::vector<int> gaps;
};

const KindCase kKinds[] = {
    {FolderKind::Tasks, 48, 1, 48, {}},
    {FolderKind::Mail, 42, 49, 90, {}},
    {FolderKind::Contacts, 110, 91, 203, {101, 111, 140}},
    {FolderKind::Calendar, 48, 204, 251, {}},
    {FolderKind::Journal, 30, 252, 281, {}},
    {FolderKind::StickyNotes, 16, 282, 297, {}},
};

bool IsInKind(const KindCase& c, int id) {
    if (id < c.first || id > c.last) return false;
    for (int gap : c.gaps)
        if (gap == id) return false;
    return true;
}

} // namespace

TEST(PropTagsContainer, EachKindHoldsExactlyItsBlockOfIds) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<ULONG>(c.kind)));
        CRefCountPtr<CPropTagsContainer> catalogue = Props::CreateTagsContainer(c.kind);
        ASSERT_TRUE(catalogue);
        EXPECT_EQ(catalogue->size(), c.count);
        for (int id = -1; id <= 300; ++id)
            EXPECT_EQ(catalogue->Lookup(id) != nullptr, IsInKind(c, id)) << "id " << id;

        int previous = 0;
        for (const auto& [id, tag] : *catalogue) {
            EXPECT_GT(id, previous);
            previous = id;
            EXPECT_EQ(tag.fieldId, static_cast<ULONG>(id));
            // Either a plain tag or a named property still to resolve, never both or neither.
            EXPECT_NE(tag.tag != 0, tag.IsNamed()) << "id " << id;
        }
        EXPECT_EQ(catalogue->begin()->first, c.first);
        EXPECT_EQ(catalogue->rbegin()->first, c.last);
    }
}

TEST(PropTagsContainer, FactoryPicksTheClassOfTheKind) {
    EXPECT_NE(dynamic_cast<Props::CPropTagsContainerNotes*>(Props::CreateTagsContainer(1u).get()), nullptr);
    EXPECT_NE(dynamic_cast<Props::CPropTagsContainerTasks*>(Props::CreateTagsContainer(2u).get()), nullptr);
    EXPECT_NE(dynamic_cast<Props::CPropTagsContainerJournal*>(Props::CreateTagsContainer(4u).get()), nullptr);
    EXPECT_NE(dynamic_cast<Props::CPropTagsContainerContacts*>(Props::CreateTagsContainer(8u).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<Props::CPropTagsContainerCalendar*>(Props::CreateTagsContainer(16u).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<Props::CPropTagsContainerStickyNotes*>(Props::CreateTagsContainer(32u).get()),
              nullptr);
}

TEST(PropTagsContainer, OtherKindsGetTheEmptyBase) {
    for (ULONG kind : {0u, 3u, 9u, 64u, 0xFFFFFFFFu}) {
        CRefCountPtr<CPropTagsContainer> catalogue = Props::CreateTagsContainer(kind);
        ASSERT_TRUE(catalogue) << kind;
        EXPECT_TRUE(catalogue->empty()) << kind;
        EXPECT_EQ(catalogue->Lookup(45), nullptr) << kind;
        EXPECT_EQ(dynamic_cast<Props::CPropTagsContainerNotes*>(catalogue.get()), nullptr) << kind;
    }
}

TEST(PropTagsContainer, HeldByOneCountedReference) {
    CRefCountPtr<CPropTagsContainer> catalogue = Props::CreateTagsContainer(FolderKind::Mail);
    EXPECT_EQ(catalogue->RefCount(), 1);
    CRefCountPtr<CPropTagsContainer> second = catalogue;
    EXPECT_EQ(catalogue->RefCount(), 2);
}

namespace {

struct Sample {
    FolderKind kind;
    int id;
    ULONG tag; // 0 for a named property
    std::optional<GUID> set;
    ULONG nameKind;
    LONG lid;
    std::u16string name;
    USHORT type;
};

Sample T(FolderKind kind, int id, ULONG tag) {
    return {kind, id, tag, std::nullopt, 0, 0, u"", 0};
}
Sample N(FolderKind kind, int id, const GUID& set, LONG lid, USHORT type) {
    return {kind, id, 0, set, MNID_ID, lid, u"", type};
}
Sample S(FolderKind kind, int id, const GUID& set, std::u16string name, USHORT type) {
    return {kind, id, 0, set, MNID_STRING, 0, std::move(name), type};
}

} // namespace

TEST(PropTagsContainer, SampledEntries) {
    using K = FolderKind;
    const Sample samples[] = {
        // Tasks
        N(K::Tasks, 1, kTask, 0x8102, 5),
        N(K::Tasks, 5, kCommon, 0x8539, 0x101E),
        T(K::Tasks, 13, 0x30070040),
        T(K::Tasks, 22, 0x10130102),
        T(K::Tasks, 24, 0x00170003),
        N(K::Tasks, 29, kCommon, 0x8502, 64),
        N(K::Tasks, 41, kTask, 0x810F, 64),
        N(K::Tasks, 44, kTask, 0x8111, 3),
        T(K::Tasks, 45, 0x0037001E),
        T(K::Tasks, 48, 0x0E1B000B),
        // Mail
        T(K::Mail, 49, 0x0037001E),
        S(K::Mail, 50, kPublicStrings, u"Keywords", 0x101E),
        T(K::Mail, 54, 0x0E04001E),
        T(K::Mail, 57, 0x0E03001E),
        T(K::Mail, 62, 0x0E03001E),
        T(K::Mail, 68, 0x0E060040),
        T(K::Mail, 74, 0x00390040),
        N(K::Mail, 76, kCommon, 0x8535, 30),
        T(K::Mail, 81, 0x1000001E),
        T(K::Mail, 83, 0x10130102),
        T(K::Mail, 87, 0x0E1B000B),
        T(K::Mail, 90, 0x0042001E),
        // Contacts
        T(K::Contacts, 91, 0x3A00001E),
        T(K::Contacts, 95, 0x0E1B000B),
        T(K::Contacts, 100, 0x3A24001E),
        T(K::Contacts, 102, 0x3A08001E),
        S(K::Contacts, 106, kPublicStrings, u"Keywords", 0x101E),
        T(K::Contacts, 107, 0x3A58101E),
        T(K::Contacts, 112, 0x0E060040),
        T(K::Contacts, 114, 0x0E060040),
        T(K::Contacts, 119, 0x3A4D0002),
        T(K::Contacts, 137, 0x3A23001E),
        T(K::Contacts, 141, 0x3A1A001E),
        N(K::Contacts, 142, kCommon, 0x8506, 11),
        N(K::Contacts, 145, kAddress, 0x8005, 30),
        N(K::Contacts, 163, kAddress, 0x8022, 3),
        T(K::Contacts, 177, 0x3A63001E),
        N(K::Contacts, 194, kAddress, 0x80A2, 30),
        N(K::Contacts, 198, kAddress, 0x8052, 30),
        T(K::Contacts, 201, 0x0E1B000B),
        N(K::Contacts, 202, kAddress, 0x8062, 30),
        T(K::Contacts, 203, 0x3A47001E),
        // Calendar
        N(K::Calendar, 204, kAppointment, 0x8215, 11),
        N(K::Calendar, 221, kAppointment, 0x820E, 64),
        N(K::Calendar, 234, kAppointment, 0x8232, 30),
        N(K::Calendar, 237, kCommon, 0x8502, 64),
        T(K::Calendar, 240, 0x0E02001E),
        N(K::Calendar, 243, kAppointment, 0x820D, 64),
        T(K::Calendar, 246, 0x0037001E),
        N(K::Calendar, 247, kAppointment, 0x8205, 3),
        // Journal
        N(K::Journal, 255, kCommon, 0x8539, 0x101E),
        T(K::Journal, 267, 0x30080040),
        N(K::Journal, 268, kLog, 0x8707, 3),
        N(K::Journal, 270, kLog, 0x8708, 64),
        N(K::Journal, 272, kLog, 0x8700, 30),
        T(K::Journal, 281, 0x0E1B000B),
        // Sticky notes
        T(K::StickyNotes, 285, 0x1000001E),
        T(K::StickyNotes, 292, 0x0037001E),
        N(K::StickyNotes, 293, kNote, 0x8B00, 3),
        N(K::StickyNotes, 294, kCommon, 0x853A, 0x101E),
        S(K::StickyNotes, 295, kPublicStrings, u"Keywords", 0x101E),
        T(K::StickyNotes, 297, 0x0E080003),
    };

    for (const Sample& s : samples) {
        SCOPED_TRACE("id " + std::to_string(s.id));
        CRefCountPtr<CPropTagsContainer> catalogue = Props::CreateTagsContainer(s.kind);
        const CPropTag* entry = catalogue->Lookup(s.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->fieldId, static_cast<ULONG>(s.id));
        EXPECT_EQ(entry->tag, s.tag);
        if (!s.set) {
            EXPECT_FALSE(entry->IsNamed());
            continue;
        }
        ASSERT_TRUE(entry->IsNamed());
        const NamedPropId& named = *entry->namedId;
        ASSERT_TRUE(named.guid.has_value());
        EXPECT_TRUE(IsEqualGUID(*named.guid, *s.set));
        EXPECT_EQ(named.kind, s.nameKind);
        EXPECT_EQ(named.type, s.type);
        if (s.nameKind == MNID_ID)
            EXPECT_EQ(named.id, s.lid);
        else
            EXPECT_EQ(named.name, s.name);
    }
}

// Fields whose named property was once one beside the right one in [MS-OXPROPS]: each now
// reads the property the published lists give for it (set, long id, a type of the same kind).
TEST(PropTagsContainer, MendedFieldsReadThePublishedProperty) {
    struct Mended {
        FolderKind kind;
        int id;
        GUID set;
        LONG lid;    // the published long id
        USHORT type; // PT_STRING8 for a text, as every text of the catalogues is asked
    };
    const Mended mended[] = {
        // PidLidTaskComplete, not PidLidTaskNoCompute (0x8124).
        {FolderKind::Tasks, Props::TaskCompleted, kTask, 0x811C, PT_BOOLEAN},
        // PidLidRecurrencePattern (the text), not PidLidRecurrenceType (0x8231, a number).
        {FolderKind::Calendar, Props::CalendarRecurrencePattern, kAppointment, 0x8232, PT_STRING8},
    };
    for (const Mended& m : mended) {
        SCOPED_TRACE("id " + std::to_string(m.id));
        CRefCountPtr<CPropTagsContainer> catalogue = Props::CreateTagsContainer(m.kind);
        const CPropTag* entry = catalogue->Lookup(m.id);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->IsNamed());
        EXPECT_TRUE(IsEqualGUID(*entry->namedId->guid, m.set));
        EXPECT_EQ(entry->namedId->kind, static_cast<ULONG>(MNID_ID));
        EXPECT_EQ(entry->namedId->id, m.lid);
        EXPECT_EQ(entry->namedId->type, m.type);
    }
}

TEST(PropTagsContainer, OnlyCategoriesAreStringNamed) {
    std::set<int> stringNamed;
    for (ULONG kind : {1u, 2u, 4u, 8u, 16u, 32u}) {
        CRefCountPtr<CPropTagsContainer> catalogue = Props::CreateTagsContainer(kind);
        for (const auto& [id, tag] : *catalogue) {
            if (!tag.IsNamed()) continue;
            ASSERT_TRUE(tag.namedId->guid.has_value()) << id;
            EXPECT_NE(tag.namedId->type, PT_UNSPECIFIED) << id;
            if (tag.namedId->kind == MNID_STRING) {
                stringNamed.insert(id);
                EXPECT_EQ(tag.namedId->name, u"Keywords");
                EXPECT_TRUE(IsEqualGUID(*tag.namedId->guid, kPublicStrings));
            }
        }
    }
    EXPECT_EQ(stringNamed, (std::set<int>{4, 50, 106, 210, 253, 295}));
}

TEST(PropTagsContainer, TheSameFieldHasOneIdPerKind) {
    CRefCountPtr<CPropTagsContainer> tasks = Props::CreateTagsContainer(FolderKind::Tasks);
    EXPECT_EQ(tasks->Lookup(Props::MailSubject), nullptr);
    ASSERT_NE(tasks->Lookup(Props::TaskSubject), nullptr);
    EXPECT_EQ(tasks->Lookup(Props::TaskSubject)->tag, 0x0037001Eu);
    EXPECT_EQ(tasks->Lookup(Props::UserDefined), nullptr);
}
