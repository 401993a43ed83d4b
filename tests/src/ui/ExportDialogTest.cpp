// The export dialog and the field chooser over the sample mailbox, driven as a user would through
// the automation interface on real Qt widgets.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/gui/Automation.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "resources/resource.h"
#include "src/engine/ItemStoreFixture.h"
#include "platform/win/WinMessage.h"
#include "support/PstDamage.h"
#include "support/TestSupport.h"
#include "ui/QnDlgProgress.h"
#include "ui/CountWords.h"
#include "ui/DlgAvailFields.h"
#include "ui/DlgExport.h"
#include "ui/ResourceLanguage.h"

namespace fs = std::filesystem;
using qntest::Cp1250;

namespace {

class ExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(QnEnsureGuiApplication());
        AfxSetResourceHandle(nullptr);
        for (const char* m : {"QnRes.dll", "QnResEN.dll"})
            fs::copy_file(fs::path(QN_RESOURCE_MODULE_DIR) / m, dir.path() / m);
        ResourceLanguage::SetCodeFileForTesting((dir.path() / "QnFernwickExt.dll").string());
        ResourceLanguage::Instance().Install((dir.path() / "QnFernwickExt.dll").string()); // Polish
        // Every test starts from no settings file and no stored positions.
        DeleteFileA(CSettings::SettingsFilePath().c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, CSettings::RegistryKey);
    }
    void TearDown() override {
        QnAuto::ClearMessageBoxes();
        ResourceLanguage::Instance().Remove();
        ResourceLanguage::SetCodeFileForTesting("");
        AfxSetResourceHandle(nullptr);
    }

    // The dialog over the sample mailbox's `folder`, the selection holding its items at `selected`.
    std::unique_ptr<CDlgExport> Dialog(const std::string& folder = "Inbox", std::vector<int> selected = {0}) {
        return Dialog(mailbox, folder, std::move(selected));
    }
    template <class D = CDlgExport>
    std::unique_ptr<D> Dialog(qntest::ItemStore& box, const std::string& folder, std::vector<int> selected) {
        QnIMAPIFolder f = box.Folder(folder);
        std::vector<QnIMessage> items = box.Items(folder);
        std::vector<IMessage*> chosen;
        for (int i : selected)
            if (size_t(i) < items.size()) chosen.push_back(items[size_t(i)].Get());
        QnComPtr<Outlook::Selection> selection;
        EXPECT_EQ(QnCreateSelectionOfMessages(chosen, selection.Receive()), S_OK);
        return std::make_unique<D>(QnIMsgStore(box.Store()), f, selection.Get());
    }

    // Runs the dialog; `steps` acts on it once it shows.
    INT_PTR Run(CDlgExport& dialog, std::function<void(HWND)> steps) {
        QnAuto::WhenShown(IDD_EXPORT, std::move(steps));
        return dialog.DoModal();
    }

    std::string Csv(const std::string& name) const { return (dir.path() / name).string(); }

    qntest::TempDir dir;
    qntest::ItemStore mailbox{qntest::ReadFileBytes(qntest::SourceDir() + "/examples/sample-mailbox.json")};
};

// An export dialog that notes each command and system command posted to it (no control of its
// own sends one with a zero lParam), with whether an export or a rescan ran as it came and the
// item that run had last reported (`*position`, kept by the test's progress hook).
struct Noted {
    UINT message;
    WPARAM command;
    bool running, rescanning;
    int position;
};
class NotingExportDialog : public CDlgExport {
public:
    using CDlgExport::CDlgExport;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if ((message == WM_COMMAND || message == WM_SYSCOMMAND) && lParam == 0)
            noted.push_back({message, wParam, IsRunning(), FieldChooser() && FieldChooser()->IsRunning(),
                             position ? *position : -1});
        return CDlgExport::WindowProc(message, wParam, lParam);
    }
    std::vector<Noted> noted;
    const int* position = nullptr;
};

std::vector<std::string> Column(HWND list, size_t column) {
    std::vector<std::string> out;
    for (const auto& row : QnAuto::ListRows(list))
        out.push_back(row.columns.at(column));
    return out;
}

} // namespace

