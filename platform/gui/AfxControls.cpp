// The framework's control classes: each operation is the control's own message, as the system's
// controls define it.
#include <cstring>
#include <vector>

#include "platform/gui/Afx.h"

namespace {

// A text of the control's that a message copies into a buffer of the caller's: asked with a
// growing buffer until it fits.
template <class Ask> std::string GrowingText(Ask ask) {
    std::vector<char> buffer(256);
    for (;;) {
        buffer[0] = 0;
        const int n = ask(buffer.data(), int(buffer.size()));
        if (n < int(buffer.size()) - 1 || buffer.size() >= (1u << 20)) return std::string(buffer.data());
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

// ---- static ----------------------------------------------------------------------------------------------
HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}
HBITMAP CStatic::GetBitmap() const {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
}
HICON CStatic::SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
}

// ---- edit ------------------------------------------------------------------------------------------------
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, "Edit", "", style, rect, parent, id);
}
void CEdit::SetSel(int start, int end, BOOL noScroll) {
    SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
    (void)noScroll;
}
void CEdit::GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = int(s), end = int(e);
}
void CEdit::ReplaceSel(const std::string& text, BOOL canUndo) {
    SendMessage(EM_REPLACESEL, WPARAM(canUndo), reinterpret_cast<LPARAM>(text.c_str()));
}
void CEdit::LimitText(int max) {
    SendMessage(EM_LIMITTEXT, WPARAM(max));
}

// ---- button ----------------------------------------------------------------------------------------------
CButton::~CButton() {
    if (maskedIcon_) ::DestroyIcon(maskedIcon_);
}
int CButton::GetCheck() const {
    return int(SendMessage(BM_GETCHECK));
}
void CButton::SetCheck(int check) {
    SendMessage(BM_SETCHECK, WPARAM(check));
}
UINT CButton::GetButtonStyle() const {
    return GetStyle() & 0xFF;
}
HBITMAP CButton::SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}
HICON CButton::SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
}
BOOL CButton::QnSetBitmapMasked(HBITMAP bitmap, COLORREF transparent) {
    if (!m_hWnd || !bitmap) return FALSE;
    if (transparent == CLR_INVALID) {
        SetBitmap(bitmap);
        return TRUE;
    }
    // An icon of the bitmap whose mask hides the transparent colour: the button's own face shows
    // through, whatever its theme draws.
    BITMAP info;
    if (!::GetObjectA(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return FALSE;
    const int width = int(info.bmWidth), height = int(info.bmHeight < 0 ? -info.bmHeight : info.bmHeight);
    HBITMAP colour = QnCreateBitmap(width, height, 32, RGB(0, 0, 0));
    HBITMAP mask = QnCreateBitmap(width, height, 1, RGB(0, 0, 0));
    for (int y = 0; colour && mask && y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF pixel = GetPixelOfBitmap(bitmap, x, y);
            if (pixel == transparent)
                QnSetBitmapPixel(mask, x, y, RGB(255, 255, 255));
            else
                QnSetBitmapPixel(colour, x, y, pixel);
        }
    HICON icon = colour && mask ? QnCreateIconFromBitmaps(colour, mask) : nullptr;
    if (colour) ::DeleteObject(colour);
    if (mask) ::DeleteObject(mask);
    if (!icon) return FALSE;
    SetIcon(icon);
    if (maskedIcon_) ::DestroyIcon(maskedIcon_);
    maskedIcon_ = icon;
    return TRUE;
}

// ---- combo box -------------------------------------------------------------------------------------------
int CComboBox::AddString(const std::string& text) {
    return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}
int CComboBox::InsertString(int index, const std::string& text) {
    return int(SendMessage(CB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(text.c_str())));
}
int CComboBox::DeleteString(UINT index) {
    return int(SendMessage(CB_DELETESTRING, WPARAM(index)));
}
void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}
int CComboBox::GetCount() const {
    return int(SendMessage(CB_GETCOUNT));
}
int CComboBox::GetCurSel() const {
    return int(SendMessage(CB_GETCURSEL));
}
int CComboBox::SetCurSel(int index) {
    return int(SendMessage(CB_SETCURSEL, WPARAM(index)));
}
int CComboBox::GetLBText(int index, std::string& text) const {
    const int length = int(SendMessage(CB_GETLBTEXTLEN, WPARAM(index)));
    if (length < 0) return CB_ERR;
    std::vector<char> buffer(size_t(length) + 1);
    const int n = int(SendMessage(CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(buffer.data())));
    if (n < 0) return CB_ERR;
    text.assign(buffer.data(), std::min<size_t>(size_t(n), size_t(length)));
    return int(text.size());
}
DWORD_PTR CComboBox::GetItemData(int index) const {
    const LRESULT data = SendMessage(CB_GETITEMDATA, WPARAM(index));
    return data == CB_ERR ? 0 : DWORD_PTR(data);
}
int CComboBox::SetItemData(int index, DWORD_PTR data) {
    return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data)));
}

