// The messages that a person's actions cause, in the order the windows hear them: a click on a
// check box, Tab and Shift+Tab through a dialog, clicks on a list's rows (one that starts its label
// editing), clicks on statics and a group box, and the first key that shows the focus rectangle. Each
// window's procedure is wrapped so that every message it is sent is written down; the sequences are literal
// and Windows' own, so any change in what reaches a window, or when, or how often, shows here.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "platform/gui/Afx.h"
#include "platform/gui/Automation.h"
#include "platform/win/WinMessage.h"

namespace {

constexpr UINT kDialog = 100;

std::vector<std::string> g_log;
bool g_recording = false;
std::map<HWND, WNDPROC> g_procs;
std::map<HWND, std::string> g_names;

std::string MessageName(UINT message) {
    static const std::map<UINT, const char*> names = {
        {WM_SETFOCUS, "SETFOCUS"},
        {WM_KILLFOCUS, "KILLFOCUS"},
        {WM_SETTEXT, "SETTEXT"},
        {WM_GETTEXT, "GETTEXT"},
        {WM_GETTEXTLENGTH, "GETTEXTLENGTH"},
        {WM_SHOWWINDOW, "SHOWWINDOW"},
        {WM_SETCURSOR, "SETCURSOR"},
        {WM_CONTEXTMENU, "CONTEXTMENU"},
        {WM_WINDOWPOSCHANGED, "WINDOWPOSCHANGED"},
        {WM_NOTIFY, "NOTIFY"},
        {WM_GETDLGCODE, "GETDLGCODE"},
        {WM_KEYDOWN, "KEYDOWN"},
        {WM_KEYUP, "KEYUP"},
        {WM_CHAR, "CHAR"},
        {WM_SYSKEYDOWN, "SYSKEYDOWN"},
        {WM_SYSKEYUP, "SYSKEYUP"},
        {WM_COMMAND, "COMMAND"},
        {WM_SYSCOMMAND, "SYSCOMMAND"},
        {WM_HSCROLL, "HSCROLL"},
        {WM_VSCROLL, "VSCROLL"},
        {WM_MOUSEMOVE, "MOUSEMOVE"},
        {WM_LBUTTONDOWN, "LBUTTONDOWN"},
        {WM_LBUTTONUP, "LBUTTONUP"},
        {WM_LBUTTONDBLCLK, "LBUTTONDBLCLK"},
        {WM_CHANGEUISTATE, "CHANGEUISTATE"},
        {WM_UPDATEUISTATE, "UPDATEUISTATE"},
    };
    auto it = names.find(message);
    if (it != names.end()) return it->second;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", message);
    return hex;
}

// One line per message: the window, the message and what tells it apart (a key, a command's
// control and code, a notification's code).
void Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Painting follows the display's own timing; it is not an order that input causes.
    if (!g_recording || message == WM_PAINT || message == WM_CTLCOLORSTATIC || message == WM_TIMER) return;
    std::string line = g_names[window] + " " + MessageName(message);
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_GETDLGCODE:
        line += " " + std::to_string(wParam);
        break;
    case WM_COMMAND:
        line += " " + std::to_string(LOWORD(wParam)) + ":" + std::to_string(HIWORD(wParam));
        break;
    case WM_NOTIFY:
        line += " " + std::to_string(wParam) + ":" +
                std::to_string(int(reinterpret_cast<const NMHDR*>(lParam)->code));
        break;
    default:
        break;
    }
    g_log.push_back(line);
}

LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Record(window, message, wParam, lParam);
    return CallWindowProcA(g_procs[window], window, message, wParam, lParam);
}

void Wrap(HWND window, const std::string& name) {
    g_names[window] = name;
    g_procs[window] = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Recorder)));
}

