// The small dialogs and controls of the add-in through real Qt widgets: the window-procedure
// guard, the progress window and its modules, the options dialog, the editable field list, the
// links and the about box.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "mapi/QnException.h"
#include "platform/gui/Automation.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinReg.h"
#include "resources/resource.h"
#include "support/ProcessUntil.h"
#include "support/TestSupport.h"
#include "ui/DlgAbout.h"
#include "ui/DlgOptions.h"
#include "ui/ListCtrlMappings.h"
#include "ui/QnDlgProgress.h"
#include "ui/QnHyperLink.h"
#include "ui/ResourceLanguage.h"

namespace fs = std::filesystem;
using qntest::Cp1250;

namespace {

constexpr UINT kHost = 200;

class HostDialog : public QnDialog {
public:
    HostDialog() : QnDialog(kHost, nullptr) {}
    CListCtrlMappings list;
    QnHyperLink left, right, centre, empty;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_FIELD_LIST, list);
        DDX_Control(dx, 301, left);
        DDX_Control(dx, 302, right);
        DDX_Control(dx, 303, centre);
        DDX_Control(dx, 304, empty);
    }
    BOOL OnInitDialog() override {
        QnDialog::OnInitDialog();
        list.SetUpColumns();
        return TRUE;
    }
    afx_msg void OnFail() {
        Error::QnExceptionText error(QN_ERROR_SITE("HostDialog::OnFail"));
        error.SetMessage("Nie udalo sie.");
        throw error;
    }
    afx_msg void OnCrash() { throw std::runtime_error("crash"); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(HostDialog, QnDialog)
ON_BN_CLICKED(305, &HostDialog::OnFail)
ON_BN_CLICKED(306, &HostDialog::OnCrash)
END_MESSAGE_MAP()

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(QnEnsureGuiApplication());
        AfxSetResourceHandle(nullptr);
    }
    void TearDown() override {
        QnAuto::ClearMessageBoxes();
        ResourceLanguage::SetCodeFileForTesting("");
        ResourceLanguage::Instance().Remove();
        AfxSetResourceHandle(nullptr);
    }
    qntest::TempDir dir;

    // The add-in's file "lies" in `dir` with the given progress modules beside it.
    void LayOut(std::initializer_list<const char*> modules) {
        for (const char* m : modules)
            fs::copy_file(fs::path(QN_RESOURCE_MODULE_DIR) / m, dir.path() / m,
                          fs::copy_options::overwrite_existing);
        ResourceLanguage::SetCodeFileForTesting((dir.path() / "QnFernwickExt.dll").string());
    }

    static CExportedPropsMappings Five() {
        return {{CPropertyDesc(Props::MailSubject), "Temat"},
                {CPropertyDesc(Props::MailCategories), "Kategorie"},
                {CPropertyDesc(Props::UserDefined, "Projekt"), "Projekt"},
                {CPropertyDesc(Props::MailCreatorName), "Autor"},
                {CPropertyDesc(Props::MailToDisplay), "Do"}};
    }
};

std::vector<std::string> Column(HWND list, size_t column) {
    std::vector<std::string> out;
    for (const auto& row : QnAuto::ListRows(list))
        out.push_back(row.columns.at(column));
    return out;
}

HWND Editor(HWND list) {
    return GetDlgItem(list, 1000);
}

} // namespace

// ---- the window-procedure guard ------------------------------------------------------------------
TEST_F(DialogsTest, GuardShowsEscapingErrorsAndTheWindowGoesOn) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    QnAuto::AnswerMessageBox(IDOK);
    QnAuto::AnswerMessageBox(IDOK);
    QnAuto::Click(host.GetDlgItem(305)->m_hWnd);
    QnAuto::Click(host.GetDlgItem(306)->m_hWnd);
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Nie udalo sie.");
    EXPECT_EQ(boxes[0].style, 0x50010u);
    EXPECT_EQ(boxes[1].text, "Unhandled exception in Qn window.");
    EXPECT_EQ(boxes[1].style, UINT(MB_OK));
    // Still alive and answering.
    QnAuto::Type(host.GetDlgItem(307)->m_hWnd, "ok");
    EXPECT_EQ(QnAuto::Text(host.GetDlgItem(307)->m_hWnd), "ok");
    host.DestroyWindow();
}

