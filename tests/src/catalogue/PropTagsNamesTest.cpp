#include <initializer_list>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/PropTagsContainer.h"
#include "catalogue/PropTagsNames.h"
#include "platform/win/WinNls.h"
#include "support/TestSupport.h"
#include "ui/ResourceLanguage.h"

using namespace Props;

namespace {

constexpr FolderKind kKinds[] = {FolderKind::Mail,     FolderKind::Tasks,    FolderKind::Journal,
                                 FolderKind::Contacts, FolderKind::Calendar, FolderKind::StickyNotes};

std::set<_PropTagsTag> CatalogueIds(FolderKind kind) {
    std::set<_PropTagsTag> ids;
    const CRefCountPtr<CPropTagsContainer> catalogue = CreateTagsContainer(kind);
    for (const auto& [id, tag] : *catalogue)
        ids.insert(id);
    return ids;
}

} // namespace

TEST(PropTagsNames, EveryStandardFieldAndNothingElse) {
    std::set<_PropTagsTag> standard;
    for (FolderKind kind : kKinds)
        for (_PropTagsTag id : CatalogueIds(kind))
            standard.insert(id);
    ASSERT_EQ(standard.size(), 294u);

    const CPropTagsNamesEN english;
    const CPropTagsNamesPL polish;
    for (const CPropTagsNames* names : std::initializer_list<const CPropTagsNames*>{&english, &polish}) {
        std::set<_PropTagsTag> keys;
        for (const auto& [id, name] : *names) {
            keys.insert(id);
            EXPECT_FALSE(name.empty()) << id;
        }
        EXPECT_EQ(keys, standard);
        for (LONG id : {0, 101, 111, 140, 298, -1})
            EXPECT_EQ(names->NameOf(id), "") << id;
    }
    EXPECT_TRUE(CPropTagsNames().empty());
}

TEST(PropTagsNames, DistinctWithinACatalogueIgnoringCase) {
    const CPropTagsNamesEN english;
    const CPropTagsNamesPL polish;
    for (const CPropTagsNames* names : std::initializer_list<const CPropTagsNames*>{&english, &polish})
        for (FolderKind kind : kKinds) {
            const std::set<_PropTagsTag> ids = CatalogueIds(kind);
            for (auto a = ids.begin(); a != ids.end(); ++a)
                for (auto b = std::next(a); b != ids.end(); ++b)
                    EXPECT_NE(lstrcmpiA(names->NameOf(*a).c_str(), names->NameOf(*b).c_str()), 0)
                        << *a << " and " << *b << ": " << names->NameOf(*a);
        }
}

TEST(PropTagsNames, SampledNamesInBothLanguages) {
    const CPropTagsNamesEN english;
    const CPropTagsNamesPL polish;
    const struct {
        _PropTagsTag id;
        std::string english, polishUtf8;
    } cases[] = {
        {TaskPercentComplete, "% Complete", "Ukończono %"},
        {TaskDateCompleted, "Date Completed", "Data wykoniania"},
        {TaskSubject, "Subject", "Temat"},
        {MailSubject, "Subject", "Temat"},
        {MailDateLastModified, "Date Last modified", "Data ostatniej modyfikacji"},
        {MailDateSent, "Date Sent", "Data wysłania"},
        {MailAttachmentNamesAndSize, "Attachment Names and Size", "Załączniki - Nazwy i rozmiary"},
        {ContactAssistantPhone, "Assistant's Phone", "Telefon asystenta"},
        {ContactGender, "Gender", "Płeć"},
        {ContactOtherFax, "Fax other", "Faks inny"},
        {ContactReferredBy, "Reffered By", "Osoba polecająca"},
        {CalendarDateCreated, "Date created", "Data utworzenia"},
        {CalendarDateEndDateOnly, "Date End(date only)", "Data zakończenia (tylko data)"},
        {CalendarDateReminder, "Date Reminder", "Data przypomnienienia"},
        {JournalBodyHtml256, "Body HTML (256 characters)", "Tekst HTML (256 characters)"},
        {JournalDateLastModified, "Date Modified", "Data ostatniej modyfikacji"},
        {JournalLastModifierName, "Last Modifier Name", "Ostatnio zmodyfikowany przez"},
        {NoteColor, "Color", "Kolor"},
        {NoteSize, "Size", "Rozmiar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(english.NameOf(c.id), c.english) << c.id;
        EXPECT_EQ(polish.NameOf(c.id), qntest::Cp1250(c.polishUtf8)) << c.id;
    }
    // Windows-1250 bytes, not UTF-8.
    EXPECT_EQ(polish.NameOf(ContactGender), "P\xB3"
                                            "e\xE6");
}

// Under another ANSI code page the Polish names come in that page, so a header never mixes two.
TEST(PropTagsNames, PolishNamesFollowTheAnsiCodePageInForce) {
    struct ResetAfter {
        ~ResetAfter() { QnResetCodePage(); }
    } reset; // also when an assertion ends the test early
    for (UINT codePage : {65001u, 1252u, 1250u}) {
        ASSERT_TRUE(QnSetAnsiCodePage(codePage));
        const CPropTagsNamesPL polish;
        EXPECT_EQ(polish.NameOf(MailDateSent), QnUtf8ToAnsi("Data wysłania", codePage)) << codePage;
        EXPECT_EQ(polish.NameOf(ContactGender), QnUtf8ToAnsi("Płeć", codePage)) << codePage;
    }
    QnResetCodePage();
    EXPECT_EQ(CPropTagsNamesPL().NameOf(MailDateSent), qntest::Cp1250("Data wysłania"));
}

TEST(PropTagsNames, DisplayNameOf) {
    const CPropTagsNamesEN english;
    const CPropTagsNamesPL polish;
    const struct {
        CPropertyDesc field;
        std::string english, polish;
    } cases[] = {
        {CPropertyDesc(MailDateSent), "Date Sent", qntest::Cp1250("Data wysłania")},
        {CPropertyDesc(UserDefined, "Temat"), "Temat", "Temat"},
        {CPropertyDesc(UserDefined, qntest::Cp1250("Źródło")), qntest::Cp1250("Źródło"),
         qntest::Cp1250("Źródło")},
        {CPropertyDesc(UserDefined), "", ""},
        {CPropertyDesc(static_cast<_PropTagsTag>(101)), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayNameOf(c.field, english), c.english) << c.field.id << " " << c.field.name;
        EXPECT_EQ(DisplayNameOf(c.field, polish), c.polish) << c.field.id << " " << c.field.name;
    }
}

TEST(PropTagsNames, CreateNamesTableByLanguage) {
    const struct {
        WORD code;
        bool polish;
    } cases[] = {
        {ResourceLanguage::Polish, true}, {ResourceLanguage::English, false}, {0, false}, {7, false}};
    for (const auto& c : cases) {
        CRefCountPtr<CPropTagsNames> names(CreateNamesTable(c.code));
        EXPECT_EQ(dynamic_cast<CPropTagsNamesPL*>(names.get()) != nullptr, c.polish) << c.code;
        EXPECT_EQ(dynamic_cast<CPropTagsNamesEN*>(names.get()) != nullptr, !c.polish) << c.code;
        EXPECT_EQ(names->size(), 294u);
    }
    // Without the English module the process is Polish; the caller may also delete the table.
    ASSERT_EQ(ResourceLanguage::Instance().Code(), ResourceLanguage::Polish);
    CPropTagsNames* names = CreateNamesTable();
    EXPECT_NE(dynamic_cast<CPropTagsNamesPL*>(names), nullptr);
    delete names;
}
