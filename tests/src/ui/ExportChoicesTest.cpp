// What the user chooses in the export dialog reaches the file: the options, the renamed and
// removed columns, the fields added from the chooser and the file picked with "Przeglądaj".
// Checked in the bytes written, in the saved settings, and against the command line run with a
// configuration of its own and every choice given explicitly.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/gui/Automation.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinReg.h"
#include "resources/resource.h"
#include "src/engine/ItemStoreFixture.h"
#include "src/ui/PolishDialogFixture.h"
#include "support/TestSupport.h"
#include "ui/DlgAvailFields.h"
#include "ui/DlgExport.h"
#include "ui/ResourceLanguage.h"

namespace fs = std::filesystem;
using qntest::Cp1250;

namespace {

// One mail whose subject holds both qualifiers and two separators, and whose body has line breaks
// and quotes.
const char* const kOneMail =
    R"({ "store": { "name": "Mini" }, "folders": [ { "name": "Inbox", "class": "IPF.Note",
  "items": [ { "class": "IPM.Note", "props": {
    "PR_SUBJECT": "Cena 'netto'; 10|20",
    "PR_BODY": "Dzień dobry,\r\nw załączniku oferta \"A\".\r\nPozdrawiam" } } ] } ] })";

class ExportChoicesTest : public qntest::PolishDialogFixture {
protected:
    // The dialog over `box`'s Inbox with its first item selected.
    static std::unique_ptr<CDlgExport> Dialog(qntest::ItemStore& box) {
        std::vector<QnIMessage> items = box.Items("Inbox");
        std::vector<IMessage*> chosen;
        if (!items.empty()) chosen.push_back(items[0].Get());
        QnComPtr<Outlook::Selection> selection;
        EXPECT_EQ(QnCreateSelectionOfMessages(chosen, selection.Receive()), S_OK);
        return std::make_unique<CDlgExport>(QnIMsgStore(box.Store()), box.Folder("Inbox"), selection.Get());
    }

    // Runs the dialog; `steps` act on it once it shows. Whatever they leave open is cancelled.
    static INT_PTR Run(CDlgExport& dialog, std::function<void(HWND)> steps) {
        bool ran = false;
        QnAuto::WhenShown(IDD_EXPORT, [&](HWND d) {
            ran = true;
            steps(d);
            if (IsWindow(d) && IsWindowVisible(d)) QnAuto::Key(d, VK_ESCAPE);
        });
        const INT_PTR result = dialog.DoModal();
        EXPECT_TRUE(ran);
        return result;
    }

    // Sets the path and exports, the result's message box answered.
    static void Export(HWND d, const std::string& path) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        QnAuto::AnswerMessageBox(IDOK);
        QnAuto::Click(QnAuto::Control(d, IDOK));
    }
};

std::vector<std::string> Column(HWND list, size_t column) {
    std::vector<std::string> out;
    for (const auto& row : QnAuto::ListRows(list))
        out.push_back(row.columns.at(column));
    return out;
}

int RowOf(HWND list, const std::string& name) {
    std::vector<std::string> names = Column(list, 0);
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int(it - names.begin());
}

// The options' state as the dialog shows it.
struct Shown {
    int separatorIndex, qualifierIndex;
    bool replace;
    std::string replacement;
    bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{" << s.separatorIndex << ", " << s.qualifierIndex << ", " << s.replace << ", \""
               << s.replacement << "\"}";
}

} // namespace