// ---- progress window -------------------------------------------------------------------------------
TEST_F(DialogsTest, ProgressWindowComesFromTheEnglishModuleAlone) {
    LayOut({"QnResEN.dll"});
    QnDlgProgressHolder holder(nullptr);
    QnDlgProgress* dlg = holder.Dialog();
    ASSERT_TRUE(IsWindowVisible(dlg->m_hWnd));
    EXPECT_EQ(QnAuto::Text(QnAuto::Control(dlg->m_hWnd, IDCANCEL)), "Cancel");
    char path[4096] = {};
    GetModuleFileNameA(dlg->ResourceModule(), path, sizeof path);
    EXPECT_EQ(fs::path(path).filename(), "QnResEN.dll");
}

TEST_F(DialogsTest, ProgressWindowPrefersThePolishModule) {
    LayOut({"QnRes.dll", "QnResEN.dll"});
    QnDlgProgressHolder holder(nullptr);
    EXPECT_EQ(QnAuto::Text(QnAuto::Control(holder.Dialog()->m_hWnd, IDCANCEL)), "Anuluj");
}

// An add-in that speaks English (ResEN.dll beside it) takes the English progress window, so that
// its "Cancel" matches the other dialogs.
TEST_F(DialogsTest, ProgressWindowFollowsTheAddinsLanguage) {
    LayOut({"QnRes.dll", "QnResEN.dll"});
    fs::copy_file(QN_RESEN_DLL, dir.path() / "ResEN.dll");
    ResourceLanguage::Instance().Install((dir.path() / "QnFernwickExt.dll").string());
    ASSERT_EQ(ResourceLanguage::Instance().Code(), ResourceLanguage::English);
    {
        QnDlgProgressHolder holder(nullptr);
        EXPECT_EQ(QnAuto::Text(QnAuto::Control(holder.Dialog()->m_hWnd, IDCANCEL)), "Cancel");
    }
    ResourceLanguage::Instance().Remove();
}

TEST_F(DialogsTest, NoProgressModuleIsAnErrorNamingBoth) {
    LayOut({});
    try {
        QnDlgProgressHolder holder(nullptr);
        FAIL() << "a progress window without its modules";
    } catch (const Error::QnExceptionText& error) {
        EXPECT_EQ(error.GetMessage(), "Failed to load resource from modules: 'QnRes.dll, QnResEN.dll'");
    }
}

