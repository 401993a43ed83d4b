// The file's code page chosen in the options dialog ("Kodowanie pliku"): the ANSI code page, which
// writes "?" for each character it lacks and says how many, or UTF-8 with its byte-order mark,
// which keeps every character. The choice is remembered in the registry, never in the settings
// file, and a UTF-8 file from the dialog is what the command line writes with --encoding utf-8
// --bom.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "ui/ExportSummary.h"
#include "platform/gui/Automation.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "resources/resource.h"
#include "src/engine/ItemStoreFixture.h"
#include "src/engine/ExportTestSupport.h"
#include "src/ui/PolishDialogFixture.h"
#include "support/TestSupport.h"
#include "ui/DlgAvailFields.h"
#include "ui/DlgExport.h"
#include "ui/DlgOptions.h"
#include "ui/ResourceLanguage.h"

namespace fs = std::filesystem;
using qntest::Cp1250;

namespace {

// Cyrillic (13 letters), Greek (8), CJK (2) and an emoji (1, a UTF-16 pair) beside Polish:
// 24 characters that Windows-1250 lacks; the body has 16 more (Greek and Cyrillic).
const std::string kSubject = "Дмитрий Петров, Καλημέρα, 世界 😀 – zażółć";
const std::string kSubjectIn1250 = "??????? ??????, ????????, ?? ? – zażółć";
constexpr unsigned long long kLost = 24;
const std::string kMailbox =
    R"({ "store": { "name": "Mini" }, "folders": [ { "name": "Inbox", "class": "IPF.Note",
  "items": [ { "class": "IPM.Note", "props": { "PR_SUBJECT": ")" +
    kSubject + R"(",
    "PR_BODY": "Ελληνικά\r\nи русский" } } ] } ] })";

class FileEncodingTest : public qntest::PolishDialogFixture {
protected:
    static std::unique_ptr<CDlgExport> Dialog(qntest::ItemStore& box) {
        QnComPtr<Outlook::Selection> selection;
        EXPECT_EQ(QnCreateSelectionOfMessages({}, selection.Receive()), S_OK);
        return std::make_unique<CDlgExport>(QnIMsgStore(box.Store()), box.Folder("Inbox"), selection.Get());
    }

    // One export from the dialog: the options opened, their encoding combo read (items and index)
    // and set to `choose`, then the export to `path`. The result box's text is returned.
    std::string ExportChoosing(qntest::ItemStore& box, int choose, const std::string& path,
                               std::vector<std::string>& items, int& shownIndex) {
        QnAuto::ClearMessageBoxes();
        auto dialog = Dialog(box);
        bool ran = false;
        QnAuto::WhenShown(IDD_EXPORT, [&](HWND d) {
            ran = true;
            QnAuto::WhenShown(IDD_OPTIONS, [&](HWND o) {
                HWND combo = QnAuto::Control(o, IDC_FILE_ENCODING);
                items = QnAuto::ComboItems(combo);
                shownIndex = QnAuto::ComboIndex(combo);
                QnAuto::ChooseCombo(combo, choose);
                QnAuto::Click(QnAuto::Control(o, IDOK));
            });
            QnAuto::Click(QnAuto::Control(d, IDC_OPTIONS));
            SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
            QnAuto::AnswerMessageBox(IDOK);
            QnAuto::Click(QnAuto::Control(d, IDOK));
            if (IsWindow(d) && IsWindowVisible(d)) QnAuto::Key(d, VK_ESCAPE);
        });
        dialog->DoModal();
        EXPECT_TRUE(ran);
        auto boxes = QnAuto::MessageBoxes();
        return boxes.empty() ? std::string() : boxes.back().text;
    }
};

