// The dialog framework driven through real Qt widgets: templates, the modal loop and its keys,
// command and notification routing, data exchange, the queue, timers, the system menu, and the
// readers of templates and pictures on damaged data.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "platform/com/Picture.h"
#include "platform/gui/Afx.h"
#include "platform/gui/Automation.h"
#include "platform/gui/QnQtHost.h"
#include "platform/gui/DialogTemplate.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"
#include "support/ProcessUntil.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kDialog = 100;

struct GuiApp {
    GuiApp() {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QnEnsureGuiApplication();
    }
};

class TestDialog : public CDialog {
public:
    explicit TestDialog(CWnd* owner = nullptr) : CDialog(kDialog, owner) {}
    std::string name = "start";
    int checked = 0;
    int choice = -1;
    std::vector<std::string> events;
    CComboBox combo;
    CListCtrl list;
    CListCtrl* listControl = &list;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, 13, combo);
        DDX_Control(dx, 14, *listControl);
        DDX_Text(dx, 10, name);
        DDX_Check(dx, 12, checked);
        DDX_CBIndex(dx, 13, choice);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        combo.AddString("jeden");
        combo.AddString("dwa");
        listControl->InsertColumn(0, "Kolumna", LVCFMT_LEFT, 100);
        listControl->InsertItem(0, "a");
        listControl->InsertItem(1, "b");
        GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 0x110, "O programie");
        return TRUE;
    }
    afx_msg void OnCount() { events.push_back("count"); }
    afx_msg void OnNameChange() { events.push_back("change:" + GetWindowTextOf(10)); }
    afx_msg void OnChoice() { events.push_back("choice:" + std::to_string(combo.GetCurSel())); }
    afx_msg void OnStaticClicked() { events.push_back("static"); }
    afx_msg void OnListDouble(NMHDR* header, LRESULT*) {
        events.push_back("dblclk:" + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem));
    }
    afx_msg void OnListKey(NMHDR* header, LRESULT*) {
        events.push_back("key:" + std::to_string(reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey));
    }
    afx_msg void OnSysCommand(UINT id, LPARAM) {
        if (id == 0x110)
            events.push_back("about");
        else
            Default();
    }
    std::string GetWindowTextOf(int id) {
        std::string text;
        GetDlgItemText(id, text);
        return text;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_BN_CLICKED(11, &TestDialog::OnCount)
ON_EN_CHANGE(10, &TestDialog::OnNameChange)
ON_CBN_SELCHANGE(13, &TestDialog::OnChoice)
ON_STN_CLICKED(15, &TestDialog::OnStaticClicked)
ON_NOTIFY(NM_DBLCLK, 14, &TestDialog::OnListDouble)
ON_NOTIFY(LVN_KEYDOWN, 14, &TestDialog::OnListKey)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

// A list that takes its own double clicks: the parent never sees them.
class ReflectingList : public CListCtrl {
public:
    int doubles = 0;

protected:
    afx_msg void OnDouble(NMHDR*, LRESULT*) { ++doubles; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ReflectingList, CListCtrl)
ON_NOTIFY_REFLECT(NM_DBLCLK, &ReflectingList::OnDouble)
END_MESSAGE_MAP()

// A static that colours its own text when its parent asks.
class RedStatic : public CStatic {
public:
    int asked = 0;

protected:
    afx_msg HBRUSH CtlColor(CDC* dc, UINT) {
        ++asked;
        dc->SetTextColor(RGB(200, 0, 0));
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RedStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class ReflectingDialog : public TestDialog {
public:
    ReflectingDialog() { listControl = &reflecting; }
    ReflectingList reflecting;
};

class GuiTest : public ::testing::Test {
protected:
    GuiApp app;
    void TearDown() override { QnAuto::ClearMessageBoxes(); }
};

std::vector<BYTE> TemplateBytes() {
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(kDialog), RT_DIALOG);
    const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, r)));
    return std::vector<BYTE>(p, p + SizeofResource(nullptr, r));
}

} // namespace