TEST_F(DialogsTest, CancellingSetsTheFlagOnlyThroughAPumpAndKeepsTheWindow) {
    LayOut({"QnRes.dll"});
    for (int how = 0; how < 2; ++how) {
        QnDlgProgressHolder holder(nullptr);
        QnDlgProgress* dlg = holder.Dialog();
        IQnProgress* progress = holder.Progress();
        progress->SetRange(0, 10);
        HWND cancel = QnAuto::Control(dlg->m_hWnd, IDCANCEL);
        // The click waits in the queue until the operation lets the window pump.
        SendMessageA(cancel, WM_SETFOCUS, 0, 0);
        if (how == 0)
            PostMessageA(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
        else
            PostMessageA(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        EXPECT_FALSE(progress->IsCancelled());
        progress->SetPos(3);
        EXPECT_TRUE(progress->IsCancelled());
        EXPECT_TRUE(IsWindowVisible(dlg->m_hWnd));
    }
}

TEST_F(DialogsTest, EscapeCancelsAndEnterDoesNothing) {
    LayOut({"QnRes.dll"});
    QnDlgProgressHolder holder(nullptr);
    HWND dlg = holder.Dialog()->m_hWnd;
    QnAuto::Key(dlg, VK_RETURN);
    holder.Progress()->SetText("1/2");
    EXPECT_FALSE(holder.Progress()->IsCancelled());
    EXPECT_TRUE(IsWindowVisible(dlg));
    QnAuto::Key(dlg, VK_ESCAPE);
    holder.Progress()->SetTitle(Cp1250("Eksportowanie danych..."));
    EXPECT_TRUE(holder.Progress()->IsCancelled());
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_EQ(QnAuto::Text(QnAuto::Control(dlg, IDC_PROGRESS_STATUS)), "1/2");
    EXPECT_EQ(QnAuto::Text(QnAuto::Control(dlg, IDC_PROGRESS_TITLE)), "Eksportowanie danych...");
}

TEST_F(DialogsTest, ClickingCancelStopsTheOperationAtItsNextCheck) {
    LayOut({"QnRes.dll"});
    QnDlgProgressHolder holder(nullptr);
    HWND cancel = QnAuto::Control(holder.Dialog()->m_hWnd, IDCANCEL);
    QnAuto::Click(cancel);
    EXPECT_TRUE(holder.Progress()->IsCancelled());
}

// ---- options ---------------------------------------------------------------------------------------
TEST_F(DialogsTest, OptionsShowTheStoredCharactersAndConvertBackOnOk) {
    struct Case {
        char separator, qualifier;
        int separatorIndex, qualifierIndex;
        int choose; // separator index chosen before OK
        char expected;
    } cases[] = {
        {'|', '\'', 2, 0, 3, '\t'},
        {';', '"', 0, 1, 1, ','},
        {'\t', '"', 3, 1, 0, ';'},
        {',', '\'', 1, 0, 2, '|'},
    };
    for (const Case& c : cases) {
        CDlgOptions options;
        options.m_separator = c.separator;
        options.m_qualifier = c.qualifier;
        QnAuto::WhenShown(IDD_OPTIONS, [&](HWND d) {
            EXPECT_EQ(QnAuto::ComboIndex(QnAuto::Control(d, IDC_SEPARATOR)), c.separatorIndex);
            EXPECT_EQ(QnAuto::ComboIndex(QnAuto::Control(d, IDC_QUALIFIER)), c.qualifierIndex);
            EXPECT_EQ(QnAuto::ComboItems(QnAuto::Control(d, IDC_SEPARATOR)),
                      (std::vector<std::string>{Cp1250(" ; (średnik)"), Cp1250(" , (przecinek)"), " | ",
                                                " (tabulacja)"}));
            QnAuto::ChooseCombo(QnAuto::Control(d, IDC_SEPARATOR), c.choose);
            QnAuto::Click(QnAuto::Control(d, IDOK));
        });
        EXPECT_EQ(options.DoModal(), IDOK);
        EXPECT_EQ(options.m_separator, c.expected);
        EXPECT_EQ(options.m_qualifier, c.qualifier);
    }
}

TEST_F(DialogsTest, OptionsKeepTheIndexForAnUnknownCharacter) {
    CDlgOptions options;
    options.m_separatorIndex = 1;
    options.m_separator = '#';
    options.m_qualifier = '~';
    options.m_qualifierIndex = 1;
    QnAuto::WhenShown(IDD_OPTIONS, [](HWND d) {
        EXPECT_EQ(QnAuto::ComboIndex(QnAuto::Control(d, IDC_SEPARATOR)), 1);
        EXPECT_EQ(QnAuto::ComboIndex(QnAuto::Control(d, IDC_QUALIFIER)), 1);
        QnAuto::Click(QnAuto::Control(d, IDCANCEL));
    });
    EXPECT_EQ(options.DoModal(), IDCANCEL);
    EXPECT_EQ(options.m_separator, '#'); // Cancel converts nothing
    EXPECT_EQ(options.m_qualifier, '~');
}

TEST_F(DialogsTest, OptionsCheckBoxEnablesTheReplacementAtOnce) {
    CDlgOptions options;
    options.m_replacement = "old";
    QnAuto::WhenShown(IDD_OPTIONS, [](HWND d) {
        HWND edit = QnAuto::Control(d, IDC_LINE_BREAK_REPLACEMENT);
        EXPECT_FALSE(QnAuto::Enabled(edit));
        QnAuto::Click(QnAuto::Control(d, IDC_REPLACE_LINE_BREAKS));
        EXPECT_TRUE(QnAuto::Enabled(edit));
        SetWindowTextA(edit, "");
        QnAuto::Click(QnAuto::Control(d, IDOK));
    });
    options.DoModal();
    EXPECT_EQ(options.m_replaceLineBreaks, 1);
    EXPECT_EQ(options.m_replacement, ""); // an empty replacement is accepted
}

// A click on the check box copies the controls into the members; Cancel (Escape, the button, the
// close box) leaves every option as the window opened with it, OK keeps what was chosen.
TEST_F(DialogsTest, OptionsCancelUndoesWhatTheCheckBoxClickCopied) {
    CDlgOptions options;
    options.m_replaceLineBreaks = 1;
    options.m_replacement = " / ";
    options.m_separator = '|';
    auto untickTypeAndChoose = [](HWND d) {
        QnAuto::Click(QnAuto::Control(d, IDC_REPLACE_LINE_BREAKS)); // unticks
        QnAuto::Click(QnAuto::Control(d, IDC_REPLACE_LINE_BREAKS)); // ticks again
        QnAuto::Type(QnAuto::Control(d, IDC_LINE_BREAK_REPLACEMENT), "X");
        QnAuto::ChooseCombo(QnAuto::Control(d, IDC_SEPARATOR), 3);
        QnAuto::Click(QnAuto::Control(d, IDC_REPLACE_LINE_BREAKS)); // unticks, copying all four
    };
    for (auto close :
         {+[](HWND d) { QnAuto::Key(QnAuto::Control(d, IDC_LINE_BREAK_REPLACEMENT), VK_ESCAPE); },
          +[](HWND d) { QnAuto::Click(QnAuto::Control(d, IDCANCEL)); }}) {
        QnAuto::WhenShown(IDD_OPTIONS, [&](HWND d) {
            untickTypeAndChoose(d);
            close(d);
        });
        EXPECT_EQ(options.DoModal(), IDCANCEL);
        EXPECT_EQ(options.m_replaceLineBreaks, 1);
        EXPECT_EQ(options.m_replacement, " / ");
        EXPECT_EQ(options.m_separator, '|');
        EXPECT_EQ(options.m_separatorIndex, 2);
    }
    std::string typed;
    QnAuto::WhenShown(IDD_OPTIONS, [&](HWND d) {
        untickTypeAndChoose(d);
        typed = QnAuto::Text(QnAuto::Control(d, IDC_LINE_BREAK_REPLACEMENT));
        QnAuto::Click(QnAuto::Control(d, IDOK));
    });
    EXPECT_EQ(options.DoModal(), IDOK);
    EXPECT_EQ(options.m_replaceLineBreaks, 0);
    EXPECT_NE(typed.find('X'), std::string::npos);
    EXPECT_EQ(options.m_replacement, typed);
    EXPECT_EQ(options.m_separator, '\t');
}

// ---- the editable field list ---------------------------------------------------------------------------
TEST_F(DialogsTest, MappingListFillsGetsAndPreselects) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    HWND list = host.list.m_hWnd;
    host.list.FillFromMappings(Five(), CPropertyDesc(Props::UserDefined, "Projekt"));
    auto rows = QnAuto::ListRows(list);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].columns, (std::vector<std::string>{"Temat", "Temat"}));
    EXPECT_EQ(rows[2].columns, (std::vector<std::string>{"Projekt", "Projekt"}));
    EXPECT_TRUE(rows[2].selected && rows[2].focused);
    EXPECT_FALSE(rows[0].selected);
    EXPECT_EQ(host.list.GetMappings(), Five());
    // "projekt" differs in case from the user field: nothing preselected, so the first row is.
    host.list.FillFromMappings(Five(), CPropertyDesc(Props::UserDefined, "projekt"));
    EXPECT_TRUE(QnAuto::ListRows(list)[0].selected);
    EXPECT_EQ(host.list.GetItemCount(), 5);
    host.DestroyWindow();
}