TEST_F(FileEncodingTest, Utf8KeepsEveryCharacterTheAnsiCodePageCountsWhatItLacksAndTheChoiceIsRemembered) {
    ASSERT_EQ(GetACP(), 1250u);
    {
        CSettings settings;
        settings.SetKindMappings(1, {{CPropertyDesc(Props::MailSubject), Cp1250("Temat")},
                                     {CPropertyDesc(Props::MailBody), Cp1250("Treść")}});
        settings.Save();
    }
    qntest::ItemStore box(kMailbox);
    const std::string path = dir.file("out.csv");
    const std::string line = "\"" + kSubject + "\",\"Ελληνικά и русский\"\r\n";
    std::vector<std::string> items;
    int shown = -1;

    // UTF-8: the mark, the Polish column names converted from the code page they are kept in,
    // every character of the mail.
    std::string result = ExportChoosing(box, 1, path, items, shown);
    EXPECT_EQ(items, (std::vector<std::string>{QnAnsiCodePageName(), "UTF-8"}));
    // Named as the system names it, in the user's language (not the add-in's).
    EXPECT_EQ(items[0], GetUserDefaultLCID() == QN_LCID_PL_PL ? Cp1250("1250 (ANSI - Europa Środkowa)")
                                                              : "1250 (ANSI - Central Europe)");
    EXPECT_EQ(shown, 0); // the ANSI code page until the user chooses
    const std::string utf8 = qntest::ReadFileBytes(path);
    EXPECT_EQ(utf8, "\xEF\xBB\xBF\"Temat\",\"Treść\"\r\n" + line);
    EXPECT_EQ(result, Cp1250("1 element wyeksportowano do pliku:    \n") + path);
    EXPECT_EQ(CSettings::ReadFileEncoding(), UINT(CP_UTF8));
    const std::string settingsAfterUtf8 = qntest::ReadFileBytes(CSettings::SettingsFilePath());

    // The dialog opens with UTF-8 chosen; back to the ANSI code page, which counts what it lacks.
    fs::remove(path);
    result = ExportChoosing(box, 0, path, items, shown);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(qntest::ReadFileBytes(path),
              Cp1250("\"Temat\",\"Treść\"\r\n\"" + kSubjectIn1250 + "\",\"???????? ? ???????\"\r\n"));
    EXPECT_EQ(result,
              Cp1250("1 element wyeksportowano do pliku:    \n") + path +
                  Cp1250("\n\nZnaki zastąpione znakiem „?”, bo nie ma ich w stronie kodowej 1250: " +
                         std::to_string(kLost + 8 + 8) +
                         ".\nAby zachować wszystkie znaki, wybierz w „Opcjach” kodowanie pliku UTF-8."));
    EXPECT_EQ(CSettings::ReadFileEncoding(), UINT(CP_ACP));
    // The settings file is the same whichever code page the dialog writes in.
    EXPECT_EQ(qntest::ReadFileBytes(CSettings::SettingsFilePath()), settingsAfterUtf8);

    // The command line writes the dialog's UTF-8 bytes from --encoding utf-8 --bom.
    const qntest::TempDir fresh;
    const std::string mailbox = dir.file("mini.json");
    {
        HANDLE f = CreateFileA(mailbox.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, kMailbox.data(), DWORD(kMailbox.size()), &written, nullptr);
        CloseHandle(f);
    }
    const std::string cli = dir.file("cli.csv");
    const std::string command =
        "XDG_CONFIG_HOME='" + fresh.str() + "' '" + QN_EXPORT_TOOL + "' --store '" + mailbox +
        "' --folder Inbox --columns '49=Temat,80=Treść' --encoding utf-8 --bom --out '" + cli +
        "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(qntest::ReadFileBytes(cli), utf8);
}