// The test dialog's template with a list whose labels can be edited; the dialog lets the editing
// start (a FALSE answer to LVN_BEGINLABELEDIT).
class OrderDialog : public CDialog {
public:
    OrderDialog() : CDialog(kDialog) {}
    CListCtrl list;
    HWND group = nullptr;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        list.SubclassDlgItem(14, this);
        list.InsertColumn(0, "Kolumna", LVCFMT_LEFT, 100);
        list.InsertItem(0, "a");
        list.InsertItem(1, "b");
        list.ModifyStyle(0, LVS_EDITLABELS);
        // A group box on the empty part of the dialog below the notifying static, as low as the list.
        RECT label, rows;
        ::GetWindowRect(::GetDlgItem(m_hWnd, 15), &label);
        ::GetWindowRect(::GetDlgItem(m_hWnd, 14), &rows);
        POINT topLeft{label.left, label.bottom + 8}, bottomRight{label.right, rows.bottom};
        ::ScreenToClient(m_hWnd, &topLeft);
        ::ScreenToClient(m_hWnd, &bottomRight);
        group = ::CreateWindowExA(0, "Button", "Grupa", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, topLeft.x,
                                  topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y, m_hWnd,
                                  nullptr, nullptr, nullptr);
        Wrap(m_hWnd, "dlg");
        for (int id : {10, 11, 12, 13, 14, 15, IDOK, IDCANCEL})
            Wrap(::GetDlgItem(m_hWnd, id), std::to_string(id));
        Wrap(::GetDlgItem(m_hWnd, IDC_STATIC), "label");
        Wrap(group, "group");
        return TRUE;
    }
    afx_msg void OnBeginLabelEdit(NMHDR*, LRESULT* result) { *result = FALSE; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(OrderDialog, CDialog)
ON_NOTIFY(LVN_BEGINLABELEDIT, 14, &OrderDialog::OnBeginLabelEdit)
END_MESSAGE_MAP()

class MessageOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QnEnsureGuiApplication();
        g_log.clear();
        g_procs.clear();
        g_names.clear();
    }
    void TearDown() override { g_recording = false; }

    // Runs `act` on the shown dialog with recording on, and returns what the windows heard.
    static std::vector<std::string> During(HWND dialog, const std::function<void(HWND)>& act) {
        QnAuto::Process();
        g_log.clear();
        g_recording = true;
        act(dialog);
        g_recording = false;
        return g_log;
    }
};

} // namespace