TEST_F(DialogsTest, DeletingAndSwappingRowsKeepTheirFields) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    host.list.FillFromMappings(Five(), CPropertyDesc());
    QnAuto::SelectListRows(host.list.m_hWnd, {2, 3});
    host.list.DeleteSelectedItems();
    auto rows = QnAuto::ListRows(host.list.m_hWnd);
    EXPECT_EQ(Column(host.list.m_hWnd, 1), (std::vector<std::string>{"Temat", "Kategorie", "Do"}));
    EXPECT_TRUE(rows[2].selected && rows[2].focused);
    host.list.SwapItems(0, 1); // the row at 1 moves up
    EXPECT_EQ(Column(host.list.m_hWnd, 1), (std::vector<std::string>{"Kategorie", "Temat", "Do"}));
    rows = QnAuto::ListRows(host.list.m_hWnd);
    EXPECT_TRUE(rows[0].selected && rows[0].focused);
    EXPECT_FALSE(rows[1].selected || rows[1].focused);
    CExportedPropsMappings expected{{CPropertyDesc(Props::MailCategories), "Kategorie"},
                                    {CPropertyDesc(Props::MailSubject), "Temat"},
                                    {CPropertyDesc(Props::MailToDisplay), "Do"}};
    EXPECT_EQ(host.list.GetMappings(), expected);
    host.DestroyWindow();
}