TEST_F(GuiTest, TemplateReadsAndDamagedTemplatesAreRefusedWithAReason) {
    std::vector<BYTE> bytes = TemplateBytes();
    QnDialogTemplate tpl;
    std::string error;
    ASSERT_TRUE(QnParseDialogTemplate(bytes.data(), bytes.size(), tpl, error)) << error;
    EXPECT_EQ(tpl.cx, 200);
    EXPECT_EQ(tpl.cy, 150);
    ASSERT_EQ(tpl.items.size(), 9u);
    EXPECT_EQ(tpl.items[1].id, 10u);
    EXPECT_EQ(tpl.items[1].classAtom, 0x81);
    EXPECT_EQ(tpl.items[5].className,
              u"SYSLISTVIEW32"); // the resource compiler writes class names upper-case
    EXPECT_EQ(tpl.face, u"MS Shell Dlg");
    // Every cut of the template is refused with a reason, never read past its end.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<BYTE> cut(bytes.begin(), bytes.begin() + long(n));
        error.clear();
        EXPECT_FALSE(QnParseDialogTemplate(cut.data(), cut.size(), tpl, error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
    bytes[0] = 2;
    EXPECT_FALSE(QnParseDialogTemplate(bytes.data(), bytes.size(), tpl, error));
    EXPECT_EQ(error, "not an extended dialog template");
}

TEST_F(GuiTest, DibReaderDecodesDepthsAndRefusesDamage) {
    // A 2 x 2 bitmap of 24 bits, bottom row first: blue, green / red, white.
    std::vector<BYTE> dib(40 + 16, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    put32(0, 40);
    put32(4, 2);
    put32(8, 2);
    dib[12] = 1;
    dib[14] = 24;
    const BYTE pixels[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0};
    std::memcpy(&dib[40], pixels, 16);
    QnPixels px;
    std::string error;
    ASSERT_TRUE(QnDecodeDib(dib.data(), dib.size(), false, px, error)) << error;
    EXPECT_EQ(px.argb, (std::vector<uint32_t>{0xFFFF0000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u}));

    struct Case {
        const char* what;
        size_t size;
        int width, height, bits;
        const char* error;
    } cases[] = {
        {"header cut", 30, 2, 2, 24, "the bitmap header is damaged"},
        {"no width", 56, 0, 2, 24, "the bitmap's size is out of range"},
        {"huge", 56, 100000, 2, 24, "the bitmap's size is out of range"},
        {"odd depth", 56, 2, 2, 7, "the bitmap has 7 bits per pixel"},
        {"pixels cut", 50, 2, 2, 24, "the bitmap's pixels run past its end"},
        {"palette past end", 56, 2, 2, 8, "the bitmap's pixels run past its end"},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bad = dib;
        std::memcpy(&bad[4], &c.width, 4);
        std::memcpy(&bad[8], &c.height, 4);
        bad[14] = BYTE(c.bits);
        bad.resize(c.size);
        EXPECT_FALSE(QnDecodeDib(bad.data(), bad.size(), false, px, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    std::vector<QnIconGroupEntry> entries;
    const BYTE group[6] = {0, 0, 1, 0, 1, 0};
    EXPECT_FALSE(QnParseIconGroup(group, sizeof group, entries, error));
    EXPECT_EQ(error, "the icon group's entries run past its end");
}

TEST_F(GuiTest, ModalDialogEndsWithEnterEscapeAndTheCloseBox) {
    struct Case {
        const char* how;
        INT_PTR expected;
    } cases[] = {{"enter", IDOK}, {"escape", IDCANCEL}, {"close", IDCANCEL}, {"ok", IDOK}};
    for (const Case& c : cases) {
        TestDialog dlg;
        std::string how = c.how;
        QnAuto::WhenShown(kDialog, [how](HWND d) {
            HWND edit = QnAuto::Control(d, 10);
            if (how == "enter") QnAuto::Key(edit, VK_RETURN);
            if (how == "escape") QnAuto::Key(edit, VK_ESCAPE);
            if (how == "close") QnAuto::CloseWindow(d);
            if (how == "ok") QnAuto::Click(QnAuto::Control(d, IDOK));
        });
        EXPECT_EQ(dlg.DoModal(), c.expected) << c.how;
        EXPECT_EQ(dlg.m_hWnd, nullptr) << c.how;
    }
}

// A host program's own window (qnoutlook's Explorer) as a window handle: a modal dialog owned by
// it disables it, so that its widgets take no click and it cannot be closed; a click on it brings
// the dialog forward instead. Once the dialog ends, all works again.
TEST_F(GuiTest, AHostWindowTakesNoInputWhileADialogItOwnsIsOpen) {
    QWidget host;
    host.resize(300, 200);
    auto* button = new QPushButton(QStringLiteral("Eksport"), &host);
    button->resize(100, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    host.show();
    HWND h = QnHostWindow(button);
    ASSERT_TRUE(h);
    EXPECT_EQ(QnHostWindow(&host), h);
    const auto click = [button] {
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
    };
    click();
    EXPECT_EQ(clicks, 1);

    TestDialog dlg(CWnd::FromHandle(h));
    bool enabled = true, stillShown = false;
    HWND activeAfterClick = nullptr, dialog = nullptr, activeWhenHostActivated = nullptr;
    QnAuto::WhenShown(kDialog, [&](HWND d) {
        dialog = d;
        enabled = IsWindowEnabled(h);
        QApplication::setActiveWindow(&host);
        activeWhenHostActivated = GetActiveWindow();
        click();
        activeAfterClick = GetActiveWindow();
        QCloseEvent close;
        QApplication::sendEvent(&host, &close);
        stillShown = host.isVisible() && !close.isAccepted();
        QnAuto::Key(d, VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(clicks, 1) << "the click under the dialog reached the host";
    EXPECT_EQ(activeAfterClick, dialog) << "the click brings the dialog forward";
    EXPECT_EQ(activeWhenHostActivated, dialog) << "a disabled window is never the active one";
    EXPECT_TRUE(stillShown);
    EXPECT_TRUE(IsWindowEnabled(h));
    click();
    EXPECT_EQ(clicks, 2);
}

// A run's windows: the export dialog and the field chooser it owns are disabled, the progress
// window is the enabled popup. Activating the chooser (a window manager does so for a click on
// its frame, and raises it) brings the progress window forward again, as a click on the export
// dialog does.
TEST_F(GuiTest, ActivatingADisabledDialogBringsTheEnabledPopupForward) {
    TestDialog owner, chooser, progress;
    ASSERT_TRUE(owner.Create(kDialog));
    ASSERT_TRUE(chooser.Create(kDialog, &owner));
    ASSERT_TRUE(progress.Create(kDialog, &owner));
    for (auto [dialog, title] :
         {std::pair{&owner, "owner"}, {&chooser, "chooser"}, {&progress, "progress"}}) {
        ::SetWindowTextA(dialog->m_hWnd, title);
        dialog->ShowWindow(SW_SHOW);
    }
    SetForegroundWindow(progress.m_hWnd);
    QnAuto::Process();
    owner.EnableWindow(FALSE);
    chooser.EnableWindow(FALSE);
    auto activate = [](const char* title) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowTitle() == QLatin1String(title)) QApplication::setActiveWindow(top);
        QnAuto::Process(20);
        QWidget* active = QApplication::activeWindow();
        return active ? active->windowTitle().toStdString() : std::string("none");
    };
    EXPECT_EQ(activate("chooser"), "progress");
    EXPECT_EQ(activate("owner"), "progress");
    chooser.EnableWindow(TRUE); // enabled again, it keeps its activation
    EXPECT_EQ(activate("chooser"), "chooser");
    for (CDialog* dialog : {&progress, &chooser, &owner})
        dialog->DestroyWindow();
}

TEST_F(GuiTest, ControlsRouteTheirNotificationsAndDataExchangeReadsThemBack) {
    TestDialog dlg;
    QnAuto::WhenShown(kDialog, [](HWND d) {
        EXPECT_EQ(QnAuto::Text(QnAuto::Control(d, 10)), "start");
        QnAuto::Type(QnAuto::Control(d, 10), "ab");
        QnAuto::Click(QnAuto::Control(d, 11));
        QnAuto::ChooseCombo(QnAuto::Control(d, 13), 1);
        QnAuto::SetCheck(QnAuto::Control(d, 12), true);
        QnAuto::Click(QnAuto::Control(d, 15));
        QnAuto::ClickListCell(QnAuto::Control(d, 14), 1, 0, true);
        QnAuto::Click(QnAuto::Control(d, IDOK));
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.name, "abstart");
    EXPECT_EQ(dlg.checked, 1);
    EXPECT_EQ(dlg.choice, 1);
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"change:start", "change:astart", "change:abstart",
                                                    "count", "choice:1", "static", "dblclk:1"}));
}

TEST_F(GuiTest, NotificationsReachTheControlFirstWhenItReflectsThem) {
    ReflectingDialog dlg;
    QnAuto::WhenShown(kDialog, [](HWND d) {
        QnAuto::ClickListCell(QnAuto::Control(d, 14), 0, 0, true);
        QnAuto::Key(QnAuto::Control(d, 14), VK_ESCAPE);
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.reflecting.doubles, 1);
    EXPECT_TRUE(std::find(dlg.events.begin(), dlg.events.end(), "dblclk:0") == dlg.events.end());
}

TEST_F(GuiTest, StaticsAskForTheirColourWhenTheyPaint) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(kDialog));
    RedStatic red;
    ASSERT_TRUE(red.SubclassDlgItem(15, &dlg));
    dlg.ShowWindow(SW_SHOW);
    red.UpdateWindow();
    EXPECT_TRUE(qntest::ProcessUntil([&red] { return red.asked > 0; }));
    EXPECT_EQ(QnAuto::TextColour(red.m_hWnd), RGB(200, 0, 0));
    red.UnsubclassWindow();
    dlg.DestroyWindow();
}

TEST_F(GuiTest, TabMovesTheFocusAndMnemonicsPressButtons) {
    TestDialog dlg;
    QnAuto::WhenShown(kDialog, [&dlg](HWND d) {
        HWND edit = QnAuto::Control(d, 10);
        SetFocus(edit);
        QnAuto::Key(edit, VK_TAB);
        EXPECT_EQ(GetFocus(), QnAuto::Control(d, 11));
        QnAuto::Key(GetFocus(), 'L', false, false, true); // Alt+L: "&Licz"
        EXPECT_EQ(dlg.events.back(), "count");
        QnAuto::Key(GetFocus(), VK_ESCAPE);
    });
    dlg.DoModal();
}

TEST_F(GuiTest, ListKeysReachTheParentBeforeTheList) {
    TestDialog dlg;
    QnAuto::WhenShown(kDialog, [](HWND d) {
        HWND list = QnAuto::Control(d, 14);
        QnAuto::ClickListCell(list, 0, 0);
        QnAuto::Key(list, VK_F2);
        QnAuto::Key(list, VK_DOWN);
        EXPECT_TRUE(QnAuto::ListRows(list)[1].focused); // the list moved on after its parent heard the key
        QnAuto::Key(list, VK_ESCAPE);
    });
    dlg.DoModal();
    EXPECT_EQ(std::count(dlg.events.begin(), dlg.events.end(), "key:113"), 1);
    EXPECT_EQ(std::count(dlg.events.begin(), dlg.events.end(), "key:40"), 1);
}

// The caption shows the boxes the window's styles ask for: a dialog template's modal frame has the
// close box only, never minimise or maximise.
TEST_F(GuiTest, TheCaptionsBoxesFollowTheStyles) {
    const auto hints = [](const QString& title) {
        Qt::WindowFlags f;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title) f = w->windowFlags();
        return std::tuple{bool(f & Qt::WindowCloseButtonHint), bool(f & Qt::WindowMinimizeButtonHint),
                          bool(f & Qt::WindowMaximizeButtonHint)};
    };
    for (const auto& [style, expected] :
         {std::tuple{WS_CAPTION | WS_SYSMENU, std::tuple{true, false, false}},
          std::tuple{WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, std::tuple{true, true, false}},
          std::tuple{WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, std::tuple{true, true, true}},
          std::tuple{WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, std::tuple{false, false, false}}}) {
        HWND h = CreateWindowExA(0, "#32770", "Okno", style | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_TRUE(h);
        EXPECT_EQ(hints(QStringLiteral("Okno")), expected) << std::hex << style;
        DestroyWindow(h);
    }
    TestDialog dlg;
    std::tuple<bool, bool, bool> shown;
    QnAuto::WhenShown(kDialog, [&](HWND d) {
        shown = hints(QStringLiteral("Próba łączności"));
        QnAuto::Key(d, VK_ESCAPE);
    });
    dlg.DoModal();
    EXPECT_EQ(shown, std::tuple(true, false, false));
}

TEST_F(GuiTest, TheSystemMenuCarriesAppendedItemsToTheDialog) {
    TestDialog dlg;
    QnAuto::WhenShown(kDialog, [](HWND d) {
        HMENU menu = GetSystemMenu(d, FALSE);
        ASSERT_EQ(GetMenuItemID(menu, GetMenuItemCount(menu) - 1), 0x110u);
        QnAuto::ChooseSystemMenu(d, 0x110);
        QnAuto::ChooseSystemMenu(d, SC_CLOSE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // An edit sends its change notification for the text that data exchange puts in, too.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"change:start", "about"}));
}

// The keyboard reaches the system menu's added items with the menu key or Shift+F10, from any
// control of the dialog: a Linux window manager keeps Alt+Space for itself.
TEST_F(GuiTest, TheMenuKeyOpensTheSystemMenu) {
    for (const auto& [control, vk, shift] : {std::tuple{11, VK_APPS, false}, std::tuple{14, VK_APPS, false},
                                             std::tuple{12, VK_F1 + 9, true}}) {
        SCOPED_TRACE(control);
        TestDialog dlg;
        QStringList shown;
        QnAuto::WhenShown(kDialog, [&, control = control, vk = vk, shift = shift](HWND d) {
            // The menu runs its own loop: a timer looks in on it, takes the last item and ends it.
            QTimer watch;
            int looks = 0;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu && ++looks < 300) return;
                watch.stop();
                if (!menu) return;
                for (QAction* a : menu->actions())
                    if (!a->isSeparator()) shown << a->text();
                menu->setActiveAction(menu->actions().last());
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &enter);
            });
            watch.start(10);
            QnAuto::Key(QnAuto::Control(d, control), vk, shift);
            while (watch.isActive()) QnAuto::Process();
            QnAuto::Key(d, VK_ESCAPE);
        });
        dlg.DoModal();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.last(), QStringLiteral("O programie"));
        EXPECT_EQ(std::count(dlg.events.begin(), dlg.events.end(), "about"), 1);
    }
}

// The system's own items of the system menu speak the user's display language, as on Windows: a
// Polish dialog on a Polish desktop shows no English "Move" and "Close".
TEST_F(GuiTest, TheSystemMenuSpeaksTheUsersLanguage) {
    const LANGID before = GetThreadUILanguage();
    for (const auto& [language, move, close] :
         {std::tuple{LANGID(0x0415), "&Przenieś", "&Zamknij\tAlt+F4"}, std::tuple{LANGID(0x0409), "&Move", "&Close\tAlt+F4"}}) {
        SetThreadUILanguage(language);
        TestDialog dlg;
        std::string moveText, closeText;
        QnAuto::WhenShown(kDialog, [&](HWND d) {
            char text[64] = {};
            HMENU menu = GetSystemMenu(d, FALSE);
            GetMenuStringA(menu, SC_MOVE, text, sizeof text, MF_BYCOMMAND);
            moveText = text;
            GetMenuStringA(menu, SC_CLOSE, text, sizeof text, MF_BYCOMMAND);
            closeText = text;
            QnAuto::Key(d, VK_ESCAPE);
        });
        dlg.DoModal();
        EXPECT_EQ(moveText, qntest::Cp1250(move));
        EXPECT_EQ(closeText, qntest::Cp1250(close));
    }
    SetThreadUILanguage(before);
}

// A static's mnemonic letter is underlined as a check box's is ("&Nazwa:" shows "Nazwa:" with its
// N underlined).
TEST_F(GuiTest, StaticsUnderlineTheirMnemonic) {
    TestDialog dlg;
    QString shown;
    QnAuto::WhenShown(kDialog, [&](HWND d) {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* label = qobject_cast<QLabel*>(w); label && label->window()->isVisible() &&
                                                        label->text().contains(QStringLiteral("azwa")))
                shown = label->text();
        QnAuto::Key(d, VK_ESCAPE);
    });
    dlg.DoModal();
    EXPECT_EQ(shown, QStringLiteral("<u>N</u>azwa:"));
}

TEST_F(GuiTest, PostedMessagesWaitInOrderAndSentOnesRunAtOnce) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(kDialog));
    PostMessageA(dlg.m_hWnd, WM_USER + 1, 1, 0);
    PostMessageA(dlg.m_hWnd, WM_USER + 2, 2, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_EQ(SendMessageA(dlg.GetDlgItem(10)->m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), TRUE);
    EXPECT_EQ(QnGetWindowText(dlg.GetDlgItem(10)->m_hWnd), "x");
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
    dlg.DestroyWindow();
    EXPECT_FALSE(IsWindow(msg.hwnd));
}

TEST_F(GuiTest, TimersPostTheirMessageUntilKilled) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(kDialog));
    ASSERT_EQ(SetTimer(dlg.m_hWnd, 7, 10, nullptr), 7u);
    ASSERT_EQ(SetTimer(dlg.m_hWnd, 8, 10000, nullptr), 8u); // should timer 7 never come
    int ticks = 0;
    bool late = false;
    while (ticks < 2 && !late) {
        WaitMessage();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == WM_TIMER) {
                if (msg.wParam == 7) ++ticks;
                if (msg.wParam == 8) late = true;
            }
    }
    EXPECT_FALSE(late) << ticks << " ticks in 10 s";
    EXPECT_TRUE(KillTimer(dlg.m_hWnd, 8));
    EXPECT_TRUE(KillTimer(dlg.m_hWnd, 7));
    EXPECT_FALSE(KillTimer(dlg.m_hWnd, 7));
    dlg.DestroyWindow();
}