// UTF-8 has every character: its "?" stand only for halves of UTF-16 pairs that the store gave
// without their other half (a mailbox file cannot hold one), and the result says so, never naming
// the ANSI code page nor offering UTF-8; nothing when there are none. The summary takes the file's
// code page from the run.
TEST_F(FileEncodingTest, TheLossLineSaysWhatTheFilesCodePageLacks) {
    ASSERT_EQ(GetACP(), 1250u);
    qntest::ItemStore box(kMailbox);
    for (const UINT page : {UINT(CP_UTF8), UINT(CP_ACP)}) {
        CSettings settings;
        settings.csvPath = dir.file("out.csv");
        settings.SetKindMappings(1, {{CPropertyDesc(Props::MailSubject), "Temat"}});
        CMessagesEnumAll messages(box.Folder("Inbox"));
        qntest::FakeProgress progress;
        CExporter exporter(&messages, settings, &progress, 1);
        exporter.SetFileEncoding(page);
        exporter.Proceed();
        const ExportSummary summary =
            SummaryOfRun(exporter, nullptr, settings.GetKindMappings(1), exporter.GetUnwritableCount());
        EXPECT_EQ(summary.codePage, page == CP_UTF8 ? UINT(CP_UTF8) : 1250u);
        EXPECT_EQ(summary.unmapped, page == CP_UTF8 ? 0u : kLost);
    }
    struct Case {
        UINT codePage;
        unsigned long long count;
        std::string text; // UTF-8
    };
    const std::vector<Case> cases = {
        {1250, 3,
         "Znaki zastąpione znakiem „?”, bo nie ma ich w stronie kodowej 1250: 3.\n"
         "Aby zachować wszystkie znaki, wybierz w „Opcjach” kodowanie pliku UTF-8."},
        {CP_UTF8, 2,
         "Znaki zastąpione znakiem „?”, bo w tekście elementów były połówki par UTF-16 bez drugiej połowy: "
         "2."},
        {CP_UTF8, 0, ""},
        {1250, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + std::to_string(c.count));
        ExportSummary summary;
        summary.codePage = c.codePage;
        summary.unmapped = c.count;
        EXPECT_EQ(ExportSummaryText(summary), Cp1250(c.text));
        EXPECT_EQ(summary.Lacks(), c.count != 0);
    }
}

// A field whose name Windows-1250 lacks, found by the chooser's scan: inserted, it exports under
// its own name and value in UTF-8; the settings file is saved without it, and the user is told.
TEST_F(FileEncodingTest, AFieldNamedOutsideTheCodePageExportsInUtf8AndIsNotStored) {
    ASSERT_EQ(GetACP(), 1250u);
    qntest::ItemStore box(R"({ "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [
        { "class": "IPM.Note", "props": { "PR_SUBJECT": "Umowa" },
          "named": [ { "set": "PS_PUBLIC_STRINGS", "name": "Проект", "type": "PT_UNICODE", "value": "Альфа" } ] }
        ] } ] })");
    const std::string path = dir.file("projekt.csv");
    QnAuto::ClearMessageBoxes();
    auto dialog = Dialog(box);
    bool ran = false;
    QnAuto::WhenShown(IDD_EXPORT, [&](HWND d) {
        ran = true;
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        ASSERT_TRUE(chooser);
        QnAuto::Click(QnAuto::Control(chooser, IDC_RESCAN));
        HWND available = QnAuto::Control(chooser, IDC_AVAIL_LIST);
        int row = -1;
        const auto rows = QnAuto::ListRows(available);
        for (size_t k = 0; k < rows.size(); ++k)
            if (rows[k].columns.at(0) == "??????") row = int(k);
        ASSERT_GE(row, 0);
        QnAuto::ClickListCell(available, row, 0, true);
        QnAuto::WhenShown(IDD_OPTIONS, [](HWND o) {
            QnAuto::ChooseCombo(QnAuto::Control(o, IDC_FILE_ENCODING), 1);
            QnAuto::Click(QnAuto::Control(o, IDOK));
        });
        QnAuto::Click(QnAuto::Control(d, IDC_OPTIONS));
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        QnAuto::AnswerMessageBox(IDOK);
        QnAuto::AnswerMessageBox(IDOK);
        QnAuto::Click(QnAuto::Control(d, IDOK));
        if (IsWindow(d) && IsWindowVisible(d)) QnAuto::Key(d, VK_ESCAPE);
    });
    dialog->DoModal();
    EXPECT_TRUE(ran);
    EXPECT_EQ(qntest::ReadFileBytes(path),
              "\xEF\xBB\xBF\"Temat\",\"Data wysłania\",\"Проект\"\r\n\"Umowa\",,\"Альфа\"\r\n");
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_GE(boxes.size(), 2u);
    // The names as the store has them: the box is the wide one.
    EXPECT_EQ(boxes[0].utf8, "Nazw tych pól nie ma w stronie kodowej 1250, w której plik przechowuje nazwy "
                             "pól, więc zapisano go bez nich: \"Проект\"");
    EXPECT_EQ(boxes[1].text, Cp1250("1 element wyeksportowano do pliku:    \n") + path);
    // The settings file holds the two standard columns only.
    CSettings saved;
    saved.Load();
    const CExportedPropsMappings kept = saved.GetKindMappings(1);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.back().second, Cp1250("Data wysłania"));
}

} // namespace