TEST_F(DialogsTest, ClickInTheCsvColumnEditsAndEnterTabAndScrollingCommit) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    HWND list = host.list.m_hWnd;
    host.list.FillFromMappings(Five(), CPropertyDesc());
    struct Case {
        int row;
        int key; // 0: scroll the list
        const char* typed;
    } cases[] = {{1, VK_RETURN, "Kat"}, {3, VK_TAB, "Tw"}, {4, 0, "Adresat"}};
    for (const Case& c : cases) {
        QnAuto::ClickListCell(list, c.row, 1);
        HWND editor = Editor(list);
        ASSERT_TRUE(IsWindow(editor)) << c.typed;
        EXPECT_EQ(GetFocus(), editor);
        QnAuto::Type(editor, c.typed);
        if (c.key)
            QnAuto::Key(editor, c.key);
        else
            QnAuto::ScrollList(list, 0, 1);
        EXPECT_FALSE(IsWindow(editor)) << c.typed;
        EXPECT_EQ(QnAuto::ListRows(list)[size_t(c.row)].columns[1], c.typed);
        // Enter and Tab end the editing in the list, not at the dialog's next control.
        EXPECT_EQ(GetFocus(), list) << c.typed;
    }
    host.DestroyWindow();
}

TEST_F(DialogsTest, EscapeKeepsTheOldNameAndTheFirstColumnIsNeverEdited) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    HWND list = host.list.m_hWnd;
    host.list.FillFromMappings(Five(), CPropertyDesc());
    QnAuto::ClickListCell(list, 0, 0);
    EXPECT_FALSE(IsWindow(Editor(list)));
    QnAuto::ClickListCell(list, 0, 0); // the focused row's first column: the list's own editing is refused
    EXPECT_FALSE(IsWindow(Editor(list)));
    CInPlaceEdit* edit = host.list.EditSubItem(0, 1);
    ASSERT_NE(edit, nullptr);
    HWND editor = edit->m_hWnd;
    QnAuto::Type(editor, "Nowy");
    QnAuto::Key(editor, VK_ESCAPE);
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(QnAuto::ListRows(list)[0].columns[1], "Temat");
    EXPECT_EQ(host.list.EditSubItem(0, 2), nullptr); // no such column
    host.DestroyWindow();
}