// ---- progress bar ----------------------------------------------------------------------------------------
void CProgressCtrl::SetRange32(int lower, int upper) {
    SendMessage(PBM_SETRANGE32, WPARAM(lower), LPARAM(upper));
}
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE range{};
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow, upper = range.iHigh;
}
int CProgressCtrl::SetPos(int position) {
    return int(SendMessage(PBM_SETPOS, WPARAM(position)));
}
int CProgressCtrl::GetPos() const {
    return int(SendMessage(PBM_GETPOS));
}

// ---- list view -------------------------------------------------------------------------------------------
DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    return DWORD(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(style)));
}
DWORD CListCtrl::GetExtendedStyle() const {
    return DWORD(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
}
int CListCtrl::InsertColumn(int column, const std::string& heading, int format, int width, int subItem) {
    LVCOLUMNA info{};
    info.mask = LVCF_FMT | LVCF_TEXT;
    info.fmt = format;
    std::string text = heading;
    info.pszText = text.data();
    if (width >= 0) info.mask |= LVCF_WIDTH, info.cx = width;
    if (subItem >= 0) info.mask |= LVCF_SUBITEM, info.iSubItem = subItem;
    return int(SendMessage(LVM_INSERTCOLUMNA, WPARAM(column), reinterpret_cast<LPARAM>(&info)));
}
BOOL CListCtrl::GetColumn(int column, LVCOLUMNA* info) const {
    return BOOL(SendMessage(LVM_GETCOLUMNA, WPARAM(column), reinterpret_cast<LPARAM>(info)));
}
int CListCtrl::GetColumnWidth(int column) const {
    return int(SendMessage(LVM_GETCOLUMNWIDTH, WPARAM(column)));
}
BOOL CListCtrl::SetColumnWidth(int column, int width) {
    return BOOL(SendMessage(LVM_SETCOLUMNWIDTH, WPARAM(column), MAKELPARAM(WORD(width), 0)));
}
int CListCtrl::GetColumnCount() const {
    int count = 0;
    LVCOLUMNA info{};
    info.mask = LVCF_FMT;
    while (GetColumn(count, &info))
        ++count;
    return count;
}
CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
    SendMessage(LVM_SETIMAGELIST, WPARAM(which),
                reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return nullptr;
}
int CListCtrl::InsertItem(int index, const std::string& text, int image) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    std::string copy = text;
    item.pszText = copy.data();
    item.iImage = image;
    return InsertItem(&item);
}
int CListCtrl::InsertItem(const LVITEMA* item) {
    return int(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CListCtrl::SetItem(const LVITEMA* item) {
    return BOOL(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CListCtrl::GetItem(LVITEMA* item) const {
    return BOOL(SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CListCtrl::SetItemText(int row, int column, const std::string& text) {
    LVITEMA item{};
    item.iSubItem = column;
    std::string copy = text;
    item.pszText = copy.data();
    return BOOL(SendMessage(LVM_SETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item)));
}
std::string CListCtrl::GetItemText(int row, int column) const {
    return GrowingText([&](char* buffer, int size) { return GetItemText(row, column, buffer, size); });
}
int CListCtrl::GetItemText(int row, int column, LPSTR buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = size;
    buffer[0] = 0;
    return int(SendMessage(LVM_GETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item)));
}
BOOL CListCtrl::SetItemData(int row, DWORD_PTR data) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = LPARAM(data);
    return SetItem(&item);
}
DWORD_PTR CListCtrl::GetItemData(int row) const {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    return GetItem(&item) ? DWORD_PTR(item.lParam) : 0;
}
BOOL CListCtrl::SetItemState(int row, UINT state, UINT mask) {
    LVITEMA item{};
    item.state = state;
    item.stateMask = mask;
    return BOOL(SendMessage(LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item)));
}
UINT CListCtrl::GetItemState(int row, UINT mask) const {
    return UINT(SendMessage(LVM_GETITEMSTATE, WPARAM(row), LPARAM(mask)));
}
BOOL CListCtrl::DeleteItem(int row) {
    return BOOL(SendMessage(LVM_DELETEITEM, WPARAM(row)));
}
BOOL CListCtrl::DeleteAllItems() {
    return BOOL(SendMessage(LVM_DELETEALLITEMS));
}
int CListCtrl::GetItemCount() const {
    return int(SendMessage(LVM_GETITEMCOUNT));
}
int CListCtrl::GetSelectedCount() const {
    return int(SendMessage(LVM_GETSELECTEDCOUNT));
}
int CListCtrl::GetNextItem(int start, UINT flags) const {
    return int(SendMessage(LVM_GETNEXTITEM, WPARAM(start), MAKELPARAM(WORD(flags), 0)));
}
void* CListCtrl::GetFirstSelectedItemPosition() const {
    int r = GetNextItem(-1, LVNI_SELECTED);
    return r < 0 ? nullptr : reinterpret_cast<void*>(INT_PTR(r + 1));
}
int CListCtrl::GetNextSelectedItem(void*& position) const {
    int r = int(reinterpret_cast<INT_PTR>(position)) - 1;
    int next = GetNextItem(r, LVNI_SELECTED);
    position = next < 0 ? nullptr : reinterpret_cast<void*>(INT_PTR(next + 1));
    return r;
}
int CListCtrl::HitTest(CPoint point, UINT* flags) const {
    LVHITTESTINFO info{};
    info.pt = point;
    int r = HitTest(&info);
    if (flags) *flags = info.flags;
    return r;
}
int CListCtrl::HitTest(LVHITTESTINFO* info) const {
    return int(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}
BOOL CListCtrl::GetItemRect(int row, LPRECT rect, UINT code) const {
    if (!rect) return FALSE;
    rect->left = LONG(code);
    return BOOL(SendMessage(LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(rect)));
}
int CListCtrl::GetTopIndex() const {
    return int(SendMessage(LVM_GETTOPINDEX));
}
int CListCtrl::GetCountPerPage() const {
    return int(SendMessage(LVM_GETCOUNTPERPAGE));
}
BOOL CListCtrl::EnsureVisible(int row, BOOL partialOK) {
    return BOOL(SendMessage(LVM_ENSUREVISIBLE, WPARAM(row), LPARAM(partialOK)));
}
BOOL CListCtrl::Scroll(CSize size) {
    return BOOL(SendMessage(LVM_SCROLL, WPARAM(size.cx), LPARAM(size.cy)));
}
int CListCtrl::FindItemByText(const std::string& text) const {
    for (int r = 0; r < GetItemCount(); ++r)
        if (GetItemText(r, 0) == text) return r;
    return -1;
}

// ---- tooltip ---------------------------------------------------------------------------------------------
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CreateEx(0, TOOLTIPS_CLASSA, "", WS_POPUP | style, CRect(), parent, 0);
}
namespace {
TOOLINFOA ToolOf(HWND tool, LPSTR text) {
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = tool ? ::GetParent(tool) : nullptr;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = text;
    return info;
}
} // namespace
BOOL CToolTipCtrl::AddTool(CWnd* window, const std::string& text, LPCRECT, UINT_PTR) {
    if (!window || !window->m_hWnd || !m_hWnd) return FALSE;
    std::string copy = text;
    TOOLINFOA info = ToolOf(window->m_hWnd, copy.data());
    if (!SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info))) return FALSE;
    tool_ = window->m_hWnd;
    return TRUE;
}
void CToolTipCtrl::UpdateTipText(const std::string& text, CWnd* window, UINT_PTR) {
    std::string copy = text;
    TOOLINFOA info = ToolOf(window ? window->m_hWnd : tool_, copy.data());
    SendMessage(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
}
void CToolTipCtrl::RelayEvent(LPMSG msg) {
    if (m_hWnd && msg) SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}
void CToolTipCtrl::Activate(BOOL activate) {
    SendMessage(TTM_ACTIVATE, WPARAM(activate));
}
std::string CToolTipCtrl::QnToolText(UINT_PTR) const {
    if (!m_hWnd || !tool_) return {};
    // The tooltip copies at most 1024 characters of a tip (the size its ANSI call assumes).
    std::vector<char> buffer(1024, 0);
    TOOLINFOA info = ToolOf(tool_, buffer.data());
    SendMessage(TTM_GETTEXTA, WPARAM(buffer.size()), reinterpret_cast<LPARAM>(&info));
    return std::string(buffer.data());
}