TEST_F(ExportDialogTest, CountWordsFollowPolishAndTheLastTwoDigits) {
    struct Case {
        long long n;
        const char* count;
        const char* result;
    } cases[] = {
        {0, "(0 elementów)", "0 elementów"},        {1, "(1 element)", "1 element"},
        {2, "(2 elementy)", "2 elementy"},          {5, "(5 elementów)", "5 elementów"},
        {12, "(12 elementów)", "12 elementów"},     {22, "(22 elementy)", "22 elementy"},
        {112, "(112 elementów)", "112 elementów"},  {115, "(115 elementów)", "115 elementów"},
        {1002, "(1002 elementy)", "1002 elementy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDlgExport::CountText(c.n), Cp1250(c.count));
        EXPECT_EQ(CDlgExport::ResultText(c.n, "/x.csv"),
                  Cp1250(std::string(c.result) + " wyeksportowano do pliku:    \n/x.csv"));
    }
}

TEST_F(ExportDialogTest, EnglishModuleGivesEnglishWordsDialogsAndFieldNames) {
    fs::copy_file(QN_RESEN_DLL, dir.path() / "ResEN.dll");
    ResourceLanguage::Instance().Install((dir.path() / "QnFernwickExt.dll").string());
    EXPECT_EQ(CDlgExport::CountText(1), "(1 item)");
    EXPECT_EQ(CDlgExport::CountText(3), "(3 items)");
    EXPECT_EQ(CDlgExport::ResultText(12, "a.csv"), "12 items exported to file:    \na.csv");
    auto dialog = Dialog();
    Run(*dialog, [](HWND d) {
        EXPECT_EQ(QnAuto::Text(d), "Brantwell Fernwick - data export");
        EXPECT_EQ(QnAuto::Text(QnAuto::Control(d, IDC_ITEM_COUNT)), "(6 items)");
        EXPECT_EQ(Column(QnAuto::Control(d, IDC_FIELD_LIST), 0)[0], "Subject");
        QnAuto::Key(d, VK_ESCAPE);
    });
}

// "Opcje..." reached by its mnemonic opens the options with their focus rectangle shown, as
// after any key; reached by a click, it stays hidden until a key is pressed.
TEST_F(ExportDialogTest, OptionsOpenedFromTheKeyboardShowTheirFocusRectangle) {
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Alt+O" : "click");
        QnAuto::ForgetLastInput();
        auto dialog = Dialog();
        bool shown = false;
        Run(*dialog, [&](HWND d) {
            EXPECT_EQ(SendMessageA(d, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS, UISF_HIDEFOCUS);
            QnAuto::WhenShown(IDD_OPTIONS, [&](HWND o) {
                shown = true;
                EXPECT_EQ(SendMessageA(o, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS,
                          byKey ? 0 : UISF_HIDEFOCUS);
                HWND focused = GetFocus();
                EXPECT_EQ(SendMessageA(focused, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS,
                          byKey ? 0 : UISF_HIDEFOCUS);
                QnAuto::Key(o, VK_ESCAPE);
            });
            if (byKey)
                QnAuto::Key(QnAuto::Control(d, IDC_CSV_PATH), 'O', false, false, true);
            else
                QnAuto::Click(QnAuto::Control(d, IDC_OPTIONS));
            QnAuto::Key(d, VK_ESCAPE);
        });
        EXPECT_TRUE(shown);
    }
}

TEST_F(ExportDialogTest, ScopeSwitchUpdatesTheCountAtOnce) {
    auto dialog = Dialog("Inbox", {0, 2});
    Run(*dialog, [](HWND d) {
        HWND count = QnAuto::Control(d, IDC_ITEM_COUNT);
        EXPECT_EQ(QnAuto::Text(count), Cp1250("(6 elementów)"));
        QnAuto::ChooseCombo(QnAuto::Control(d, IDC_SCOPE), 1);
        EXPECT_EQ(QnAuto::Text(count), "(2 elementy)");
        QnAuto::Key(d, VK_ESCAPE);
    });
}

TEST_F(ExportDialogTest, ExportWritesTheSameBytesAsTheCommandLine) {
    auto dialog = Dialog();
    std::string path = Csv("inbox.csv");
    QnAuto::AnswerMessageBox(IDOK);
    INT_PTR result = Run(*dialog, [&path](HWND d) {
        HWND edit = QnAuto::Control(d, IDC_CSV_PATH);
        SetWindowTextA(edit, path.c_str());
        QnAuto::Click(QnAuto::Control(d, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Cp1250("6 elementów wyeksportowano do pliku:    \n") + path);
    EXPECT_EQ(boxes[0].style, UINT(MB_ICONINFORMATION));
    // The command line with the settings the dialog saved.
    std::string cli = Csv("cli.csv");
    std::string command = std::string("'") + QN_EXPORT_TOOL + "' --store '" + qntest::SourceDir() +
                          "/examples/sample-mailbox.json' --folder Inbox --out '" + cli + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string fromDialog = qntest::ReadFileBytes(path);
    EXPECT_FALSE(fromDialog.empty());
    EXPECT_EQ(fromDialog, qntest::ReadFileBytes(cli));
}

TEST_F(ExportDialogTest, AnEmptyPathIsRefusedAfterTheSettingsWereSaved) {
    auto dialog = Dialog();
    QnAuto::AnswerMessageBox(IDOK);
    Run(*dialog, [](HWND d) {
        QnAuto::Click(QnAuto::Control(d, IDOK));
        EXPECT_TRUE(IsWindowVisible(d)); // stays open
        QnAuto::Key(d, VK_ESCAPE);
    });
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Cp1250("Proszę podać scieżkę do pliku CSV!"));
    EXPECT_EQ(boxes[0].style, UINT(MB_ICONEXCLAMATION));
    CSettings saved;
    saved.Load();
    EXPECT_EQ(saved.GetKindMappings(1).size(), 2u);
}

// A path Windows would not take is refused, never written under another name: a name of blanks,
// and what the ANSI text of the edit box keeps of letters outside the code page ("日本 €" reads
// "?? €").
TEST_F(ExportDialogTest, PathsWindowsRefusesWriteNoFile) {
    // A Polish desktop: the system's text in Polish too.
    const LANGID before = GetThreadUILanguage();
    SetThreadUILanguage(MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT));
    struct Restore {
        LANGID language;
        ~Restore() { SetThreadUILanguage(language); }
    } restore{before};
    for (const std::string& name : {std::string("   "), Cp1250("?? €.csv")}) {
        SCOPED_TRACE(name);
        QnAuto::ClearMessageBoxes();
        auto dialog = Dialog();
        const std::string path = Csv(name);
        QnAuto::AnswerMessageBox(IDOK);
        Run(*dialog, [&path](HWND d) {
            SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
            QnAuto::Click(QnAuto::Control(d, IDOK));
            EXPECT_TRUE(IsWindowVisible(d)); // stays open
            QnAuto::Key(d, VK_ESCAPE);
        });
        auto boxes = QnAuto::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(
                      Cp1250("Nazwa pliku, nazwa katalogu lub składnia etykiety woluminu jest niepoprawna.")),
                  std::string::npos)
            << boxes[0].text;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() != ".dll") ADD_FAILURE() << "written: " << e.path();
    }
}

TEST_F(ExportDialogTest, BrowseOpensInTheFolderOfThePathTyped) {
    auto dialog = Dialog();
    const std::string path = Csv("raporty.csv");
    Run(*dialog, [&path](HWND d) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        QnAuto::AnswerFileDialog(""); // cancelled
        QnAuto::Click(QnAuto::Control(d, IDC_BROWSE));
        EXPECT_EQ(QnAuto::Text(QnAuto::Control(d, IDC_CSV_PATH)), path);
        QnAuto::Key(d, VK_ESCAPE);
    });
    ASSERT_FALSE(QnAuto::FileDialogs().empty());
    EXPECT_EQ(QnAuto::FileDialogs().back().folder, dir.path().string());
    EXPECT_EQ(QnAuto::FileDialogs().back().initialName, "");
}

// A typed path is read as Windows reads it: the file name's trailing blanks and dots go, a
// relative path is the working folder's, and the message, the edit box and the remembered path
// name the full path. The file dialog opens in the working folder for a relative path.
TEST_F(ExportDialogTest, ATypedPathIsReadAsWindowsReadsIt) {
    const fs::path before = fs::current_path();
    const fs::path here = fs::canonical(dir.path());
    fs::current_path(here);
    struct Restore {
        fs::path path;
        ~Restore() { fs::current_path(path); }
    } restore{before};
    struct Case {
        std::string typed, written;
    } cases[] = {{"eksport.csv  ", "eksport.csv"},
                 {"brak/../drugi.csv. . ", "drugi.csv"},
                 {(here / "trzeci.csv..").string(), "trzeci.csv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QnAuto::ClearMessageBoxes();
        const std::string full = (here / c.written).string();
        std::string shown;
        auto dialog = Dialog();
        QnAuto::AnswerMessageBox(IDOK);
        Run(*dialog, [&](HWND d) {
            SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), c.typed.c_str());
            QnAuto::Click(QnAuto::Control(d, IDOK));
            if (IsWindow(d) && IsWindowVisible(d)) QnAuto::Key(d, VK_ESCAPE); // refused
        });
        auto boxes = QnAuto::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Cp1250("6 elementów wyeksportowano do pliku:    \n") + full);
        EXPECT_TRUE(fs::is_regular_file(full));
        CSettings saved;
        saved.Load();
        EXPECT_EQ(saved.csvPath, full);
    }
    for (const auto& e : fs::directory_iterator(here)) {
        const std::string name = e.path().filename().string();
        if (name.back() == ' ' || name.back() == '.') ADD_FAILURE() << "written: " << name;
    }
    auto dialog = Dialog();
    Run(*dialog, [](HWND d) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), "raport.csv");
        QnAuto::AnswerFileDialog(""); // cancelled
        QnAuto::Click(QnAuto::Control(d, IDC_BROWSE));
        QnAuto::Key(d, VK_ESCAPE);
    });
    ASSERT_FALSE(QnAuto::FileDialogs().empty());
    EXPECT_EQ(QnAuto::FileDialogs().back().folder, here.string());
}

TEST_F(ExportDialogTest, EscapeSavesEverythingAsAnExportWould) {
    auto dialog = Dialog();
    std::string path = Csv("kept.csv");
    Run(*dialog, [&path](HWND d) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        QnAuto::ChooseCombo(QnAuto::Control(d, IDC_SCOPE), 1);
        QnAuto::SelectListRows(QnAuto::Control(d, IDC_FIELD_LIST), {0});
        QnAuto::Click(QnAuto::Control(d, IDC_REMOVE_FIELDS));
        QnAuto::Key(d, VK_ESCAPE);
    });
    CSettings saved;
    saved.Load();
    EXPECT_EQ(saved.csvPath, path);
    EXPECT_EQ(saved.onlySelected, 1);
    ASSERT_EQ(saved.GetKindMappings(1).size(), 1u);
    EXPECT_EQ(saved.GetKindMappings(1).front().second, Cp1250("Data wysłania"));
    // The next dialog shows what was saved.
    auto again = Dialog();
    Run(*again, [&path](HWND d) {
        EXPECT_EQ(QnAuto::Text(QnAuto::Control(d, IDC_CSV_PATH)), path);
        EXPECT_EQ(QnAuto::ComboIndex(QnAuto::Control(d, IDC_SCOPE)), 1);
        QnAuto::Key(d, VK_ESCAPE);
    });
}