TEST_F(DialogsTest, DuplicateCsvNamesAreRefusedIgnoringCase) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    HWND list = host.list.m_hWnd;
    host.list.FillFromMappings(Five(), CPropertyDesc());
    struct Case {
        int row;
        const char* name;
        const char* kept;
        bool refused;
    } cases[] = {{0, "TEMAT", "Temat", true},
                 {1, "do", "Kategorie", true},
                 {1, "", "", false},
                 {0, "Temat", "Temat", false}};
    for (const Case& c : cases) {
        QnAuto::ClearMessageBoxes();
        QnAuto::AnswerMessageBox(IDOK);
        CInPlaceEdit* edit = host.list.EditSubItem(c.row, 1);
        ASSERT_NE(edit, nullptr);
        HWND editor = edit->m_hWnd;
        SetWindowTextA(editor, c.name);
        QnAuto::Key(editor, VK_RETURN);
        EXPECT_EQ(QnAuto::ListRows(list)[size_t(c.row)].columns[1], c.kept) << c.name;
        auto boxes = QnAuto::MessageBoxes();
        EXPECT_EQ(boxes.size(), c.refused ? 1u : 0u) << c.name;
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0].text, Cp1250("Podana nazwa pola w pliku CSV już istnieje!"));
            EXPECT_EQ(boxes[0].style, UINT(MB_OK));
        }
    }
    host.DestroyWindow();
}

TEST_F(DialogsTest, TypingWidensTheEditorUpToTheListsEdge) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    HWND list = host.list.m_hWnd;
    host.list.FillFromMappings(Five(), CPropertyDesc());
    CInPlaceEdit* edit = host.list.EditSubItem(2, 1);
    ASSERT_NE(edit, nullptr);
    RECT before, after, client;
    GetWindowRect(edit->m_hWnd, &before);
    QnAuto::Type(edit->m_hWnd, std::string(60, 'w'));
    GetWindowRect(edit->m_hWnd, &after);
    GetClientRect(list, &client);
    POINT corner{client.right, 0};
    ClientToScreen(list, &corner);
    EXPECT_GT(after.right, before.right);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right, corner.x);
    host.DestroyWindow();
}

// ---- links ---------------------------------------------------------------------------------------------
TEST_F(DialogsTest, LinkAddressesFollowTheirText) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    EXPECT_EQ(host.left.Address(), "http://example.com/a");
    EXPECT_EQ(host.empty.Address(), "");
    host.left.SetLink("https://www.brantwell.example/", "");
    EXPECT_EQ(host.left.Address(), "https://www.brantwell.example/");
    EXPECT_EQ(QnAuto::ToolTip(host.left.m_hWnd), "https://www.brantwell.example/");
    host.right.SetLink("https://r.example/", "Strona");
    EXPECT_EQ(QnAuto::ToolTip(host.right.m_hWnd), "Strona");
    EXPECT_TRUE(host.left.GetStyle() & SS_NOTIFY);
    host.DestroyWindow();
}

TEST_F(DialogsTest, LinksFitTheirTextKeepingTheirAlignment) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    // In the template all three start at the same left edge and are 120 units wide.
    RECT l, r, c;
    GetWindowRect(host.left.m_hWnd, &l);
    GetWindowRect(host.right.m_hWnd, &r);
    GetWindowRect(host.centre.m_hWnd, &c);
    int templateLeft = l.left;
    int templateRight = r.right;
    EXPECT_LT(l.right - l.left, templateRight - templateLeft);
    EXPECT_EQ(r.right, templateRight); // right-aligned keeps its right edge
    EXPECT_GT(r.left, templateLeft);
    int centreOfTemplate = (templateLeft + templateRight) / 2;
    EXPECT_NEAR((c.left + c.right) / 2, centreOfTemplate, 1);
    host.DestroyWindow();
}

