// The dialog framework over the real user32, comctl32 and comdlg32 (Wine's): a dialog from a
// template with its controls driven through the framework's classes, data exchange both ways, a
// modal loop ended from inside, windows attached before their first message, tooltips and
// masked button pictures. The same classes run over the emulation on Linux (tests/platform/gui).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/Afx.h"

namespace {

constexpr UINT kTemplate = 100;
enum { kEdit = 10, kButton = 11, kCheck = 12, kCombo = 13, kList = 14 };

class ControlsDialog : public CDialog {
public:
    ControlsDialog() : CDialog(kTemplate) {}
    CEdit edit;
    CButton check, button;
    CComboBox combo;
    CListCtrl list;
    std::string name = "Żółw";
    int checked = 1;
    int choice = 1;
    int initCalls = 0;
    bool endFromInit = false;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, kEdit, edit);
        DDX_Control(dx, kCheck, check);
        DDX_Control(dx, kButton, button);
        DDX_Control(dx, kCombo, combo);
        DDX_Control(dx, kList, list);
        DDX_Text(dx, kEdit, name);
        DDX_Check(dx, kCheck, checked);
        DDX_CBIndex(dx, kCombo, choice);
    }
    BOOL OnInitDialog() override {
        ++initCalls;
        // The combo's strings come before the data exchange that picks one of them.
        HWND c = ::GetDlgItem(m_hWnd, kCombo);
        for (const char* s : {"przecinek", "średnik", "tabulacja"})
            ::SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        CDialog::OnInitDialog();
        if (endFromInit) PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }
};

// A window whose object must hear WM_CREATE: the framework attaches it before the first message.
class CreatedEdit : public CEdit {
public:
    int creates = 0;
    afx_msg int OnCreate(void*) {
        ++creates;
        return int(Default());
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CreatedEdit, CEdit)
ON_WM_CREATE()
END_MESSAGE_MAP()

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof controls,
                                      ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
        AfxSetResourceHandle(GetModuleHandleA(nullptr));
    }
};

TEST_F(FrameworkTest, ADialogFromItsTemplateExchangesDataWithItsControls) {
    ControlsDialog dialog;
    ASSERT_TRUE(dialog.Create(kTemplate));
    EXPECT_EQ(dialog.initCalls, 1);
    EXPECT_EQ(CWnd::FromHandlePermanent(dialog.m_hWnd), &dialog);
    EXPECT_EQ(dialog.edit.GetWindowText(), "Żółw");
    EXPECT_EQ(dialog.check.GetCheck(), BST_CHECKED);
    EXPECT_EQ(dialog.combo.GetCurSel(), 1);
    std::string text;
    EXPECT_EQ(dialog.combo.GetLBText(1, text), int(std::string("średnik").size()));
    EXPECT_EQ(text, "średnik");

    dialog.edit.SetWindowText("Nowa nazwa");
    dialog.check.SetCheck(BST_UNCHECKED);
    dialog.combo.SetCurSel(2);
    EXPECT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.name, "Nowa nazwa");
    EXPECT_EQ(dialog.checked, 0);
    EXPECT_EQ(dialog.choice, 2);

    dialog.edit.SetSel(0, 4);
    int start = -1, end = -1;
    dialog.edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 4);
    dialog.combo.SetItemData(0, 77);
    EXPECT_EQ(dialog.combo.GetItemData(0), DWORD_PTR(77));
    EXPECT_EQ(dialog.combo.GetCount(), 3);
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.m_hWnd, nullptr); // the object let go with the window's last message
}

TEST_F(FrameworkTest, TheReportListKeepsColumnsRowsDataAndSelection) {
    ControlsDialog dialog;
    ASSERT_TRUE(dialog.Create(kTemplate));
    CListCtrl& list = dialog.list;
    EXPECT_EQ(list.InsertColumn(0, "Pole w Outlooku", LVCFMT_LEFT, 80), 0);
    EXPECT_EQ(list.InsertColumn(1, "Pole w pliku CSV", LVCFMT_RIGHT, 90), 1);
    EXPECT_EQ(list.GetColumnCount(), 2);
    EXPECT_EQ(list.GetColumnWidth(1), 90);
    LVCOLUMNA column{};
    column.mask = LVCF_FMT;
    ASSERT_TRUE(list.GetColumn(1, &column));
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT);
    const std::vector<std::string> names{"Temat", "Od", "Wysłano"};
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(list.InsertItem(int(i), names[i]), int(i));
        EXPECT_TRUE(list.SetItemText(int(i), 1, names[i] + " (CSV)"));
        EXPECT_TRUE(list.SetItemData(int(i), 100 + i));
    }
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(2, 1), "Wysłano (CSV)");
    EXPECT_EQ(list.GetItemData(1), DWORD_PTR(101));
    EXPECT_EQ(list.FindItemByText("Od"), 1);
    // A text longer than the first buffer the framework offers comes back whole.
    const std::string longName(700, 'x');
    EXPECT_TRUE(list.SetItemText(0, 1, longName));
    EXPECT_EQ(list.GetItemText(0, 1), longName);

    EXPECT_TRUE(list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_TRUE(list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(list.GetSelectedCount(), 2);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list.GetNextItem(0, LVNI_SELECTED), 2);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 2);
    std::vector<int> walked;
    for (void* at = list.GetFirstSelectedItemPosition(); at;)
        walked.push_back(list.GetNextSelectedItem(at));
    EXPECT_EQ(walked, (std::vector<int>{0, 2}));
    EXPECT_EQ(list.GetItemState(2, LVIS_SELECTED), UINT(LVIS_SELECTED));

    CRect row, label;
    ASSERT_TRUE(list.GetItemRect(1, &row, LVIR_BOUNDS));
    ASSERT_TRUE(list.GetItemRect(1, &label, LVIR_LABEL));
    EXPECT_GT(row.Height(), 0);
    EXPECT_EQ(list.HitTest(CPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2)), 1);
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemText(0, 0), "Od");
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    dialog.DestroyWindow();
}