TEST_F(ExportDialogTest, MoveButtonsMoveBlocksAndStopAtTheEnds) {
    CSettings settings;
    settings.SetKindMappings(1, {{CPropertyDesc(Props::MailSubject), "A"},
                                 {CPropertyDesc(Props::MailCategories), "B"},
                                 {CPropertyDesc(Props::MailCreatorName), "C"},
                                 {CPropertyDesc(Props::MailToDisplay), "D"}});
    settings.Save();
    auto dialog = Dialog();
    Run(*dialog, [](HWND d) {
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        QnAuto::SelectListRows(list, {0, 2});
        QnAuto::Click(QnAuto::Control(d, IDC_MOVE_UP)); // row 0 is at the top: nothing moves
        EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"A", "B", "C", "D"}));
        QnAuto::Click(QnAuto::Control(d, IDC_MOVE_DOWN));
        EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"B", "A", "D", "C"}));
        auto rows = QnAuto::ListRows(list);
        EXPECT_TRUE(rows[1].selected && rows[3].selected);
        QnAuto::Click(QnAuto::Control(d, IDC_MOVE_DOWN)); // the last row is selected: nothing moves
        EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"B", "A", "D", "C"}));
        QnAuto::Click(QnAuto::Control(d, IDC_MOVE_UP));
        EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"A", "B", "C", "D"}));
        QnAuto::Key(d, VK_ESCAPE);
    });
}

TEST_F(ExportDialogTest, DefinitionFilesOfAnotherKindAreRefused) {
    std::string contacts = Csv("contacts.dat");
    ASSERT_TRUE(CSettings::WriteDefinitionFile(contacts, 8, {{CPropertyDesc(Props::MailSubject), "X"}}));
    std::string broken = Csv("broken.dat");
    qntest::WriteFileBytes(broken, "nonsense");
    std::string mine = Csv("mine.dat");
    auto dialog = Dialog();
    QnAuto::AnswerMessageBox(IDOK);
    QnAuto::AnswerMessageBox(IDOK);
    Run(*dialog, [&](HWND d) {
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        std::vector<std::string> before = Column(list, 1);
        QnAuto::AnswerFileDialog(contacts);
        QnAuto::Click(QnAuto::Control(d, IDC_LOAD_DEFINITION));
        QnAuto::AnswerFileDialog(broken);
        QnAuto::Click(QnAuto::Control(d, IDC_LOAD_DEFINITION));
        EXPECT_EQ(Column(list, 1), before);
        QnAuto::AnswerFileDialog("  " + mine + "  ");
        QnAuto::Click(QnAuto::Control(d, IDC_SAVE_DEFINITION));
        QnAuto::SelectListRows(list, {0});
        QnAuto::Click(QnAuto::Control(d, IDC_REMOVE_FIELDS));
        QnAuto::AnswerFileDialog(mine);
        QnAuto::Click(QnAuto::Control(d, IDC_LOAD_DEFINITION));
        EXPECT_EQ(Column(list, 1), before);
        QnAuto::Key(d, VK_ESCAPE);
    });
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, Cp1250("Zapisane ustawienia są niepoprawne dla folderu tego typu."));
    EXPECT_EQ(boxes[1].text, Cp1250("Wybrany plik jest nieprawidłowy."));
    EXPECT_EQ(boxes[0].style, UINT(MB_OK));
}

TEST_F(ExportDialogTest, ADefinitionThatCannotBeWrittenIsSaid) {
    auto dialog = Dialog();
    // A read-only file that the user agrees to replace.
    std::string path = Csv("x.dat");
    qntest::WriteFileBytes(path, "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    QnAuto::AnswerMessageBox(IDYES);
    QnAuto::AnswerMessageBox(IDOK);
    Run(*dialog, [&path](HWND d) {
        QnAuto::AnswerFileDialog(path);
        QnAuto::Click(QnAuto::Control(d, IDC_SAVE_DEFINITION));
        QnAuto::Key(d, VK_ESCAPE);
    });
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "x.dat already exists.\nDo you want to replace it?");
    EXPECT_EQ(boxes[1].text, Cp1250("Nie można zapisać pliku:\n") + path);
    EXPECT_EQ(boxes[1].style, UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(qntest::ReadFileBytes(path), "old");
}

// A file that exists is replaced only when the user chose it in a file dialog here, or answers
// yes: the path typed, or the one remembered from another folder's export (the same path for
// every kind), is asked about first, and "no" writes and stores nothing.
TEST_F(ExportDialogTest, AFileThatExistsIsReplacedOnlyWhenTheUserSaysSo) {
    const std::string path = Csv("inbox.csv");
    const std::string question = path + Cp1250(" już istnieje.\nCzy chcesz go zamienić?");
    // Inbox to a new file: nothing to ask.
    QnAuto::AnswerMessageBox(IDOK);
    Run(*Dialog(), [&](HWND d) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        QnAuto::Click(QnAuto::Control(d, IDOK));
    });
    ASSERT_EQ(QnAuto::MessageBoxes().size(), 1u);
    const std::string inbox = qntest::ReadFileBytes(path);
    const std::string settingsFile = QnNativePath(CSettings::SettingsFilePath().c_str());
    const std::string settingsBefore = qntest::ReadFileBytes(settingsFile);
    ASSERT_FALSE(settingsBefore.empty());

    // Calendar over the remembered path: asked; "no" keeps the dialog open and the file and the
    // settings as they were.
    QnAuto::ClearMessageBoxes();
    QnAuto::AnswerMessageBox(IDNO);
    Run(*Dialog("Calendar"), [&](HWND d) {
        QnAuto::Click(QnAuto::Control(d, IDOK));
        EXPECT_TRUE(IsWindowVisible(d));
        EXPECT_EQ(qntest::ReadFileBytes(settingsFile), settingsBefore);
        QnAuto::Key(d, VK_ESCAPE);
    });
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, question);
    EXPECT_EQ(boxes[0].style, UINT(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_EQ(qntest::ReadFileBytes(path), inbox);

    // "yes" replaces it.
    QnAuto::ClearMessageBoxes();
    QnAuto::AnswerMessageBox(IDYES);
    QnAuto::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run(*Dialog("Calendar"), [&](HWND d) { QnAuto::Click(QnAuto::Control(d, IDOK)); }), IDOK);
    boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, question);
    EXPECT_NE(qntest::ReadFileBytes(path), inbox);

    // Chosen through "Przeglądaj...", whose own question was answered there: not asked again.
    QnAuto::ClearMessageBoxes();
    QnAuto::AnswerMessageBox(IDYES); // the file dialog's
    QnAuto::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run(*Dialog(),
                  [&](HWND d) {
                      QnAuto::AnswerFileDialog(path);
                      QnAuto::Click(QnAuto::Control(d, IDC_BROWSE));
                      QnAuto::Click(QnAuto::Control(d, IDOK));
                  }),
              IDOK);
    boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "inbox.csv already exists.\nDo you want to replace it?");
    EXPECT_EQ(boxes[1].text, Cp1250("6 elementów wyeksportowano do pliku:    \n") + path);
    EXPECT_EQ(qntest::ReadFileBytes(path), inbox);
}