TEST_F(GuiTest, DialogUnitsFollowTheTemplateFont) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(kDialog));
    RECT client, edit;
    GetClientRect(dlg.m_hWnd, &client);
    dlg.GetDlgItem(10)->GetWindowRect(&edit);
    // 200 x 150 units; the edit is 100 units wide: half the client minus nothing.
    EXPECT_NEAR(double(edit.right - edit.left) / double(client.right), 0.5, 0.02);
    EXPECT_GT(client.right, 250);
    EXPECT_LT(client.right, 450);
    dlg.DestroyWindow();
}

TEST_F(GuiTest, MessageBoxesAreAnsweredFromTheQueueAndRecorded) {
    QnAuto::AnswerMessageBox(IDNO);
    EXPECT_EQ(AfxMessageBox("Pytanie?", MB_YESNO | MB_ICONQUESTION), IDNO);
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Pytanie?");
    EXPECT_EQ(boxes[0].style, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(boxes[0].utf8, "Pytanie?");
}

// The wide box shows every character: the ANSI text beside it has "?" for what Windows-1250 lacks.
TEST_F(GuiTest, TheWideMessageBoxShowsWhatTheCodePageLacks) {
    ASSERT_EQ(GetACP(), 1250u);
    QnAuto::AnswerMessageBox(IDOK);
    EXPECT_EQ(AfxMessageBox(QnUtf8ToWide("Pola „Проект” i 😀"), MB_ICONEXCLAMATION), IDOK);
    QnAuto::AnswerMessageBox(IDOK);
    AfxMessageBox(qntest::Cp1250("Zwykły"), MB_OK); // an ANSI box after it has only its own text
    auto boxes = QnAuto::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].utf8, "Pola „Проект” i 😀");
    EXPECT_EQ(boxes[0].text, qntest::Cp1250("Pola „??????” i ?"));
    EXPECT_EQ(boxes[0].caption, AfxGetAppName());
    EXPECT_EQ(boxes[0].style, UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes[1].utf8, "Zwykły");
    // Where no box can show (offscreen), standard error has the whole text.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AfxMessageBox(QnUtf8ToWide("Проект"), MB_YESNO), IDNO);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[" + QnAnsiToUtf8(AfxGetAppName()) + "] Проект\n");
}