TEST_F(MessageOrderTest, UserActionsReachTheWindowsInOrder) {
    std::vector<std::string> click, tab, focusRow, label, notifying, plain, group;
    OrderDialog dlg;
    QnAuto::WhenShown(kDialog, [&](HWND d) {
        click = During(d, [](HWND d) { QnAuto::Click(QnAuto::Control(d, 12)); });
        SetFocus(QnAuto::Control(d, 10));
        tab = During(d, [](HWND d) {
            QnAuto::Key(d, VK_TAB);
            QnAuto::Key(d, VK_TAB);
            QnAuto::Key(d, VK_TAB, true);
        });
        focusRow = During(d, [](HWND d) { QnAuto::ClickListCell(QnAuto::Control(d, 14), 0, 0); });
        // A click on the focused row's label: the parent is asked whether editing may start.
        label = During(d, [](HWND d) { QnAuto::ClickListCell(QnAuto::Control(d, 14), 0, 0); });
        notifying = During(d, [](HWND d) { QnAuto::Click(QnAuto::Control(d, 15)); });
        plain = During(d, [](HWND d) { QnAuto::Click(::GetDlgItem(d, IDC_STATIC)); });
        group = During(d, [&](HWND d) { QnAuto::ClickAt(dlg.group, {20, 20}); });
        QnAuto::Key(d, VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    using Log = std::vector<std::string>;
    // The focus comes with the press; the command follows the release.
    EXPECT_EQ(click, (Log{"10 KILLFOCUS", "dlg COMMAND 10:512", "12 SETFOCUS", "12 SETCURSOR",
                          "dlg SETCURSOR", "12 SETCURSOR", "dlg SETCURSOR", "12 MOUSEMOVE", "12 LBUTTONDOWN",
                          "12 LBUTTONUP", "dlg COMMAND 12:0", "12 MOUSEMOVE"}));
    // The dialog asks each control whether it wants Tab, and moves the focus itself: the key never
    // reaches a control, only its release does (at the control that has the focus by then). The
    // first Tab shows the focus cues: the dialog is asked to change them and tells every control.
    // An edit tells the dialog when it loses the focus (EN_KILLFOCUS, 512).
    EXPECT_EQ(tab,
              (Log{"10 GETDLGCODE 9",     "dlg CHANGEUISTATE", "dlg UPDATEUISTATE",  "label UPDATEUISTATE",
                   "10 UPDATEUISTATE",    "11 UPDATEUISTATE",  "12 UPDATEUISTATE",   "13 UPDATEUISTATE",
                   "14 UPDATEUISTATE",    "15 UPDATEUISTATE",  "1 UPDATEUISTATE",    "2 UPDATEUISTATE",
                   "group UPDATEUISTATE", "10 KILLFOCUS",      "dlg COMMAND 10:512", "11 SETFOCUS",
                   "10 KEYUP 9",          "11 GETDLGCODE 9",   "dlg CHANGEUISTATE",  "11 KILLFOCUS",
                   "12 SETFOCUS",         "11 KEYUP 9",        "12 GETDLGCODE 9",    "dlg CHANGEUISTATE",
                   "12 KILLFOCUS",        "11 SETFOCUS",       "12 KEYUP 9"}));
    // A click reaches the window under the cursor once, and its parent not at all: the first
    // click focuses the row, the second (on the focused row's label) asks the dialog once whether
    // editing may start.
    EXPECT_EQ(focusRow, (Log{"11 KILLFOCUS", "14 SETFOCUS", "14 LBUTTONDOWN", "14 LBUTTONUP"}));
    EXPECT_EQ(label, (Log{"14 LBUTTONDOWN", "dlg NOTIFY 14:-105", "14 LBUTTONUP"}));
    // A static with the notify style has its clicks and reports them on the release...
    EXPECT_EQ(notifying,
              (Log{"15 SETCURSOR", "dlg SETCURSOR", "15 SETCURSOR", "dlg SETCURSOR", "15 MOUSEMOVE",
                   "15 LBUTTONDOWN", "15 LBUTTONUP", "dlg COMMAND 15:0", "15 MOUSEMOVE"}));
    // ...one without it, like a group box, is transparent to the mouse: the dialog beneath has the
    // click (and the cursor's questions), the static hears nothing.
    EXPECT_EQ(plain, (Log{"dlg SETCURSOR", "dlg SETCURSOR", "dlg MOUSEMOVE", "dlg LBUTTONDOWN",
                          "dlg LBUTTONUP", "dlg MOUSEMOVE"}));
    EXPECT_EQ(group, (Log{"dlg LBUTTONDOWN", "dlg LBUTTONUP"}));
}

namespace {
// The pixels of `control` in a picture of its dialog.
QImage PictureOf(HWND dialog, HWND control, const std::string& path) {
    EXPECT_TRUE(QnAuto::Screenshot(dialog, path));
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    RECT c;
    GetWindowRect(control, &c);
    return QImage(QString::fromStdString(path))
        .copy(int(c.left - origin.x), int(c.top - origin.y), int(c.right - c.left), int(c.bottom - c.top));
}
} // namespace

// A dialog opens with its focus rectangle hidden: a button focused from the program looks as one
// without the focus. The first Tab shows the rectangle (and keeps it shown), on the button that
// has the focus only.
TEST_F(MessageOrderTest, TheFirstTabDrawsTheFocusRectangle) {
    std::string path = ::testing::TempDir() + "/focus-cues.png";
    OrderDialog dlg;
    QnAuto::WhenShown(kDialog, [&](HWND d) {
        HWND button = QnAuto::Control(d, 11);
        RECT client;
        GetClientRect(d, &client);
        ASSERT_EQ(QnAuto::ScreenshotSize(d).cx, client.right); // the picture is the client area
        SetFocus(QnAuto::Control(d, 12));
        QnAuto::Process();
        QImage unfocused = PictureOf(d, button, path);
        SetFocus(button);
        QnAuto::Process();
        EXPECT_EQ(GetFocus(), button);
        EXPECT_EQ(PictureOf(d, button, path), unfocused); // no rectangle yet
        EXPECT_EQ(SendMessageA(d, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS, UISF_HIDEFOCUS);

        SetFocus(QnAuto::Control(d, 10));
        QnAuto::Key(QnAuto::Control(d, 10), VK_TAB);
        QnAuto::Process();
        ASSERT_EQ(GetFocus(), button);
        EXPECT_NE(PictureOf(d, button, path), unfocused); // the rectangle
        EXPECT_EQ(SendMessageA(d, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS, 0);
        EXPECT_EQ(SendMessageA(button, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS, 0);
        QnAuto::Key(button, VK_TAB);
        QnAuto::Process();
        EXPECT_EQ(PictureOf(d, button, path), unfocused); // it went with the focus
        QnAuto::Key(d, VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

namespace {
// A dialog whose "Licz" opens another of the same template, which `inner` looks at once shown.
class OpeningDialog : public OrderDialog {
public:
    std::function<void(HWND)> inner;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == 11 && HIWORD(wParam) == BN_CLICKED) {
            OrderDialog second;
            QnAuto::WhenShown(kDialog, inner);
            second.DoModal();
            return TRUE;
        }
        return OrderDialog::OnCommand(wParam, lParam);
    }
};
} // namespace

// A dialog opened from the keyboard (Space on a button, its mnemonic) shows its focus rectangle
// from the start, as Windows does when the last input was a key; one opened by a click hides it
// until a key is pressed.
TEST_F(MessageOrderTest, ADialogOpenedFromTheKeyboardShowsItsFocusRectangleAtOnce) {
    const std::string path = ::testing::TempDir() + "/opened-cues.png";
    enum class How { Space, Mnemonic, Click };
    for (How how : {How::Space, How::Mnemonic, How::Click}) {
        SCOPED_TRACE(static_cast<int>(how));
        QnAuto::ForgetLastInput();
        bool looked = false;
        OpeningDialog dlg;
        dlg.inner = [&](HWND d) {
            looked = true;
            HWND button = QnAuto::Control(d, 11);
            SetFocus(QnAuto::Control(d, 12));
            QnAuto::Process();
            const QImage unfocused = PictureOf(d, button, path);
            SetFocus(button);
            QnAuto::Process();
            const bool drawn = PictureOf(d, button, path) != unfocused;
            const bool shown = !(SendMessageA(d, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
            EXPECT_EQ(drawn, how != How::Click);
            EXPECT_EQ(shown, how != How::Click);
            QnAuto::Key(d, VK_ESCAPE);
        };
        QnAuto::WhenShown(kDialog, [&](HWND d) {
            HWND button = QnAuto::Control(d, 11);
            // The outer dialog opened without a key: its cues are hidden.
            EXPECT_EQ(SendMessageA(d, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS, UISF_HIDEFOCUS);
            if (how == How::Space) {
                SetFocus(button);
                QnAuto::Key(button, VK_SPACE);
            } else if (how == How::Mnemonic) {
                QnAuto::Key(QnAuto::Control(d, 10), 'L', false, false, true);
            } else {
                QnAuto::Click(button);
            }
            QnAuto::Process();
            QnAuto::Key(d, VK_ESCAPE);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(looked) << "the second dialog did not open";
    }
}