// The open mailbox's file and the settings file are never the output, however the path names
// them (here through a link and with a detour through the folder).
TEST_F(ExportDialogTest, TheOpenStoreAndTheSettingsFileAreNeverTheOutput) {
    const std::string storeFile = Csv("box.json");
    fs::copy_file(qntest::SourceDir() + "/examples/sample-mailbox.json", storeFile);
    fs::create_symlink(storeFile, Csv("box-link.json"));
    IMsgStore* raw = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenMailboxFile(storeFile, &raw, &error), S_OK) << error;
    qntest::ItemStore box(raw);
    ASSERT_TRUE(CSettings().Save());
    const std::string settingsFile = CSettings::SettingsFilePath(),
                      settingsNative = QnNativePath(settingsFile.c_str());
    const std::string storeBytes = qntest::ReadFileBytes(storeFile);
    struct Case {
        std::string path;
        std::string message;
    };
    for (const Case& c :
         {Case{Csv("box-link.json"), Cp1250("Plik ") + Csv("box-link.json") +
                                         Cp1250(" jest otwartym plikiem danych programu Outlook. "
                                                "Eksport zniszczyłby go; wybierz inny plik.")},
          Case{dir.str() + "/../" + dir.path().filename().string() + "/box.json", ""},
          Case{settingsFile, Cp1250("W pliku ") + settingsFile +
                                 Cp1250(" program przechowuje swoje ustawienia. Wybierz inny plik.")}}) {
        SCOPED_TRACE(c.path);
        QnAuto::ClearMessageBoxes();
        QnAuto::AnswerMessageBox(IDOK);
        const std::string settingsBytes = qntest::ReadFileBytes(settingsNative);
        auto dialog = Dialog<CDlgExport>(box, "Inbox", {0});
        Run(*dialog, [&](HWND d) {
            SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), c.path.c_str());
            QnAuto::Click(QnAuto::Control(d, IDOK));
            EXPECT_TRUE(IsWindowVisible(d));
            EXPECT_EQ(qntest::ReadFileBytes(settingsNative), settingsBytes) << "nothing stored";
            QnAuto::Key(d, VK_ESCAPE);
        });
        auto boxes = QnAuto::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        if (!c.message.empty()) EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].style, UINT(MB_ICONEXCLAMATION));
        EXPECT_EQ(qntest::ReadFileBytes(storeFile), storeBytes);
        CSettings saved; // Escape stored the dialog's state: the settings file is whole
        EXPECT_TRUE(saved.LoadFrom(settingsFile));
    }
}

// What the user would lose without a word is told: settings that cannot be saved (once, not at
// every save), a definition file cut short (by its name), and after a failed run what became of
// the file (the earlier one kept).
TEST_F(ExportDialogTest, FailuresSayWhatBecameOfTheUsersWork) {
    ASSERT_TRUE(CSettings().Save());
    const std::string settingsFile = CSettings::SettingsFilePath();
    fs::permissions(QnNativePath(settingsFile.c_str()), fs::perms::owner_read);
    const std::string def = Csv("mail.dat");
    ASSERT_TRUE(CSettings::WriteDefinitionFile(def, 1, {{CPropertyDesc(Props::MailSubject), "Temat"}}));
    qntest::WriteFileBytes(def, qntest::ReadFileBytes(def).substr(0, 32));
    const std::string path = Csv("inbox.csv");
    qntest::WriteFileBytes(path, "last week's export\r\n");
    mailbox.AddFault({QnFaultPoint::GetProps, "Inbox#2", MAPI_E_DISK_ERROR});
    for (int answer : {IDOK, IDYES /* replace the file that exists */, IDOK, IDOK})
        QnAuto::AnswerMessageBox(answer);
    Run(*Dialog(), [&](HWND d) {
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        const std::vector<std::string> before = Column(list, 1);
        QnAuto::AnswerFileDialog(def);
        QnAuto::Click(QnAuto::Control(d, IDC_LOAD_DEFINITION));
        EXPECT_EQ(Column(list, 1), before);
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        QnAuto::Click(QnAuto::Control(d, IDOK));
        EXPECT_TRUE(IsWindowVisible(d));
        QnAuto::Key(d, VK_ESCAPE); // saves again, fails again: told once
    });
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, Cp1250("Plik definicji jest niekompletny lub uszkodzony:\n") + def);
    EXPECT_EQ(boxes[1].text, path + Cp1250(" już istnieje.\nCzy chcesz go zamienić?"));
    // After the system's text, in the system's language.
    EXPECT_NE(boxes[2].text.find(Cp1250(" (0x5)\n\nNie można zapisać ustawień w pliku:\n") + settingsFile),
              std::string::npos)
        << boxes[2].text;
    EXPECT_EQ(
        boxes[3].text,
        Cp1250("Failed to get properties from item. \nFile system error or PST file size "
               "exceeded 2GB (MAPI_E_DISK_ERROR) (0x80040116).\n\nWcześniejszy plik pozostał bez zmian."));
    EXPECT_EQ(qntest::ReadFileBytes(path), "last week's export\r\n");
    fs::permissions(QnNativePath(settingsFile.c_str()), fs::perms::owner_read | fs::perms::owner_write);
}

// The result box says what the file lacks, as the command line's warnings do: items that could
// not be read, items left out because every column was empty, user-defined columns that no item
// filled, and characters that the code page could not hold.
TEST_F(ExportDialogTest, TheResultSaysWhatTheFileLacks) {
    qntest::ItemStore box(R"({ "folders": [ { "name": "F", "class": "IPF.Note", "items": [
        { "props": { "PR_SUBJECT": "Дмитрий Петров" } }, { "props": { "PR_SUBJECT": "" } },
        { "props": { "PR_SUBJECT": "ok" } }, { "props": { "PR_SUBJECT": "broken" } } ] } ] })");
    box.AddFault({QnFaultPoint::OpenMessage, "F#4", MAPI_E_CORRUPT_DATA});
    const CPropertyDesc subject(Props::MailSubject), client(Props::UserDefined, "Klient");
    struct Case {
        bool english;
        CExportedPropsMappings columns;
        std::string text; // UTF-8, after the path
    };
    const std::string path = Csv("f.csv");
    for (const Case& c : std::vector<Case>{
             {false,
              {{subject, "Temat"}, {client, "Klient"}},
              "3 elementy wyeksportowano do pliku:    \n" + path +
                  "\n\nElementy, których nie można było odczytać (nie ma ich w pliku): 1.\n"
                  "Kolumny pól użytkownika puste we wszystkich elementach: \"Klient\".\n"
                  "Znaki zastąpione znakiem „?”, bo nie ma ich w stronie kodowej 1250: 13.\n"
                  "Aby zachować wszystkie znaki, wybierz w „Opcjach” kodowanie pliku UTF-8."},
             {false,
              {{client, "Klient"}},
              "0 elementów wyeksportowano do pliku:    \n" + path +
                  "\n\nElementy, których nie można było odczytać (nie ma ich w pliku): 1.\n"
                  "Pominięte elementy, w których wszystkie kolumny były puste: 3.\n"
                  "Kolumny pól użytkownika puste we wszystkich elementach: \"Klient\"."},
             {true,
              {{subject, "Subject"}, {client, "Klient"}},
              "3 items exported to file:    \n" + path +
                  "\n\nItems that could not be read (they are not in the file): 1.\n"
                  "User-defined columns empty in every item: \"Klient\".\n"
                  "Characters replaced by \"?\" because code page 1250 lacks them: 13.\n"
                  "To keep every character, choose the file encoding UTF-8 in \"Options\"."},
         }) {
        SCOPED_TRACE(c.text);
        if (c.english && !fs::exists(dir.path() / "ResEN.dll")) {
            fs::copy_file(QN_RESEN_DLL, dir.path() / "ResEN.dll");
            ResourceLanguage::Instance().Install((dir.path() / "QnFernwickExt.dll").string());
        }
        CSettings settings;
        settings.SetKindMappings(1, c.columns);
        ASSERT_TRUE(settings.Save());
        fs::remove(path);
        QnAuto::ClearMessageBoxes();
        QnAuto::AnswerMessageBox(IDOK);
        auto dialog = Dialog<CDlgExport>(box, "F", {0});
        Run(*dialog, [&](HWND d) {
            SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
            QnAuto::Click(QnAuto::Control(d, IDOK));
        });
        auto boxes = QnAuto::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].style, UINT(MB_ICONEXCLAMATION));
        EXPECT_EQ(boxes[0].text, c.english ? c.text : Cp1250(c.text));
    }
}

