#include "ui/ListCtrlEditable.h"

BEGIN_MESSAGE_MAP(CListCtrlEditable, CListCtrl)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_LBUTTONDOWN()
ON_NOTIFY_REFLECT(LVN_BEGINLABELEDIT, &CListCtrlEditable::OnBeginLabelEdit)
END_MESSAGE_MAP()

void CListCtrlEditable::OnHScroll(UINT, UINT, CScrollBar*) {
    if (GetFocus() != this) SetFocus(); // closes an open editor, which commits it
    Default();
}

void CListCtrlEditable::OnVScroll(UINT, UINT, CScrollBar*) {
    if (GetFocus() != this) SetFocus();
    Default();
}

void CListCtrlEditable::OnBeginLabelEdit(NMHDR*, LRESULT* result) {
    *result = TRUE; // the list's own editing of the first column never starts
}

int CListCtrlEditable::HitTestCell(CPoint point, int* column) const {
    if (column) *column = 0;
    int row = HitTest(point);
    if ((GetStyle() & LVS_TYPEMASK) != LVS_REPORT) return row;
    int top = GetTopIndex();
    int bottom = std::min(top + GetCountPerPage(), GetItemCount());
    int columns = GetColumnCount();
    for (row = top; row <= bottom && row < GetItemCount(); ++row) {
        CRect r;
        GetItemRect(row, &r, LVIR_BOUNDS);
        if (!r.PtInRect(point)) continue;
        int left = r.left;
        for (int c = 0; c < columns; ++c) {
            int width = GetColumnWidth(c);
            if (point.x >= left && point.x <= left + width) {
                if (column) *column = c;
                return row;
            }
            left += width;
        }
    }
    return -1;
}

void CListCtrlEditable::OnLButtonDown(UINT, CPoint point) {
    Default(); // selection, focus and drag detection first
    int column = 0;
    int row = HitTestCell(point, &column);
    if (row == -1) return;
    if (!(GetItemState(row, LVIS_FOCUSED) & LVIS_FOCUSED) || column == 0) {
        SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else if (GetStyle() & LVS_EDITLABELS) {
        EditSubItem(row, column);
    }
}

CInPlaceEdit* CListCtrlEditable::EditSubItem(int row, int column) {
    if (!EnsureVisible(row, TRUE)) return nullptr;
    if (column < 0 || column >= GetColumnCount() || GetColumnWidth(column) < 5) return nullptr;
    int offset = 0;
    for (int c = 0; c < column; ++c)
        offset += GetColumnWidth(c);
    CRect rect;
    GetItemRect(row, &rect, LVIR_BOUNDS);
    CRect client;
    GetClientRect(&client);
    if (offset + rect.left < 0 || offset + rect.left > client.right) {
        CSize size(offset + rect.left, 0);
        Scroll(size);
        rect.left -= size.cx;
    }
    LVCOLUMNA info;
    info.mask = LVCF_FMT;
    GetColumn(column, &info);
    DWORD style = WS_BORDER | WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
    if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT)
        style |= ES_RIGHT;
    else if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER)
        style |= ES_CENTER;
    rect.left += offset + 4;
    rect.right = std::min<LONG>(client.right, rect.left + GetColumnWidth(column) - 3);
    auto* edit = new CInPlaceEdit(row, column);
    if (!edit->Create(style, rect, this, 1000)) {
        delete edit;
        return nullptr;
    }
    edit->SetWindowText(GetItemText(row, column));
    edit->SetSel(0, -1); // the whole name is selected, so typing replaces it
    return edit;
}

// ---- the editor -------------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CInPlaceEdit, CEdit)
ON_WM_CREATE()
ON_WM_CHAR()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CInPlaceEdit::CInPlaceEdit(int row, int column) : row_(row), column_(column) {}

int CInPlaceEdit::OnCreate(void*) {
    if (Default() == -1) return -1;
    CWnd* list = GetParent();
    if (list) SetFont(list->GetFont());
    SetFocus();
    SetSel(0, -1);
    return 0;
}

BOOL CInPlaceEdit::PreTranslateMessage(MSG* msg) {
    // Tab (with Shift too) ends the editing in the list, as Enter does, through its character:
    // neither the dialog nor the edit's own key handling may move the focus to the next control.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
        ::TranslateMessage(msg);
        return TRUE;
    }
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE ||
                                       msg->wParam == VK_DELETE || GetKeyState(VK_CONTROL))) {
        ::TranslateMessage(msg);
        ::DispatchMessageA(msg);
        return TRUE; // the dialog must not act on these keys
    }
    return CEdit::PreTranslateMessage(msg);
}

void CInPlaceEdit::OnChar(UINT c, UINT, UINT) {
    CWnd* list = GetParent();
    if (c == VK_ESCAPE) {
        cancelled_ = true;
        if (list) list->SetFocus();
        return;
    }
    if (c == VK_TAB || c == VK_RETURN) {
        if (list) list->SetFocus();
        return;
    }
    Default();
    if (!list) return;
    CClientDC dc(this);
    dc.SelectObject(list->GetFont());
    CSize size = dc.GetTextExtent(GetWindowText());
    CRect client;
    GetClientRect(&client);
    if (client.Width() < size.cx + 5) {
        CRect listClient;
        list->GetClientRect(&listClient);
        CRect window;
        GetWindowRect(&window);
        list->ScreenToClient(&window);
        int right = std::min<int>(window.left + size.cx + 5, listClient.right);
        SetWindowPos(nullptr, window.left, window.top, right - window.left, window.Height(), SWP_NOZORDER);
    }
}

void CInPlaceEdit::OnKillFocus(CWnd*) {
    Default();
    CWnd* list = GetParent();
    std::string text = GetWindowText();
    if (list && list->GetParent()) {
        NMLVDISPINFOA info;
        info.hdr.hwndFrom = list->m_hWnd;
        info.hdr.idFrom = UINT_PTR(list->GetDlgCtrlID());
        info.hdr.code = LVN_ENDLABELEDITA;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = row_;
        info.item.iSubItem = column_;
        info.item.pszText = cancelled_ ? nullptr : text.data();
        info.item.cchTextMax = int(text.size());
        list->GetParent()->SendMessage(WM_NOTIFY, WPARAM(list->GetDlgCtrlID()),
                                       reinterpret_cast<LPARAM>(&info));
    }
    DestroyWindow();
}

void CInPlaceEdit::PostNcDestroy() {
    delete this;
}
