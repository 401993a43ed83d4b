// Window records live as long as their windows: freed once the window's procedure has seen
// WM_NCDESTROY, so that opening and closing dialogs leaves nothing behind, and a destroyed
// window's handle never reaches a window made after it.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/gui/Afx.h"
#include "platform/gui/Automation.h"
#include "platform/gui/QnQtHost.h"
#include "platform/gui/WinUser.h"

namespace {

constexpr UINT kDialog = 100;
constexpr int kControls[] = {10, 11, 12, 13, 14, 15, IDOK, IDCANCEL};

INT_PTR CALLBACK PlainDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The dialog's handle and its controls'.
std::vector<HWND> Handles(HWND dialog) {
    std::vector<HWND> out{dialog};
    for (int id : kControls)
        out.push_back(GetDlgItem(dialog, id));
    return out;
}

std::vector<HWND> OpenAndClose(HWND owner = nullptr) {
    HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kDialog), owner, PlainDialog, 0);
    std::vector<HWND> handles = d ? Handles(d) : std::vector<HWND>{};
    ShowWindow(d, SW_SHOW);
    DestroyWindow(d);
    QnAuto::Process();
    return handles;
}

// What a window's procedure reads of its own record while WM_NCDESTROY reaches it.
struct LastWords {
    bool heard = false;
    LONG_PTR userData = 0;
    int id = 0;
};
LastWords g_last;
WNDPROC g_before = nullptr;

LRESULT CALLBACK Listening(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) {
        g_last.heard = true;
        g_last.userData = GetWindowLongPtrA(window, GWLP_USERDATA);
        g_last.id = GetDlgCtrlID(window);
    }
    return CallWindowProcA(g_before, window, message, wParam, lParam);
}

class WindowLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(QnEnsureGuiApplication());
        QnAuto::Process();
    }
};

} // namespace

TEST_F(WindowLifetimeTest, ADialogOpenedAThousandTimesLeavesNoRecordsBehind) {
    ASSERT_EQ(OpenAndClose().size(), std::size(kControls) + 1);
    const size_t before = QnAuto::WindowRecordCount();
    for (int i = 0; i < 1000; ++i)
        OpenAndClose();
    EXPECT_EQ(QnAuto::WindowRecordCount(), before);

    // The same through the framework: modal dialogs ended by a key inside their loop.
    for (int i = 0; i < 20; ++i) {
        CDialog dlg(kDialog);
        QnAuto::WhenShown(kDialog, [](HWND d) { QnAuto::Key(d, VK_ESCAPE); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        QnAuto::Process();
    }
    EXPECT_EQ(QnAuto::WindowRecordCount(), before);
}

TEST_F(WindowLifetimeTest, ADestroyedWindowsHandleNeverReachesALaterWindow) {
    const std::vector<HWND> first = OpenAndClose();
    ASSERT_FALSE(first.empty());
    std::set<HWND> gone(first.begin(), first.end());
    // Windows made right after reuse the freed memory first: never at a handle already given out.
    for (int round = 0; round < 50; ++round) {
        HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kDialog), nullptr, PlainDialog, 0);
        ASSERT_TRUE(d);
        for (HWND h : Handles(d)) {
            EXPECT_FALSE(gone.count(h)) << "round " << round << ": a new window has a destroyed one's handle";
            gone.insert(h);
        }
        for (HWND old : first) {
            EXPECT_FALSE(IsWindow(old));
            EXPECT_EQ(GetDlgCtrlID(old), 0);
            EXPECT_FALSE(PostMessageA(old, WM_USER, 0, 0));
        }
        DestroyWindow(d);
        QnAuto::Process();
    }
}

TEST_F(WindowLifetimeTest, TheProcedureReadsItsRecordAtWMNcDestroyAndNothingAfter) {
    HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kDialog), nullptr, PlainDialog, 0);
    ASSERT_TRUE(d);
    HWND edit = GetDlgItem(d, 10);
    SetWindowLongPtrA(edit, GWLP_USERDATA, 0x5150);
    g_last = {};
    g_before = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Listening)));
    // A message for it waits in the queue when it goes: it is dropped, not delivered.
    PostMessageA(edit, WM_USER, 0, 0);
    DestroyWindow(d);
    EXPECT_TRUE(g_last.heard);
    EXPECT_EQ(g_last.userData, 0x5150);
    EXPECT_EQ(g_last.id, 10);
    QnAuto::Process();
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(GetWindowLongPtrA(edit, GWLP_USERDATA), 0);
    EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), 0);
}

// A host program's window whose widget goes first: its record goes with it, and the dialog it
// owned is left without an owner rather than with a freed one.
TEST_F(WindowLifetimeTest, AHostWindowsRecordGoesWithItsWidget) {
    const size_t before = QnAuto::WindowRecordCount();
    auto* host = new QWidget;
    host->show();
    HWND h = QnHostWindow(host);
    ASSERT_TRUE(h);
    HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kDialog), h, PlainDialog, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(GetWindow(d, GW_OWNER), h);
    delete host; // Qt takes the dialog's widget with it
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetWindow(d, GW_OWNER), nullptr);
    EXPECT_TRUE(DestroyWindow(d));
    QnAuto::Process();
    EXPECT_EQ(QnAuto::WindowRecordCount(), before);
}
