#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ExportedPropsMappings.h"
#include "catalogue/PropTagsNames.h"
#include "persist/PropertyDescArchive.h"
#include "persist/QnMemoryArchive.h"
#include "support/TestSupport.h"

namespace {

using Mapping = CExportedPropsMappings::Mapping;
using Selection = CExportedPropsMappings::Selection;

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

std::string Bytes(const QnMemoryBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Used());
}

CExportedPropsMappings ReadList(const std::string& bytes) {
    QnMemoryArchive archive;
    archive.Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    archive.Seek(0);
    CExportedPropsMappings list;
    list.emplace_back(CPropertyDesc(Props::MailBody), "left over");
    list.Read(archive);
    return list;
}

// A list of columns named by single letters; each descriptor is a user field of the same name,
// so that a swap of names without their fields would show.
CExportedPropsMappings Letters(const std::string& letters) {
    CExportedPropsMappings list;
    for (char c : letters)
        list.emplace_back(CPropertyDesc(Props::UserDefined, std::string(1, c)), std::string(1, c));
    return list;
}

std::string Order(const CExportedPropsMappings& list) {
    std::string out;
    for (const Mapping& m : list) {
        EXPECT_EQ(m.first.name, m.second) << "a field lost its column name";
        out += m.second;
    }
    return out;
}

// A names table of the test's own.
class TestNames : public Props::CPropTagsNames {
public:
    TestNames(std::initializer_list<std::pair<const Props::_PropTagsTag, std::string>> entries) {
        for (const auto& entry : entries)
            (*this)[entry.first] = entry.second;
    }
};

} // namespace

// ---- default and appended mappings ------------------------------------------------------------

TEST(ExportedPropsMappings, DefaultListsPerKindInBothLanguages) {
    struct Case {
        FolderKind kind;
        Props::_PropTagsTag first, second;
        const char* english[2];
        const char* polish[2]; // UTF-8
    };
    const Case cases[] = {
        {FolderKind::Mail,
         Props::MailSubject,
         Props::MailDateSent,
         {"Subject", "Date Sent"},
         {"Temat", "Data wysłania"}},
        {FolderKind::Tasks,
         Props::TaskSubject,
         Props::TaskDateCreated,
         {"Subject", "Date Created"},
         {"Temat", "Data utworzenia"}},
        {FolderKind::Journal,
         Props::JournalSubject,
         Props::JournalDateCreated,
         {"Subject", "Date Created"},
         {"Tytuł", "Data utworzenia"}},
        {FolderKind::Contacts,
         Props::ContactSubject,
         Props::ContactDateCreated,
         {"Subject", "Date Created"},
         {"Temat", "Data utworzenia"}},
        {FolderKind::Calendar,
         Props::CalendarSubject,
         Props::CalendarDateCreated,
         {"Subject", "Date created"},
         {"Tytuł", "Data utworzenia"}},
        {FolderKind::StickyNotes,
         Props::NoteSubject,
         Props::NoteDateCreated,
         {"Subject", "Date Created"},
         {"Tytuł", "Data utworzenia"}},
    };
    CRefCountPtr<Props::CPropTagsNames> english(new Props::CPropTagsNamesEN);
    CRefCountPtr<Props::CPropTagsNames> polish(new Props::CPropTagsNamesPL);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(CExportedPropsMappings::DefaultFields(static_cast<ULONG>(c.kind)),
                  std::make_pair(c.first, c.second));

        CExportedPropsMappings en;
        CExportedPropsMappings::AppendDefaultMappings(c.kind, *english, en);
        const CExportedPropsMappings expectedEn = {{CPropertyDesc(c.first), c.english[0]},
                                                   {CPropertyDesc(c.second), c.english[1]}};
        EXPECT_EQ(en, expectedEn);

        CExportedPropsMappings pl;
        CExportedPropsMappings::AppendDefaultMappings(c.kind, *polish, pl);
        const CExportedPropsMappings expectedPl = {{CPropertyDesc(c.first), qntest::Cp1250(c.polish[0])},
                                                   {CPropertyDesc(c.second), qntest::Cp1250(c.polish[1])}};
        EXPECT_EQ(pl, expectedPl);
    }

    // Other kinds append nothing; the defaults are appended after what the list holds.
    CExportedPropsMappings list = Letters("a");
    CExportedPropsMappings::AppendDefaultMappings(0u, *english, list);
    CExportedPropsMappings::AppendDefaultMappings(3u, *english, list);
    CExportedPropsMappings::AppendDefaultMappings(64u, *english, list);
    EXPECT_EQ(list.size(), 1u);
    CExportedPropsMappings::AppendDefaultMappings(FolderKind::Mail, *english, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front().second, "a");
}