TEST_F(GuiTest, FileDialogsTakeTheQueuedAnswerAndTheDefaultExtension) {
    CFileDialog save(FALSE, "dat", "a", OFN_OVERWRITEPROMPT, "Properties definition file (*.dat)|*.dat||");
    QnAuto::AnswerFileDialog("/tmp/definicja");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), "/tmp/definicja.dat");
    CFileDialog open(TRUE, "dat", nullptr, OFN_FILEMUSTEXIST, "Properties definition file (*.dat)|*.dat||");
    QnAuto::AnswerFileDialog("");
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    EXPECT_EQ(QnAuto::FileDialogs().back().filter, "Properties definition file (*.dat)|*.dat||");
}

// A name is checked as Windows checks a typed one, after the default extension goes on: "raport"
// meets "raport.csv" and is asked about before it replaces it; "cal-def" opens "cal-def.dat"; bad
// names are refused with Windows' text, and the dialog then takes the next answer (none: cancel).
TEST_F(GuiTest, FileDialogsCheckTheNameWithItsExtensionAsWindowsDoes) {
    qntest::TempDir dir;
    const std::string folder = dir.path().string();
    qntest::WriteFileBytes(dir.file("raport.csv"), "keep");
    qntest::WriteFileBytes(dir.file("cal-def.dat"), "x");
    struct Case {
        const char* what;
        bool open;
        std::vector<std::string> answers; // names in `folder`, or whole paths
        std::vector<int> boxAnswers;
        INT_PTR result;
        std::string path; // in `folder`
        std::vector<std::string> boxes;
    };
    const std::string missing = folder + "/nie ma/raport";
    const Case cases[] = {
        {"replace asked, no", false, {"raport"}, {IDNO}, IDCANCEL, "",
         {"raport.csv already exists.\nDo you want to replace it?"}},
        {"replace asked, yes", false, {"raport"}, {IDYES}, IDOK, "raport.csv",
         {"raport.csv already exists.\nDo you want to replace it?"}},
        {"no, then another name", false, {"raport", "nowy"}, {IDNO}, IDOK, "nowy.csv",
         {"raport.csv already exists.\nDo you want to replace it?"}},
        {"an extension of its own", false, {"raport.txt"}, {}, IDOK, "raport.txt", {}},
        {"blanks around", false, {"  " + folder + "/nowy  "}, {}, IDOK, "nowy.csv", {}},
        {"blanks only", false, {"   "}, {IDOK}, IDCANCEL, "", {"\nThe file name is not valid."}},
        {"what the code page left of other letters", false, {"?? \x80"}, {IDOK}, IDCANCEL, "",
         {"?? \x80\nThe file name is not valid."}},
        {"a missing folder", false, {missing}, {IDOK}, IDCANCEL, "",
         {folder + "/nie ma\nPath does not exist.\nCheck the path and try again."}},
        {"open finds the extension", true, {"cal-def"}, {}, IDOK, "cal-def.dat", {}},
        {"open of a missing file", true, {"brak"}, {IDOK}, IDCANCEL, "",
         {"brak.dat\nFile not found.\nCheck the file name and try again."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QnAuto::ClearMessageBoxes();
        for (int answer : c.boxAnswers)
            QnAuto::AnswerMessageBox(answer);
        for (const std::string& a : c.answers)
            QnAuto::AnswerFileDialog(a.find('/') != std::string::npos ? a : folder + "/" + a);
        CFileDialog dialog(c.open, c.open ? "dat" : "csv", nullptr, c.open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT,
                           "CSV Files (*.csv)|*.csv||");
        EXPECT_EQ(dialog.DoModal(), c.result);
        if (c.result == IDOK) {
            EXPECT_EQ(dialog.GetPathName(), folder + "/" + c.path);
        }
        std::vector<std::string> texts;
        for (const auto& box : QnAuto::MessageBoxes())
            texts.push_back(box.text);
        EXPECT_EQ(texts, c.boxes);
        for (const auto& box : QnAuto::MessageBoxes())
            EXPECT_EQ(box.caption, c.open ? "Open" : "Save As");
    }
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("raport.csv")), "keep");

    // In Polish when the user's language is.
    const LANGID before = GetThreadUILanguage();
    SetThreadUILanguage(MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT));
    QnAuto::ClearMessageBoxes();
    QnAuto::AnswerMessageBox(IDNO);
    QnAuto::AnswerFileDialog(dir.file("raport"));
    CFileDialog save(FALSE, "csv", nullptr, OFN_OVERWRITEPROMPT, "CSV Files (*.csv)|*.csv||");
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    SetThreadUILanguage(before);
    ASSERT_EQ(QnAuto::MessageBoxes().size(), 1u);
    EXPECT_EQ(QnAuto::MessageBoxes()[0].text, qntest::Cp1250("raport.csv już istnieje.\nCzy chcesz go zamienić?"));
    EXPECT_EQ(QnAuto::MessageBoxes()[0].caption, qntest::Cp1250("Zapisywanie jako"));
}