// Each run starts from what the one before saved, so that the dialog shows its choices again and
// the check box goes off and on.
TEST_F(ExportChoicesTest, OptionsChosenInTheDialogReachTheFileAndTheSettings) {
    {
        CSettings settings;
        settings.SetKindMappings(1, {{CPropertyDesc(Props::MailSubject), Cp1250("Temat")},
                                     {CPropertyDesc(Props::MailBody), Cp1250("Treść")}});
        settings.Save();
    }
    struct Case {
        Shown choose;
        char separator, qualifier;
        std::string header, line; // UTF-8, without the line's end
    } cases[] = {
        {{2, 0, false, ""},
         '|',
         '\'',
         "'Temat'|'Treść'",
         "'Cena ''netto''; 10|20'|'Dzień dobry,\r\nw załączniku oferta \"A\".\r\nPozdrawiam'"},
        {{0, 1, true, " / "},
         ';',
         '"',
         "\"Temat\";\"Treść\"",
         "\"Cena 'netto'; 10|20\";\"Dzień dobry, / w załączniku oferta \"\"A\"\". / Pozdrawiam\""},
        // A replacement that holds the qualifier has it doubled like any other.
        {{3, 0, true, "'"},
         '\t',
         '\'',
         "'Temat'\t'Treść'",
         "'Cena ''netto''; 10|20'\t'Dzień dobry,''w załączniku oferta \"A\".''Pozdrawiam'"},
    };
    qntest::ItemStore box(kOneMail);
    Shown before{1, 1, true, " "}; // the defaults: comma, quote, line breaks replaced by a blank
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        QnAuto::ClearMessageBoxes();
        const std::string path = dir.file("options.csv");
        std::filesystem::remove(path); // each case writes a new file: no question to answer
        Shown shown{};
        bool optionsShown = false;
        auto dialog = Dialog(box);
        Run(*dialog, [&](HWND d) {
            QnAuto::WhenShown(IDD_OPTIONS, [&](HWND o) {
                optionsShown = true;
                HWND edit = QnAuto::Control(o, IDC_LINE_BREAK_REPLACEMENT);
                shown = {QnAuto::ComboIndex(QnAuto::Control(o, IDC_SEPARATOR)),
                         QnAuto::ComboIndex(QnAuto::Control(o, IDC_QUALIFIER)),
                         QnAuto::Checked(QnAuto::Control(o, IDC_REPLACE_LINE_BREAKS)), QnAuto::Text(edit)};
                QnAuto::ChooseCombo(QnAuto::Control(o, IDC_SEPARATOR), c.choose.separatorIndex);
                QnAuto::ChooseCombo(QnAuto::Control(o, IDC_QUALIFIER), c.choose.qualifierIndex);
                QnAuto::SetCheck(QnAuto::Control(o, IDC_REPLACE_LINE_BREAKS), c.choose.replace);
                EXPECT_EQ(QnAuto::Enabled(edit), c.choose.replace);
                if (c.choose.replace) SetWindowTextA(edit, c.choose.replacement.c_str());
                QnAuto::Click(QnAuto::Control(o, IDOK));
            });
            QnAuto::Click(QnAuto::Control(d, IDC_OPTIONS));
            Export(d, path);
        });
        ASSERT_TRUE(optionsShown);
        EXPECT_EQ(shown, before);
        EXPECT_EQ(qntest::ReadFileBytes(path), Cp1250(c.header + "\r\n" + c.line + "\r\n"));
        auto boxes = QnAuto::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Cp1250("1 element wyeksportowano do pliku:    \n") + path);
        CSettings saved;
        saved.Load();
        EXPECT_EQ(saved.separator, c.separator);
        EXPECT_EQ(saved.qualifier, c.qualifier);
        EXPECT_EQ(saved.replaceLineBreaks, c.choose.replace ? 1 : 0);
        if (c.choose.replace) {
            EXPECT_EQ(saved.lineBreakReplacement, c.choose.replacement);
        }
        before = c.choose;
        if (!c.choose.replace) before.replacement = saved.lineBreakReplacement; // kept, unused
    }
}

// The user changes the fields (F2 renames the first column, Delete removes the date, the chooser
// adds two by double-clicks) and the options; the command line, which never saw the dialog's
// settings, writes the same bytes from the same choices given explicitly.
TEST_F(ExportChoicesTest, AChangedDialogWritesWhatTheCommandLineWritesFromExplicitChoices) {
    const std::string mailbox = qntest::SourceDir() + "/examples/sample-mailbox.json";
    qntest::ItemStore box(qntest::ReadFileBytes(mailbox));
    const std::string path = dir.file("dialog.csv");
    std::vector<std::string> columns;
    auto dialog = Dialog(box);
    Run(*dialog, [&](HWND d) {
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        ASSERT_EQ(Column(list, 1), (std::vector<std::string>{"Temat", Cp1250("Data wysłania")}));
        QnAuto::SelectListRows(list, {1});
        QnAuto::Key(list, VK_DELETE);
        QnAuto::SelectListRows(list, {0});
        QnAuto::Key(list, VK_F2);
        HWND editor = GetDlgItem(list, 1000);
        ASSERT_TRUE(IsWindow(editor));
        QnAuto::Type(editor, Cp1250("Tytuł"));
        QnAuto::Key(editor, VK_RETURN);
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        ASSERT_TRUE(chooser);
        HWND available = QnAuto::Control(chooser, IDC_AVAIL_LIST);
        for (const char* name : {"Treść", "Od (nazwy)"}) {
            int row = RowOf(available, Cp1250(name));
            ASSERT_GE(row, 0) << name;
            QnAuto::ClickListCell(available, row, 0, true);
        }
        QnAuto::WhenShown(IDD_OPTIONS, [](HWND o) {
            QnAuto::ChooseCombo(QnAuto::Control(o, IDC_SEPARATOR), 2);
            QnAuto::ChooseCombo(QnAuto::Control(o, IDC_QUALIFIER), 0);
            QnAuto::SetCheck(QnAuto::Control(o, IDC_REPLACE_LINE_BREAKS), false);
            QnAuto::Click(QnAuto::Control(o, IDOK));
        });
        QnAuto::Click(QnAuto::Control(d, IDC_OPTIONS));
        columns = Column(list, 1);
        Export(d, path);
    });
    EXPECT_EQ(columns, (std::vector<std::string>{Cp1250("Tytuł"), Cp1250("Treść"), "Od (nazwy)"}));
    const std::string fromDialog = qntest::ReadFileBytes(path);
    EXPECT_EQ(fromDialog.substr(0, fromDialog.find("\r\n")), Cp1250("'Tytuł'|'Treść'|'Od (nazwy)'"));
    // A body with its line breaks kept.
    EXPECT_NE(fromDialog.find(Cp1250("'Dzień dobry,\r\n\r\nw załączeniu faktura")), std::string::npos);

    const qntest::TempDir fresh; // no settings file
    const std::string cli = dir.file("cli.csv");
    const std::string command =
        "XDG_CONFIG_HOME='" + fresh.str() + "' '" + QN_EXPORT_TOOL + "' --store '" + mailbox +
        "' --folder Inbox --columns '49=Tytuł,80,63' --separator '|' --qualifier \"'\"" +
        " --keep-line-breaks --out '" + cli + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(fromDialog, qntest::ReadFileBytes(cli));
}

