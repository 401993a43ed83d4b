// The add-in's string table and the English module's, as built from resources/.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/gui/DialogTemplate.h"
#include "platform/gui/WinUser.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h"
#include "support/TestSupport.h"
#include "ui/ResourceText.h"

namespace {

// The format specifiers of a text: printf's in order; the numbered "%1" ... "%9" of the command
// line's texts in any order, as each language puts them, but each of them there.
std::string Specifiers(const std::string& text) {
    std::string out;
    std::set<std::string> numbered;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%') {
            const std::string specifier = text.substr(i++, 2);
            if (specifier[1] >= '1' && specifier[1] <= '9')
                numbered.insert(specifier);
            else
                out += specifier;
        }
    for (const std::string& n : numbered)
        out += n;
    return out;
}

std::set<UINT> StringIds(HMODULE module) {
    std::set<UINT> ids;
    for (const QnResEntry& e : QnModuleResources(module)->Entries())
        if (e.typeId == 6 && e.nameId > 0)
            for (UINT id = (e.nameId - 1u) * 16u; id < e.nameId * 16u; ++id)
                if (!QnLoadStringA(module, id).empty()) ids.insert(id);
    return ids;
}

} // namespace

// The programs built with the add-in's code carry its Polish strings.
TEST(ResourceTables, PolishStrings) {
    const struct {
        UINT id;
        const char* utf8;
    } cases[] = {
        {IDS_NO_CSV_PATH, "Proszę podać scieżkę do pliku CSV!"},
        {IDS_NO_FIELDS, "Nie wybrano żadnych pól do eksportu."},
        {IDS_CANNOT_OPEN_FILE, "Nie można otworzyć pliku:\n%s"},
        {IDS_EXPORTED_MANY, "%d elementów wyeksportowano do pliku:    \n%s"},
        {IDS_QUALIFIER_QUOTE, " \" (cudzysłów)"},
        {IDS_OUTLOOK_FIELD_NAME, "Nazwa pola w Outlook'u"},
        {IDS_SEPARATOR_TAB, " (tabulacja)"},
        {IDS_ITEM_FEW, "elementy"},
        {AFX_IDS_APP_TITLE, "Brantwell Fernwick"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadStringText(c.id), qntest::Cp1250(c.utf8)) << c.id;
    // Byte for byte in Windows-1250.
    EXPECT_EQ(LoadStringText(IDS_NO_CSV_PATH), "Prosz\xEA poda\xE6 scie\xBFk\xEA do pliku CSV!");
}

TEST(ResourceTables, EnglishModuleHoldsTheSameStrings) {
    HMODULE english = LoadLibraryA(QN_RESEN_DLL);
    ASSERT_NE(english, nullptr);
    HMODULE self = GetModuleHandleA(nullptr);
    const std::set<UINT> polish = StringIds(self);
    EXPECT_TRUE(polish.count(IDS_NO_CSV_PATH) && polish.count(AFX_IDS_APP_TITLE));
    EXPECT_EQ(StringIds(english), polish);
    for (UINT id : polish)
        EXPECT_EQ(Specifiers(QnLoadStringA(english, id)), Specifiers(QnLoadStringA(self, id))) << id;
    EXPECT_EQ(QnLoadStringA(english, IDS_EXPORTED_ONE), "%d item exported to file:    \n%s");
    FreeLibrary(english);
}

// A modal dialog keeps its owner disabled while it is open: minimised, it would leave Outlook
// unusable with nothing on the screen to close. No template of either language asks for the
// caption's minimise or maximise box.
TEST(ResourceTables, ModalDialogsHaveNoMinimiseOrMaximiseBox) {
    HMODULE english = LoadLibraryA(QN_RESEN_DLL);
    ASSERT_NE(english, nullptr);
    for (HMODULE module : {GetModuleHandleA(nullptr), english}) {
        int templates = 0;
        for (const QnResEntry& e : QnModuleResources(module)->Entries()) {
            if (e.typeId != 5) continue; // RT_DIALOG
            ++templates;
            HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(e.nameId), RT_DIALOG);
            const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, r)));
            QnDialogTemplate tpl;
            std::string error;
            ASSERT_TRUE(QnParseDialogTemplate(bytes, SizeofResource(module, r), tpl, error)) << error;
            EXPECT_EQ(tpl.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u) << e.nameId;
        }
        EXPECT_GE(templates, 4);
    }
    FreeLibrary(english);
}