TEST(ExportedPropsMappings, DefaultNamesAreTrimmedAndMissingOnesSkipped) {
    CRefCountPtr<TestNames> names(new TestNames{{Props::MailDateSent, " \tSent on \r\n"}});
    CExportedPropsMappings list;
    CExportedPropsMappings::AppendDefaultMappings(FolderKind::Mail, *names, list);
    const CExportedPropsMappings expected = {{CPropertyDesc(Props::MailDateSent), "Sent on"}};
    EXPECT_EQ(list, expected);

    CRefCountPtr<TestNames> blank(new TestNames{{Props::MailSubject, "   "}, {Props::MailDateSent, ""}});
    CExportedPropsMappings none;
    CExportedPropsMappings::AppendDefaultMappings(FolderKind::Mail, *blank, none);
    EXPECT_TRUE(none.empty());
}

TEST(ExportedPropsMappings, ChosenFieldsAreAppendedInOrderUnderTheirDisplayNames) {
    CRefCountPtr<Props::CPropTagsNames> english(new Props::CPropTagsNamesEN);
    CExportedPropsMappings list;
    CExportedPropsMappings::AppendDefaultMappings(FolderKind::Mail, *english, list);
    const std::vector<CPropertyDesc> chosen = {
        CPropertyDesc(Props::UserDefined, " Projekt "),       // user fields keep their name as it is
        CPropertyDesc(static_cast<Props::_PropTagsTag>(101)), // no display name: skipped
        CPropertyDesc(Props::UserDefined, ""),                // no name at all: skipped
        CPropertyDesc(Props::UserDefined, "Subject"),         // no test against existing columns
        CPropertyDesc(Props::MailSubject),                    // not even for the same field
    };
    CExportedPropsMappings::AppendFieldMappings(chosen, *english, list);
    std::vector<std::string> columns;
    for (const Mapping& m : list)
        columns.push_back(m.second);
    EXPECT_EQ(columns, (std::vector<std::string>{"Subject", "Date Sent", " Projekt ", "Subject", "Subject"}));
    EXPECT_EQ(std::next(list.begin(), 2)->first, CPropertyDesc(Props::UserDefined, " Projekt "));
    EXPECT_EQ(list.back().first, CPropertyDesc(Props::MailSubject));
}

// ---- editing ----------------------------------------------------------------------------------

TEST(ExportedPropsMappings, ColumnNameExistsIgnoresLetterCaseInTheCodePage) {
    const CExportedPropsMappings list = {
        {CPropertyDesc(Props::MailSubject), "Subject"},
        {CPropertyDesc(Props::UserDefined, "M"), qntest::Cp1250("Miasto Łódź")},
        {CPropertyDesc(Props::UserDefined, "E"), ""}};
    EXPECT_TRUE(CExportedPropsMappings::ColumnNameExists(list, "subject"));
    EXPECT_TRUE(CExportedPropsMappings::ColumnNameExists(list, "SUBJECT"));
    EXPECT_TRUE(CExportedPropsMappings::ColumnNameExists(list, qntest::Cp1250("MIASTO ŁÓDŹ")));
    EXPECT_TRUE(CExportedPropsMappings::ColumnNameExists(list, ""));
    EXPECT_FALSE(CExportedPropsMappings::ColumnNameExists(list, "Subject "));
    EXPECT_FALSE(CExportedPropsMappings::ColumnNameExists(list, qntest::Cp1250("Miasto Lodz")));
    EXPECT_FALSE(CExportedPropsMappings::ColumnNameExists(CExportedPropsMappings(), ""));
}