// What a damaged data file could not give is told: a value whose record is damaged (its cell),
// and a folder whose list of items is damaged (the store's account of it, though every item was
// found through the file's index).
TEST_F(ExportDialogTest, TheResultTellsWhatADamagedDataFileCouldNotGive) {
    const std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    struct Case {
        const char* file;
        const char* folder;
        std::function<bool(std::string&)> damage;
        std::string expected; // UTF-8, after the count and the path
    };
    for (const Case& c : std::vector<Case>{
             {"sample.pst", "myInbox",
              [](std::string& f) {
                  return qntest::pst::BreakRecord(f, 0x200024, PROP_ID(PR_SUBJECT), PT_UNICODE);
              },
              "1 element wyeksportowano do pliku:    \n@\n\n"
              "Wartości, których nie można było odczytać (ich komórki są puste): 1."},
             {"PersonalStorage.pst", "myInbox",
              [](std::string& f) { return qntest::pst::BreakNode(f, 0x808E); },
              "6 elementów wyeksportowano do pliku:    \n@\n\nMagazyn zgłasza uszkodzenie folderu: "},
         }) {
        SCOPED_TRACE(c.file);
        std::string copy = qntest::ReadFileBytes(data + "/pst/" + c.file);
        ASSERT_TRUE(c.damage(copy));
        const std::string file = Csv("damaged.pst");
        qntest::WriteFileBytes(file, copy);
        IMsgStore* raw = nullptr;
        std::string error;
        ASSERT_EQ(QnOpenPstFile(file, &raw, &error), S_OK) << error;
        qntest::ItemStore box(raw);
        const std::string path = Csv("out.csv");
        fs::remove(path);
        QnAuto::ClearMessageBoxes();
        QnAuto::AnswerMessageBox(IDOK);
        auto dialog = Dialog<CDlgExport>(box, c.folder, {0});
        Run(*dialog, [&](HWND d) {
            SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
            QnAuto::Click(QnAuto::Control(d, IDOK));
        });
        auto boxes = QnAuto::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        std::string expected = Cp1250(c.expected);
        expected.replace(expected.find('@'), 1, path);
        EXPECT_EQ(boxes[0].text.substr(0, expected.size()), expected) << boxes[0].text;
        EXPECT_EQ(boxes[0].style, UINT(MB_ICONEXCLAMATION));
    }
}

TEST_F(ExportDialogTest, StoredPositionsOffTheScreenAreIgnored) {
    int width = GetSystemMetrics(SM_CXSCREEN);
    for (bool onScreen : {false, true}) {
        CSettings::WriteWindowPos(CSettings::MainWndPosValue, onScreen ? 30 : width + 100, 10);
        auto dialog = Dialog();
        Run(*dialog, [&](HWND d) {
            RECT r;
            GetWindowRect(d, &r);
            if (onScreen)
                EXPECT_EQ(r.left, 30);
            else
                EXPECT_LT(r.left, width);
            QnAuto::Key(d, VK_ESCAPE);
        });
    }
}

TEST_F(ExportDialogTest, TheChooserInsertsInItsOrderAndTakesBackRemovedFields) {
    auto dialog = Dialog();
    Run(*dialog, [&dialog](HWND d) {
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        ASSERT_TRUE(chooser);
        HWND available = QnAuto::Control(chooser, IDC_AVAIL_LIST);
        std::vector<std::string> offered = Column(available, 0);
        EXPECT_TRUE(
            std::is_sorted(offered.begin(), offered.end(), [](const std::string& a, const std::string& b) {
                return lstrcmpiA(a.c_str(), b.c_str()) < 0;
            }));
        EXPECT_EQ(std::count(offered.begin(), offered.end(), "Temat"), 0); // already exported
        QnAuto::SelectListRows(available, {5, 1, 3});
        std::vector<std::string> picked{offered[1], offered[3], offered[5]};
        QnAuto::Click(QnAuto::Control(chooser, IDOK));
        std::vector<std::string> names = Column(list, 0);
        ASSERT_EQ(names.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()), picked);
        EXPECT_TRUE(QnAuto::ListRows(list)[2].selected); // the first inserted field
        std::vector<std::string> left = Column(available, 0);
        for (const auto& p : picked)
            EXPECT_EQ(std::count(left.begin(), left.end(), p), 0) << p;
        // Removing a field brings it back to the chooser at once.
        QnAuto::SelectListRows(list, {0});
        QnAuto::Click(QnAuto::Control(d, IDC_REMOVE_FIELDS));
        left = Column(available, 0);
        EXPECT_EQ(std::count(left.begin(), left.end(), "Temat"), 1);
        QnAuto::Click(QnAuto::Control(chooser, IDC_HIDE_CHOOSER));
        EXPECT_FALSE(IsWindowVisible(chooser));
        EXPECT_TRUE(IsWindow(chooser));
        QnAuto::Key(d, VK_ESCAPE);
    });
    EXPECT_EQ(dialog->FieldChooser(), nullptr);
}

TEST_F(ExportDialogTest, TypedFieldsKeepTheirBlanksAndCase) {
    auto dialog = Dialog();
    QnAuto::AnswerMessageBox(IDOK);
    Run(*dialog, [](HWND d) {
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        HWND name = QnAuto::Control(chooser, IDC_USER_FIELD_NAME);
        HWND add = QnAuto::Control(chooser, IDC_ADD_USER_FIELD);
        EXPECT_FALSE(QnAuto::Enabled(add));
        QnAuto::Type(name, "   ");
        EXPECT_FALSE(QnAuto::Enabled(add));
        SetWindowTextA(name, " Name ");
        EXPECT_TRUE(QnAuto::Enabled(add));
        QnAuto::Click(add);
        for (const char* typed : {"projekt", "Projekt", "projekt"}) {
            SetWindowTextA(name, typed);
            QnAuto::Click(add);
        }
        std::vector<std::string> shown = Column(QnAuto::Control(chooser, IDC_AVAIL_LIST), 0);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), " Name "), 1);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "projekt"), 1);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "Projekt"), 1);
        QnAuto::Key(d, VK_ESCAPE);
    });
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u); // the second "projekt"
    EXPECT_EQ(boxes[0].text, Cp1250("To pole już istnieje na liście dostępnych pól."));
}

// Tab and Shift+Tab in the CSV-name editor end the editing in the list, as Enter does: the next
// key is the list's (Down moves its row), never the scope combo's.
TEST_F(ExportDialogTest, TabInTheRenameEditorGoesBackToTheList) {
    auto dialog = Dialog();
    Run(*dialog, [](HWND d) {
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        HWND scope = QnAuto::Control(d, IDC_SCOPE);
        int scopeBefore = QnAuto::ComboIndex(scope);
        for (bool back : {false, true}) {
            QnAuto::ClickListCell(list, 0, 1);
            QnAuto::ClickListCell(list, 0, 1); // the focused row's CSV name: the editor opens
            HWND editor = GetDlgItem(list, 1000);
            ASSERT_TRUE(IsWindow(editor));
            std::string name = back ? "Wstecz" : "Naprzod";
            SetWindowTextA(editor, name.c_str());
            QnAuto::Key(editor, VK_TAB, back);
            EXPECT_FALSE(IsWindow(editor));
            EXPECT_EQ(GetFocus(), list) << back;
            EXPECT_EQ(QnAuto::ListRows(list)[0].columns[1], name);
            QnAuto::Key(GetFocus(), VK_DOWN);
            EXPECT_EQ(QnAuto::ComboIndex(scope), scopeBefore);
            EXPECT_TRUE(QnAuto::ListRows(list)[1].focused);
            QnAuto::ClickListCell(list, 0, 0);
        }
        QnAuto::Key(d, VK_ESCAPE);
    });
}