TEST_F(DialogsTest, HoverPaintsTheHoverColourUntilThePointerLeaves) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    host.ShowWindow(SW_SHOW);
    EXPECT_EQ(host.left.TextColour(), 0x00FF4200u);
    QnAuto::MoveMouse(host.left.m_hWnd, {2, 2});
    EXPECT_TRUE(host.left.IsOver());
    EXPECT_EQ(host.left.TextColour(), 0x002620B2u);
    EXPECT_EQ(QnCurrentCursor(), LoadCursorA(nullptr, IDC_HAND));
    QnAuto::MoveMouse(host.list.m_hWnd, {5, 5});
    // The link finds on its next check that the pointer has left.
    EXPECT_TRUE(qntest::ProcessUntil([&host] { return !host.left.IsOver(); }));
    EXPECT_EQ(host.left.TextColour(), 0x00FF4200u);
    host.DestroyWindow();
}

TEST_F(DialogsTest, LinksThatCannotBeOpenedAreReported) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    // No handler for the address, and no browser registered for web pages.
    QnAuto::SetShellOpen([](const std::string&, const std::string&) -> INT_PTR { return 31; });
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ".htm");
    QnAuto::AnswerMessageBox(IDOK);
    int beeps = QnBeepCount();
    QnAuto::Click(host.left.m_hWnd);
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to open hyperlink:\n\nThere is no application associated\nwith the "
                             "given filename extension.");
    EXPECT_EQ(boxes[0].style, UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(QnBeepCount(), beeps + 1);
    EXPECT_EQ(QnHyperLink::OpenErrorText(4), "Unknown Error (4) occurred.");
    EXPECT_EQ(QnHyperLink::OpenErrorText(26), "A sharing violation occurred. ");
    QnAuto::SetShellOpen(nullptr);
    host.DestroyWindow();
}

TEST_F(DialogsTest, LinksFallBackToTheBrowserForWebPages) {
    HostDialog host;
    ASSERT_TRUE(host.Create(kHost));
    QnAuto::SetShellOpen([](const std::string&, const std::string&) -> INT_PTR { return 2; });
    std::string started;
    QnAuto::SetCommandStart([&started](const std::string& line) -> UINT {
        started = line;
        return 33;
    });
    HKEY key;
    RegCreateKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("webpage"), 8);
    RegCloseKey(key);
    RegCreateKeyExA(HKEY_CLASSES_ROOT, "webpage\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    const char command[] = "\"/usr/bin/browser\" -new \"%1\" -end";
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command), sizeof command);
    RegCloseKey(key);
    EXPECT_EQ(host.left.OpenLink("https://a.example/", SW_SHOWNORMAL), 33);
    EXPECT_EQ(started, "\"/usr/bin/browser\" -new  https://a.example/");
    QnAuto::SetShellOpen(nullptr);
    QnAuto::SetCommandStart(nullptr);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ".htm");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "webpage");
    host.DestroyWindow();
}

// ---- about -----------------------------------------------------------------------------------------------
TEST_F(DialogsTest, AboutShowsTheVersionOfTheAddInsFile) {
    for (bool withVersion : {true, false}) {
        if (!withVersion) {
            qntest::WriteFileBytes((dir.path() / "QnFernwickExt.dll").string(), "not a module");
            ResourceLanguage::SetCodeFileForTesting((dir.path() / "QnFernwickExt.dll").string());
        }
        CDlgAbout about;
        QnAuto::WhenShown(IDD_ABOUT, [withVersion](HWND d) {
            EXPECT_EQ(QnAuto::Text(QnAuto::Control(d, IDC_ABOUT_VERSION)), withVersion ? "1.0.0" : "0.0.0");
            EXPECT_EQ(QnAuto::ToolTip(QnAuto::Control(d, IDC_ABOUT_LINK)), "https://www.brantwell.example/");
            EXPECT_TRUE(QnAuto::HasPicture(GetDlgItem(d, IDC_STATIC)));
            QnAuto::Key(QnAuto::Control(d, IDOK), VK_RETURN);
        });
        EXPECT_EQ(about.DoModal(), IDOK);
    }
}