TEST(ExportedPropsMappings, RenameRules) {
    using R = CExportedPropsMappings::RenameResult;
    struct Case {
        const char* what;
        size_t position;
        std::string text;
        R result;
        std::string nameAfter;
    };
    const std::vector<Case> cases = {
        {"own text", 0, "Subject", R::Unchanged, "Subject"},
        {"own text in other case", 0, "subject", R::Duplicate, "Subject"},
        {"another column in other case", 0, "DATE SENT", R::Duplicate, "Subject"},
        {"new text, kept untrimmed", 0, " Topic ", R::Renamed, " Topic "},
        {"empty text", 1, "", R::Renamed, ""},
        {"no such entry", 5, "x", R::Unchanged, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CExportedPropsMappings list = {{CPropertyDesc(Props::MailSubject), "Subject"},
                                       {CPropertyDesc(Props::MailDateSent), "Date Sent"}};
        EXPECT_EQ(list.RenameColumn(c.position, c.text), c.result);
        if (c.position < list.size()) {
            EXPECT_EQ(list.At(c.position)->second, c.nameAfter);
        }
    }
    // With one empty name in the list, another column cannot become empty too.
    CExportedPropsMappings list = {{CPropertyDesc(Props::MailSubject), ""},
                                   {CPropertyDesc(Props::MailDateSent), "D"}};
    EXPECT_EQ(list.RenameColumn(1, ""), R::Duplicate);
    EXPECT_EQ(list.RenameColumn(0, ""), R::Unchanged);
}

TEST(ExportedPropsMappings, RemoveSelectsTheEntryAtTheFirstRemovedPosition) {
    struct Case {
        std::string list;
        Selection selected;
        std::string after;
        Selection selection;
    };
    const std::vector<Case> cases = {
        {"abc", {1, 2}, "a", {0}},     // the position is past the end: the last entry
        {"abcde", {3, 2}, "abe", {2}}, // the old entry 4 now stands at 2
        {"abc", {1}, "ac", {1}},       {"abc", {0, 1, 2}, "", {}},
        {"abc", {}, "abc", {}},        {"abc", {7}, "abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        CExportedPropsMappings list = Letters(c.list);
        EXPECT_EQ(list.RemoveEntries(c.selected), c.selection);
        EXPECT_EQ(Order(list), c.after);
    }
}

TEST(ExportedPropsMappings, MovesSwapWholePairsOrNothingAtTheEdge) {
    struct Case {
        bool up;
        std::string list;
        Selection selected;
        std::string after;
        Selection selection;
    };
    const std::vector<Case> cases = {
        {true, "abcd", {0, 3}, "abcd", {0, 3}},  {true, "abcd", {3, 2}, "acdb", {1, 2}},
        {true, "abcd", {1, 3}, "badc", {0, 2}},  {true, "abcd", {}, "abcd", {}},
        {false, "abc", {0, 2}, "abc", {0, 2}},   {false, "abc", {0, 1}, "cab", {1, 2}},
        {false, "abcd", {0, 2}, "badc", {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.up ? "up " : "down ") + c.list);
        CExportedPropsMappings list = Letters(c.list);
        EXPECT_EQ(c.up ? list.MoveUp(c.selected) : list.MoveDown(c.selected), c.selection);
        EXPECT_EQ(Order(list), c.after);
    }
}

// ---- the record -------------------------------------------------------------------------------

TEST(ExportedPropsMappings, WorkedExampleByteForByte) {
    const CExportedPropsMappings list = {{CPropertyDesc(Props::MailSubject), "Subject"}};
    QnMemoryArchive archive;
    ASSERT_TRUE(list.Write(archive));
    const unsigned char expected[] = {0x04, 0, 0,    0,    0x01, 0,    0,    0,    0x04, 0,   0, 0,    0x01,
                                      0,    0, 0,    0x04, 0,    0,    0,    0x01, 0,    0,   0, 0x04, 0,
                                      0,    0, 0x31, 0,    0,    0,    0x01, 0,    0,    0,   0, 0x01, 0x07,
                                      0,    0, 0,    0x53, 0x75, 0x62, 0x6A, 0x65, 0x63, 0x74};
    ASSERT_EQ(sizeof(expected), 49u);
    EXPECT_EQ(Bytes(archive), std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
    EXPECT_EQ(ReadList(Bytes(archive)), list);
}

TEST(ExportedPropsMappings, ReadClearsFirstAndRoundTripsAnyText) {
    const CExportedPropsMappings list = {{CPropertyDesc(Props::UserDefined, qntest::Cp1250("Źródło")), ""},
                                         {CPropertyDesc(Props::CalendarSubject), qntest::Cp1250("Tytuł")},
                                         {CPropertyDesc(static_cast<Props::_PropTagsTag>(-7), "x"), "dup"},
                                         {CPropertyDesc(Props::CalendarSubject), "dup"}};
    QnMemoryArchive archive;
    ASSERT_TRUE(list.Write(archive));
    EXPECT_EQ(ReadList(Bytes(archive)), list);
    EXPECT_TRUE(ReadList("").empty());
    EXPECT_TRUE(ReadList(IntItem(1) + IntItem(0)).empty());
    EXPECT_TRUE(ReadList(IntItem(1) + IntItem(-3)).empty());
}

TEST(ExportedPropsMappings, CountsBeyondTheData) {
    const std::string mapping = IntItem(1) + IntItem(49) + StringItem("") + StringItem("Subject");
    const Mapping empty{CPropertyDesc(), std::string()};

    // The literal reading of a small overcount: the complete mapping, then default pairs.
    const CExportedPropsMappings three = ReadList(IntItem(1) + IntItem(3) + mapping);
    const CExportedPropsMappings expected = {{CPropertyDesc(Props::MailSubject), "Subject"}, empty, empty};
    EXPECT_EQ(three, expected);

    // A count near 2^31: every complete entry, then no more than the bound of default pairs.
    const CExportedPropsMappings huge = ReadList(IntItem(1) + IntItem(0x7FFFFFFF) + mapping + mapping);
    ASSERT_EQ(huge.size(), 2u + QnMaxStepsPastData);
    EXPECT_EQ(huge.front().second, "Subject");
    EXPECT_EQ(std::next(huge.begin())->second, "Subject");
    EXPECT_EQ(huge.back(), empty);

    // Garbage where entries should be is read step by step, each step taking bytes.
    const std::string garbage(64, '\x00');
    const CExportedPropsMappings junk = ReadList(IntItem(1) + IntItem(0x7FFFFFFF) + garbage);
    EXPECT_LE(junk.size(), garbage.size() + QnMaxStepsPastData);
    for (const Mapping& m : junk)
        EXPECT_EQ(m, empty);
}