// Enter in the name edit adds the typed name ("Dodaj" is the default button while the edit has the
// focus, and drawn so); once the focus leaves the edit Enter inserts the selected fields again.
TEST_F(ExportDialogTest, EnterInTheNameEditAddsTheTypedName) {
    auto dialog = Dialog();
    Run(*dialog, [](HWND d) {
        HWND exported = QnAuto::Control(d, IDC_FIELD_LIST);
        size_t before = Column(exported, 0).size();
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        HWND name = QnAuto::Control(chooser, IDC_USER_FIELD_NAME);
        HWND add = QnAuto::Control(chooser, IDC_ADD_USER_FIELD);
        HWND insert = QnAuto::Control(chooser, IDOK);
        auto isDefault = [](HWND button) {
            return (GetWindowLongPtrA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        };
        EXPECT_TRUE(isDefault(insert));
        QnAuto::Type(name, "Projekt");
        EXPECT_TRUE(isDefault(add));
        EXPECT_FALSE(isDefault(insert));
        EXPECT_EQ(LOWORD(SendMessageA(chooser, DM_GETDEFID, 0, 0)), IDC_ADD_USER_FIELD);
        QnAuto::Key(name, VK_RETURN);
        HWND available = QnAuto::Control(chooser, IDC_AVAIL_LIST);
        std::vector<std::string> shown = Column(available, 0);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "Projekt"), 1);
        EXPECT_EQ(QnAuto::Text(name), "");
        EXPECT_EQ(Column(exported, 0).size(), before); // nothing inserted
        // Back in the list, Enter is "Wstaw": the new field (selected) goes to the export list.
        SetFocus(available);
        EXPECT_TRUE(isDefault(insert));
        EXPECT_FALSE(isDefault(add));
        QnAuto::Key(available, VK_RETURN);
        std::vector<std::string> names = Column(exported, 0);
        ASSERT_EQ(names.size(), before + 1);
        EXPECT_EQ(names.back(), "Projekt");
        QnAuto::Key(d, VK_ESCAPE);
    });
}

TEST_F(ExportDialogTest, RescanFindsUserFieldsAndDropsTypedOnesItDoesNotFind) {
    auto dialog = Dialog();
    Run(*dialog, [](HWND d) {
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        HWND available = QnAuto::Control(chooser, IDC_AVAIL_LIST);
        SetWindowTextA(QnAuto::Control(chooser, IDC_USER_FIELD_NAME), "Nieznane");
        QnAuto::Click(QnAuto::Control(chooser, IDC_ADD_USER_FIELD));
        std::vector<std::string> before = Column(available, 0);
        EXPECT_EQ(std::count(before.begin(), before.end(), "Projekt"), 0);
        EXPECT_EQ(std::count(before.begin(), before.end(), "Nieznane"), 1);
        QnAuto::Click(QnAuto::Control(chooser, IDC_RESCAN));
        std::vector<std::string> after = Column(available, 0);
        EXPECT_EQ(std::count(after.begin(), after.end(), "Projekt"), 1);
        EXPECT_EQ(std::count(after.begin(), after.end(), "Nieznane"), 0); // typed, not found
        EXPECT_TRUE(IsWindowEnabled(d));
        EXPECT_TRUE(IsWindowEnabled(chooser));
        QnAuto::Key(d, VK_ESCAPE);
    });
}

// The scan reports each item as it has read it; a cancel as it reports the third item keeps
// what the first three items hold, and nothing of the items after them.
TEST_F(ExportDialogTest, ACancelledRescanKeepsTheFieldsFoundSoFar) {
    std::string items;
    for (int k = 1; k <= 6; ++k)
        items += (k > 1 ? "," : "") +
                 std::string(R"({ "class": "IPM.Note", "props": { "PR_SUBJECT": "S" }, "named": [ { "set": )"
                             R"("PS_PUBLIC_STRINGS", "name": "Pole )") +
                 std::to_string(k) + R"(", "type": "PT_STRING8", "value": "x" } ] })";
    qntest::ItemStore big(
        R"({ "store": { "name": "Big" }, "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [)" +
        items + "] } ] }");
    auto dialog = Dialog(big, "Inbox", {0});
    std::vector<int> positions;
    std::vector<std::string> found;
    Run(*dialog, [&](HWND d) {
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        // The user cancels as the scan reports its third item.
        QnDlgProgress::PositionHook() = [&positions](QnDlgProgress& progress, int position) {
            positions.push_back(position);
            if (position == 3) SendMessageA(progress.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        };
        QnAuto::Click(QnAuto::Control(chooser, IDC_RESCAN));
        QnDlgProgress::PositionHook() = nullptr;
        for (const std::string& name : Column(QnAuto::Control(chooser, IDC_AVAIL_LIST), 0))
            if (name.rfind("Pole ", 0) == 0) found.push_back(name);
        QnAuto::Key(d, VK_ESCAPE);
    });
    QnDlgProgress::PositionHook() = nullptr;
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(found, (std::vector<std::string>{"Pole 1", "Pole 2", "Pole 3"}));
}

// Clicks on OK, Cancel and the close box that come while a run goes on do nothing: neither a
// second run nor an end of the dialog. They are posted as the run reports its third item (two
// written) and its pump takes them there; more are posted at the fourth and wait for the pump
// the run itself does next.
TEST_F(ExportDialogTest, ClicksDuringARunDoNoHarm) {
    auto dialog = Dialog<NotingExportDialog>(mailbox, "Inbox", {0});
    const std::string path = Csv("once.csv");
    int position = 0;
    dialog->position = &position;
    QnDlgProgress::PositionHook() = [&](QnDlgProgress& progress, int at) {
        position = at;
        const HWND d = dialog->m_hWnd;
        if (at == 3 || at == 4) {
            PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        if (at == 3) {
            PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
            progress.PumpMessages();
        }
    };
    QnAuto::AnswerMessageBox(IDOK);
    INT_PTR result = Run(*dialog, [&path](HWND d) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    QnDlgProgress::PositionHook() = nullptr;
    EXPECT_EQ(result, IDOK);
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u); // one run, one result
    EXPECT_EQ(boxes[0].text, Cp1250("6 elementów wyeksportowano do pliku:    \n") + path);
    const std::string csv = qntest::ReadFileBytes(path);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7);
    // The click that started the run, then every later one, inside the run: the first three where
    // they were posted, the last two at a later pump of the run (its pace, or its last item).
    struct Expected {
        UINT message;
        WPARAM command;
        bool running;
        int fromPosition, toPosition;
    } expected[] = {{WM_COMMAND, IDOK, false, 0, 0},    {WM_COMMAND, IDOK, true, 3, 3},
                    {WM_COMMAND, IDCANCEL, true, 3, 3}, {WM_SYSCOMMAND, SC_CLOSE, true, 3, 3},
                    {WM_COMMAND, IDOK, true, 4, 6},     {WM_COMMAND, IDCANCEL, true, 4, 6}};
    const auto& noted = dialog->noted;
    ASSERT_EQ(noted.size(), std::size(expected));
    for (size_t k = 0; k < noted.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(noted[k].message, expected[k].message);
        EXPECT_EQ(noted[k].command, expected[k].command);
        EXPECT_EQ(noted[k].running, expected[k].running);
        EXPECT_GE(noted[k].position, expected[k].fromPosition);
        EXPECT_LE(noted[k].position, expected[k].toPosition);
    }
}