TEST_F(ExportChoicesTest, F2RenamesTheSelectedRowAndDeleteRemovesTheSelectedRows) {
    {
        CSettings settings;
        settings.SetKindMappings(1, {{CPropertyDesc(Props::MailSubject), "A"},
                                     {CPropertyDesc(Props::MailCategories), "B"},
                                     {CPropertyDesc(Props::MailCreatorName), "C"},
                                     {CPropertyDesc(Props::MailToDisplay), "D"}});
        settings.Save();
    }
    qntest::ItemStore box(kOneMail);
    auto dialog = Dialog(box);
    Run(*dialog, [](HWND d) {
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        QnAuto::SelectListRows(list, {2});
        QnAuto::Key(list, VK_F2);
        HWND editor = GetDlgItem(list, 1000);
        ASSERT_TRUE(IsWindow(editor));
        EXPECT_EQ(GetFocus(), editor);
        EXPECT_EQ(QnAuto::Text(editor), "C");
        QnAuto::Type(editor, "Autor"); // the whole name is selected: typing replaces it
        QnAuto::Key(editor, VK_RETURN);
        EXPECT_FALSE(IsWindow(editor));
        EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"A", "B", "Autor", "D"}));
        QnAuto::SelectListRows(list, {1, 3});
        QnAuto::Key(list, VK_DELETE);
        EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"A", "Autor"}));
        EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Temat", "Utworzony przez"}));
    });
    CSettings saved;
    saved.Load();
    std::vector<std::pair<ULONG, std::string>> kept;
    for (const auto& [field, column] : saved.GetKindMappings(1))
        kept.emplace_back(field.id, column);
    EXPECT_EQ(kept, (std::vector<std::pair<ULONG, std::string>>{{Props::MailSubject, "A"},
                                                                {Props::MailCreatorName, "Autor"}}));
}

// A double-click adds the field clicked, at the end of the list, and only that one.
TEST_F(ExportChoicesTest, ADoubleClickInTheChooserAddsThatField) {
    qntest::ItemStore box(kOneMail);
    auto dialog = Dialog(box);
    Run(*dialog, [](HWND d) {
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        ASSERT_TRUE(chooser);
        HWND available = QnAuto::Control(chooser, IDC_AVAIL_LIST);
        const int row = RowOf(available, Cp1250("Treść"));
        ASSERT_GT(row, 0);
        QnAuto::SelectListRows(available, {0}); // a selection the double-click replaces
        QnAuto::ClickListCell(available, row, 0, true);
        EXPECT_EQ(Column(list, 0),
                  (std::vector<std::string>{"Temat", Cp1250("Data wysłania"), Cp1250("Treść")}));
        EXPECT_EQ(RowOf(available, Cp1250("Treść")), -1);
    });
}

// The file picked in the file dialog is shown in the path box and is the file written.
TEST_F(ExportChoicesTest, TheFileChosenWithBrowseIsTheOneExported) {
    qntest::ItemStore box(kOneMail);
    const std::string typed = dir.file("typed.csv"), chosen = dir.file("chosen.csv");
    auto dialog = Dialog(box);
    const size_t fileDialogsBefore = QnAuto::FileDialogs().size();
    std::string shown;
    QnAuto::AnswerMessageBox(IDOK);
    const INT_PTR result = Run(*dialog, [&](HWND d) {
        HWND edit = QnAuto::Control(d, IDC_CSV_PATH);
        SetWindowTextA(edit, typed.c_str());
        QnAuto::AnswerFileDialog(chosen);
        QnAuto::Click(QnAuto::Control(d, IDC_BROWSE));
        shown = QnAuto::Text(edit);
        QnAuto::Click(QnAuto::Control(d, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, chosen);
    EXPECT_FALSE(fs::exists(typed));
    EXPECT_EQ(qntest::ReadFileBytes(chosen),
              Cp1250("\"Temat\",\"Data wysłania\"\r\n\"Cena 'netto'; 10|20\",\r\n"));
    ASSERT_EQ(QnAuto::FileDialogs().size(), fileDialogsBefore + 1);
    EXPECT_FALSE(QnAuto::FileDialogs().back().open); // a save dialog
    EXPECT_EQ(QnAuto::FileDialogs().back().defaultExt, "csv");
    CSettings saved;
    saved.Load();
    EXPECT_EQ(saved.csvPath, chosen);
}