// Windows takes no name of blanks and none of the characters it reserves: '?' is what a text
// conversion leaves of a letter that the ANSI code page lacks.
TEST_F(GuiTest, FilesWithNamesWindowsRefusesAreNotMade) {
    qntest::TempDir dir;
    for (const std::string name : {"   ", "?? \x80.csv", "a<b", "a|b", "a\"b", "a*b", "a:b", "x\x01"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
        EXPECT_FALSE(CreateDirectoryA(path.c_str(), nullptr));
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(QnCheckWindowsPath("C:\\raport .csv"), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(QnCheckWindowsPath("/tmp/ a/raport"), DWORD(ERROR_SUCCESS));
}

// The shell starts the desktop's opener and returns without waiting for it, as Windows' does: a
// link clicked while the opener stays in the foreground does not freeze the dialog.
TEST_F(GuiTest, TheShellStartsTheOpenerAndDoesNotWaitForIt) {
    qntest::TempDir dir;
    const std::string bin = dir.file("bin");
    fs::create_directories(bin);
    // An opener that notes its argument, stays two seconds, then notes that it is done.
    qntest::WriteFileBytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + bin + "/started.tmp'\n"
                                              "/bin/mv '" + bin + "/started.tmp' '" + bin + "/started'\n"
                                              "/bin/sleep 2\n/usr/bin/touch '" + bin + "/done'\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    const auto open = [](const std::string& what) {
        return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", what.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    };
    EXPECT_GT(open("https://example.com/pomoc"), 32);
    EXPECT_FALSE(fs::exists(bin + "/done")) << "the shell waited for the opener";
    for (int i = 0; i < 500 && !fs::exists(bin + "/started"); ++i)
        usleep(20000);
    EXPECT_EQ(qntest::ReadFileBytes(bin + "/started"), "https://example.com/pomoc");
    EXPECT_EQ(open(dir.file("nie ma.txt")), 2) << "a missing file is said at once";
    setenv("PATH", dir.file("empty").c_str(), 1);
    EXPECT_EQ(open("https://example.com/"), 31) << "no opener: no application associated";
    // An opener that tells at once that it can do nothing (xdg-open without a browser ends with
    // 3) is heard as Windows' shell reports a missing association; one that hands over and ends
    // with 0 opened the address.
    setenv("PATH", bin.c_str(), 1);
    struct Case {
        int exit;
        INT_PTR code;
    } cases[] = {{3, 31}, {4, 31}, {2, 2}, {0, 42}};
    for (const Case& c : cases) {
        qntest::WriteFileBytes(bin + "/xdg-open", "#!/bin/sh\nexit " + std::to_string(c.exit) + "\n");
        EXPECT_EQ(open("https://example.com/"), c.code) << "exit " << c.exit;
    }
    setenv("PATH", path.c_str(), 1);
}

TEST_F(GuiTest, PictureObjectsKnowTheSizeOfTheirBitmapAndFreeWhatTheyOwn) {
    for (BOOL own : {FALSE, TRUE}) {
        HBITMAP bitmap = QnCreateBitmap(96, 48, 24, RGB(1, 2, 3));
        PICTDESC desc{};
        desc.cbSizeofstruct = sizeof desc;
        desc.picType = PICTYPE_BITMAP;
        desc.bmp.hbitmap = bitmap;
        IPicture* picture = nullptr;
        ASSERT_EQ(OleCreatePictureIndirect(&desc, IID_IPicture, own, reinterpret_cast<void**>(&picture)), S_OK);
        OLE_XSIZE_HIMETRIC width = 0;
        ASSERT_EQ(picture->get_Width(&width), S_OK);
        EXPECT_EQ(width, 2540); // 96 pixels at 96 per inch: one inch
        picture->Release();
        // An owned bitmap went with the picture; one that was lent is still the caller's.
        EXPECT_EQ(DeleteObject(bitmap), own ? FALSE : TRUE);
    }
}

// The guard of the GUI tests (support/GuiTestGuard.cpp): a watch whose dialog never comes fails
// the test that waited for it, naming the dialog.
TEST(TestGuard, AWatchWhoseDialogNeverComesFailsTheTest) {
    GuiApp app;
    EXPECT_NONFATAL_FAILURE(
        {
            QnAuto::WhenShown(
                kDialog, [](HWND) {}, 50);
            QnAuto::Process(300);
        },
        "dialog 100, which did not show within 50 ms");
}

// An ASSERT inside an action leaves the action at once: the guard ends the modal loop, so the test
// fails instead of hanging. Run alone by ctest (gui_guard.assert_in_action), which expects it to
// fail within its time limit.
TEST(TestGuard, DISABLED_AnAssertInsideAnActionEndsTheModalLoop) {
    GuiApp app;
    TestDialog dlg;
    QnAuto::WhenShown(kDialog, [](HWND) { ASSERT_TRUE(false) << "failed inside the action on purpose"; });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}