// The same during a rescan from the field chooser: the export dialog's commands, its list's
// keys and the chooser's own buttons, all as the scan reports its second item; none of them acts,
// and the scan goes on to its end, once.
TEST_F(ExportDialogTest, ClicksDuringARescanDoNoHarm) {
    auto dialog = Dialog<NotingExportDialog>(mailbox, "Inbox", {0});
    const std::string path = Csv("never.csv");
    int position = 0;
    dialog->position = &position;
    std::vector<int> positions;
    bool optionsShown = false, aboutShown = false;
    std::vector<std::string> rowsBefore, rowsAfter, offered;
    const size_t fileDialogsBefore = QnAuto::FileDialogs().size();
    INT_PTR result = Run(*dialog, [&](HWND d) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        QnAuto::SelectListRows(list, {1});
        rowsBefore = Column(list, 1);
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        ASSERT_TRUE(chooser);
        QnAuto::SelectListRows(QnAuto::Control(chooser, IDC_AVAIL_LIST), {0});
        QnAuto::WhenShown(
            IDD_OPTIONS,
            [&](HWND o) {
                optionsShown = true;
                QnAuto::Key(o, VK_ESCAPE);
            },
            60000);
        QnAuto::WhenShown(
            IDD_ABOUT,
            [&](HWND a) {
                aboutShown = true;
                QnAuto::Key(a, VK_ESCAPE);
            },
            60000);
        QnDlgProgress::PositionHook() = [&](QnDlgProgress& progress, int at) {
            position = at;
            positions.push_back(at);
            if (at != 2) return;
            QnAuto::Click(QnAuto::Control(d, IDOK));
            QnAuto::Click(QnAuto::Control(chooser, IDC_RESCAN));
            for (int id : {IDOK, IDCANCEL, IDC_OPTIONS, IDC_BROWSE, IDC_SAVE_DEFINITION, IDC_LOAD_DEFINITION,
                           IDC_MOVE_UP, IDC_MOVE_DOWN, IDC_REMOVE_FIELDS, IDC_ADD_FIELDS})
                PostMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
            PostMessageA(d, WM_SYSCOMMAND, 16, 0); // the about box's item
            PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
            PostMessageA(list, WM_KEYDOWN, VK_DELETE, 0);
            PostMessageA(list, WM_KEYDOWN, VK_F2, 0);
            PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDC_RESCAN, BN_CLICKED), 0);
            PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            progress.PumpMessages();
        };
        QnAuto::Click(QnAuto::Control(chooser, IDC_RESCAN));
        QnDlgProgress::PositionHook() = nullptr;
        rowsAfter = Column(list, 1);
        offered = Column(QnAuto::Control(chooser, IDC_AVAIL_LIST), 0);
        EXPECT_TRUE(IsWindowVisible(d));
        EXPECT_TRUE(IsWindowEnabled(d));
        EXPECT_TRUE(IsWindowVisible(chooser));
        QnAuto::Key(d, VK_ESCAPE);
    });
    QnAuto::CancelWhenShown();
    QnDlgProgress::PositionHook() = nullptr;
    EXPECT_EQ(result, IDCANCEL); // ended by the Escape after the scan
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "Projekt"), 1) << "the scan went to its end";
    EXPECT_EQ(rowsAfter, rowsBefore);
    EXPECT_FALSE(optionsShown);
    EXPECT_FALSE(aboutShown);
    EXPECT_EQ(QnAuto::FileDialogs().size(), fileDialogsBefore);
    EXPECT_TRUE(QnAuto::MessageBoxes().empty());
    EXPECT_FALSE(fs::exists(path));
    size_t duringScan = 0;
    for (const Noted& n : dialog->noted)
        if (n.position == 2) {
            ++duringScan;
            EXPECT_TRUE(n.rescanning) << n.command;
        }
    EXPECT_GE(duringScan, 12u) << "the ten commands and two system commands arrived during the scan";
}

namespace {
// A store whose Inbox holds `count` plain mails.
std::string ManyMails(int count) {
    std::string items;
    for (int k = 1; k <= count; ++k)
        items +=
            (k > 1 ? "," : "") + std::string(R"({ "class": "IPM.Note", "props": { "PR_SUBJECT": "S" } })");
    return R"({ "store": { "name": "Big" }, "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [)" +
           items + "] } ] }";
}
} // namespace

// While a run pumps the dialog's messages, the dialog's commands that still arrive do nothing, a
// click on the disabled dialog brings the progress window forward (its Cancel stays in reach),
// and a run cut short says so with its count.
TEST_F(ExportDialogTest, DuringARunCommandsWaitAndAClickShowsTheProgress) {
    qntest::ItemStore big(ManyMails(50));
    auto dialog = Dialog(big, "Inbox", {0});
    const std::string path = Csv("big.csv");
    const size_t fileDialogsBefore = QnAuto::FileDialogs().size();
    bool optionsShown = false, aboutShown = false;
    HWND progressWindow = nullptr, activeAfterClick = nullptr;
    std::vector<std::string> rowsBefore, rowsAfter;
    QnAuto::AnswerMessageBox(IDOK);
    Run(*dialog, [&](HWND d) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        HWND list = QnAuto::Control(d, IDC_FIELD_LIST);
        QnAuto::SelectListRows(list, {1});
        rowsBefore = Column(list, 1);
        // Windows that must not open; should one, it is noted and closed.
        QnAuto::WhenShown(
            IDD_OPTIONS,
            [&](HWND o) {
                optionsShown = true;
                QnAuto::Key(o, VK_ESCAPE);
            },
            60000);
        QnAuto::WhenShown(
            IDD_ABOUT,
            [&](HWND a) {
                aboutShown = true;
                QnAuto::Key(a, VK_ESCAPE);
            },
            60000);
        // As the run reaches its second item.
        QnDlgProgress::PositionHook() = [&](QnDlgProgress& shown, int position) {
            if (position != 2) return;
            HWND progress = shown.m_hWnd;
            progressWindow = progress;
            QnAuto::Click(QnAuto::Control(d, IDOK));
            activeAfterClick = GetActiveWindow();
            for (int id : {IDC_OPTIONS, IDC_BROWSE, IDC_SAVE_DEFINITION, IDC_LOAD_DEFINITION, IDC_MOVE_UP,
                           IDC_MOVE_DOWN, IDC_REMOVE_FIELDS, IDC_ADD_FIELDS})
                PostMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
            PostMessageA(d, WM_SYSCOMMAND, 16, 0); // the about box's item
            PostMessageA(list, WM_KEYDOWN, VK_DELETE, 0);
            PostMessageA(list, WM_KEYDOWN, VK_F2, 0);
            // The key pumps the messages posted above while the run is still on.
            QnAuto::Key(progress, VK_ESCAPE);
            rowsAfter = Column(list, 1);
        };
        QnAuto::Click(QnAuto::Control(d, IDOK));
    });
    QnAuto::CancelWhenShown();
    QnDlgProgress::PositionHook() = nullptr;
    ASSERT_TRUE(progressWindow);
    EXPECT_EQ(activeAfterClick, progressWindow);
    EXPECT_FALSE(optionsShown);
    EXPECT_FALSE(aboutShown);
    EXPECT_EQ(QnAuto::FileDialogs().size(), fileDialogsBefore);
    EXPECT_EQ(rowsAfter, rowsBefore);
    EXPECT_EQ(QnAuto::FindDialog(IDD_AVAIL_FIELDS), nullptr);
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string stopped = Cp1250("Eksport przerwano przed końcem folderu.\n");
    ASSERT_EQ(boxes[0].text.rfind(stopped, 0), 0u) << boxes[0].text;
    const long long written = std::stoll(boxes[0].text.substr(stopped.size()));
    EXPECT_EQ(written, 1) << "stopped before the second item";
    EXPECT_EQ(boxes[0].style, UINT(MB_ICONEXCLAMATION));
    // The file holds the header and the lines counted, each whole.
    const std::string csv = qntest::ReadFileBytes(path);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), written + 1);
}