TEST_F(FrameworkTest, AModalDialogEndedFromInsideReturnsItsResultAndFreesTheOwner) {
    HWND owner = CreateWindowExA(0, "Static", "Outlook", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    CWnd ownerObject;
    ownerObject.Attach(owner);
    // The owner given through the constructor's parent is disabled while the dialog runs.
    struct Owned : ControlsDialog {
        explicit Owned(CWnd* parent) { m_pParentWnd = parent; }
    } owned(&ownerObject);
    owned.endFromInit = true;
    EXPECT_EQ(owned.DoModal(), IDOK);
    EXPECT_EQ(owned.initCalls, 1);
    EXPECT_EQ(owned.name, "Żółw"); // OnOK's data exchange read the edit back
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(owned.m_hWnd, nullptr);
    ownerObject.Detach();
    DestroyWindow(owner);
}

TEST_F(FrameworkTest, AMissingTemplateFailsWithoutAWindow) {
    CDialog dialog(4242);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(FrameworkTest, CreatedWindowsHearTheirFirstMessagesThroughTheirObject) {
    ControlsDialog dialog;
    ASSERT_TRUE(dialog.Create(kTemplate));
    CreatedEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(5, 5, 100, 25), &dialog, 500));
    EXPECT_EQ(edit.creates, 1);
    EXPECT_EQ(CWnd::FromHandlePermanent(edit.m_hWnd), &edit);
    EXPECT_EQ(::GetDlgItem(dialog.m_hWnd, 500), edit.m_hWnd);
    dialog.DestroyWindow();
    EXPECT_EQ(edit.m_hWnd, nullptr);
}

TEST_F(FrameworkTest, TooltipsAndMaskedPicturesReachTheRealControls) {
    ControlsDialog dialog;
    ASSERT_TRUE(dialog.Create(kTemplate));
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&dialog));
    ASSERT_TRUE(tip.AddTool(&dialog.button, "Policz elementy"));
    EXPECT_EQ(tip.QnToolText(), "Policz elementy");
    tip.UpdateTipText("Zmieniona podpowiedź", &dialog.button);
    EXPECT_EQ(tip.QnToolText(), "Zmieniona podpowiedź");

    const COLORREF magenta = RGB(255, 0, 255);
    HBITMAP bitmap = QnCreateBitmap(16, 16, 24, magenta);
    ASSERT_NE(bitmap, nullptr);
    for (int x = 4; x < 12; ++x)
        QnSetBitmapPixel(bitmap, x, 8, RGB(0, 0, 128));
    EXPECT_EQ(GetPixelOfBitmap(bitmap, 5, 8), RGB(0, 0, 128));
    EXPECT_EQ(GetPixelOfBitmap(bitmap, 0, 0), magenta);
    EXPECT_TRUE(dialog.button.QnSetBitmapMasked(bitmap, magenta));
    auto icon = reinterpret_cast<HICON>(dialog.button.SendMessage(BM_GETIMAGE, IMAGE_ICON));
    ASSERT_NE(icon, nullptr);
    QnRgbaPixels pixels;
    ASSERT_TRUE(QnIconPixels(icon, &pixels));
    ASSERT_EQ(pixels.width, 16);
    EXPECT_EQ(pixels.rgba[(8 * 16 + 5) * 4 + 3], 255); // the drawn line shows
    EXPECT_EQ(pixels.rgba[3], 0);                      // the magenta does not
    SIZE size{};
    EXPECT_TRUE(QnGetIconSize(icon, &size));
    EXPECT_EQ(size.cx, 16);
    DeleteObject(bitmap);
    dialog.DestroyWindow();
}

} // namespace