// A rescan from the field chooser while the options dialog is open leaves the export dialog as
// it found it: disabled under its modal window, so no second options dialog can open over it.
TEST_F(ExportDialogTest, ARescanUnderAModalWindowLeavesTheDialogDisabled) {
    auto dialog = Dialog();
    bool disabledAfterRescan = false;
    int optionsOpened = 0;
    Run(*dialog, [&](HWND d) {
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        ASSERT_TRUE(chooser);
        QnAuto::WhenShown(IDD_OPTIONS, [&](HWND options) {
            ++optionsOpened;
            QnAuto::Click(QnAuto::Control(chooser, IDC_RESCAN));
            disabledAfterRescan = !IsWindowEnabled(d);
            QnAuto::Click(QnAuto::Control(d, IDC_OPTIONS)); // a second click on "Opcje...": refused
            QnAuto::Key(options, VK_ESCAPE);
        });
        QnAuto::Click(QnAuto::Control(d, IDC_OPTIONS));
        EXPECT_TRUE(IsWindowEnabled(d)) << "enabled again once the options are closed";
        QnAuto::Key(d, VK_ESCAPE);
    });
    QnAuto::CancelWhenShown();
    EXPECT_TRUE(disabledAfterRescan);
    EXPECT_EQ(optionsOpened, 1);
}

TEST_F(ExportDialogTest, TheAboutBoxOpensFromTheSystemMenu) {
    auto dialog = Dialog();
    bool aboutShown = false;
    QnAuto::WhenShown(IDD_ABOUT, [&aboutShown](HWND about) {
        aboutShown = true;
        QnAuto::Key(about, VK_ESCAPE);
    });
    Run(*dialog, [](HWND d) {
        HMENU menu = GetSystemMenu(d, FALSE);
        char text[64] = {};
        GetMenuStringA(menu, 16, text, sizeof text, MF_BYCOMMAND);
        EXPECT_EQ(std::string(text), "&O programie...");
        QnAuto::ChooseSystemMenu(d, 16);
        QnAuto::Key(d, VK_ESCAPE);
    });
    EXPECT_TRUE(aboutShown);
}

namespace {

// The folder of `store` at a path below its IPM subtree, as the command line lists it ("myInbox").
QnIMAPIFolder FolderAtPath(IMsgStore* store, const std::string& path) {
    ULONG type = 0;
    IUnknown* object = nullptr;
    LPSPropValue top = nullptr;
    if (FAILED(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &top))) return {};
    const HRESULT opened =
        store->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb), &IID_IMAPIFolder,
                         MAPI_BEST_ACCESS, &type, &object);
    MAPIFreeBuffer(top);
    if (FAILED(opened)) return {};
    QnIMAPIFolder folder;
    folder.Attach(static_cast<IMAPIFolder*>(object));
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        IMAPITable* table = nullptr;
        if (FAILED(folder->GetHierarchyTable(0, &table))) return {};
        std::vector<BYTE> storage(CbNewSPropTagArray(2));
        auto* columns = reinterpret_cast<LPSPropTagArray>(storage.data());
        columns->cValues = 2;
        columns->aulPropTag[0] = PR_DISPLAY_NAME;
        columns->aulPropTag[1] = PR_ENTRYID;
        QnSRowSet rows;
        HRESULT hr = HrQueryAllRows(table, columns, nullptr, nullptr, 0, rows.Receive());
        table->Release();
        if (FAILED(hr)) return {};
        QnIMAPIFolder next;
        for (ULONG r = 0; r < rows->cRows; ++r) {
            const SPropValue* p = rows->aRow[r].lpProps;
            if (PROP_TYPE(p[0].ulPropTag) != PT_STRING8 || name != p[0].Value.lpszA) continue;
            if (SUCCEEDED(folder->OpenEntry(p[1].Value.bin.cb,
                                            reinterpret_cast<LPENTRYID>(p[1].Value.bin.lpb), &IID_IMAPIFolder,
                                            MAPI_BEST_ACCESS, &type, &object)))
                next.Attach(static_cast<IMAPIFolder*>(object));
            break;
        }
        if (next.IsEmpty()) return {};
        folder = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return folder;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

} // namespace

TEST_F(ExportDialogTest, EveryDataFileExportsAsTheCommandLineDoes) {
    fs::path data = fs::path(qntest::SharedDataDir()) / "pst";
    if (!fs::exists(data)) GTEST_SKIP() << "no Outlook data files in " << data;
    int exported = 0;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().extension() != ".pst") continue;
        std::string file = entry.path().string();
        // The first folder that holds items, as the command line lists it.
        std::string listing =
            Output("'" + std::string(QN_EXPORT_TOOL) + "' --store '" + file + "' --list 2>/dev/null");
        std::string folderPath;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            size_t last = line.rfind('\t');
            if (last != std::string::npos && std::atoi(line.c_str() + last + 1) > 0) {
                folderPath = line.substr(0, line.find('\t'));
                break;
            }
        }
        if (folderPath.empty()) continue;
        IMsgStore* raw = nullptr;
        std::string error;
        ASSERT_EQ(QnOpenPstFile(file, &raw, &error), S_OK) << error;
        QnIMsgStore store;
        store.Attach(raw);
        QnIMAPIFolder folder = FolderAtPath(raw, folderPath);
        ASSERT_FALSE(folder.IsEmpty()) << file << ": " << folderPath;
        QnComPtr<Outlook::Selection> selection;
        ASSERT_EQ(QnCreateSelectionOfMessages({}, selection.Receive()), S_OK);
        DeleteFileA(CSettings::SettingsFilePath().c_str());
        CDlgExport dialog(store, folder, selection.Get());
        std::string path = Csv(entry.path().stem().string() + "-dialog.csv");
        QnAuto::AnswerMessageBox(IDOK);
        QnAuto::WhenShown(IDD_EXPORT, [&path](HWND d) {
            SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
            QnAuto::Click(QnAuto::Control(d, IDOK));
        });
        ASSERT_EQ(dialog.DoModal(), IDOK) << file;
        std::string cli = Csv(entry.path().stem().string() + "-cli.csv");
        std::system(("'" + std::string(QN_EXPORT_TOOL) + "' --store '" + file + "' --folder '" + folderPath +
                     "' --out '" + cli + "' >/dev/null 2>&1")
                        .c_str());
        std::string fromDialog = qntest::ReadFileBytes(path);
        EXPECT_FALSE(fromDialog.empty()) << file;
        EXPECT_EQ(fromDialog, qntest::ReadFileBytes(cli)) << file << ": " << folderPath;
        ++exported;
    }
    EXPECT_GE(exported, 4);
}

namespace {

// A TZ that names no zone (a folder of the zone database): the run writes every item with its
// dates in UTC, as the command line does, and the user is told the value first.
TEST_F(ExportDialogTest, ATimeZoneThatNamesNoZoneIsToldAndTheRunWritesEveryItem) {
    const char* old = std::getenv("TZ");
    const std::string kept = old ? old : "";
    setenv("TZ", "Europe", 1);
    tzset();
    auto dialog = Dialog();
    const std::string path = Csv("inbox.csv");
    QnAuto::AnswerMessageBox(IDOK);
    QnAuto::AnswerMessageBox(IDOK);
    const INT_PTR result = Run(*dialog, [&path](HWND d) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), path.c_str());
        QnAuto::Click(QnAuto::Control(d, IDOK));
    });
    const std::string cli = Csv("cli.csv");
    const std::string command = std::string("'") + QN_EXPORT_TOOL + "' --store '" + qntest::SourceDir() +
                                "/examples/sample-mailbox.json' --folder Inbox --out '" + cli +
                                "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (old)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(result, IDOK);
    const auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, Cp1250("Zmienna środowiska TZ=Europe nie wskazuje strefy czasowej: daty zostaną "
                                    "wyeksportowane w czasie UTC."));
    EXPECT_EQ(boxes[1].text, Cp1250("6 elementów wyeksportowano do pliku:    \n") + path);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(qntest::ReadFileBytes(path), qntest::ReadFileBytes(cli));
}

} // namespace
