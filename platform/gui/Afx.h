// The application framework the dialogs derive from, shaped as MFC: command targets with message
// maps, windows and dialogs, dialog data exchange, the standard and common controls, fonts,
// bitmaps, image lists and device contexts, menus, file dialogs and message boxes. Texts are
// std::string in the ANSI code page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/CommCtrl.h"
#include "platform/gui/CommDlg.h"
#include "platform/gui/ShellApi.h"
#include "platform/gui/WinGdi.h"
#include "platform/gui/WinUser.h"

#define afx_msg

// The framework's reflection of a parent's notification to the control that sent it.
constexpr UINT WM_REFLECT_BASE = 0xBC00;

class CWnd;
class CDC;
class CFont;
class CBitmap;
class CImageList;
class CMenu;
class CScrollBar;
class CDataExchange;

// ---- small value types ---------------------------------------------------------------------------
class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int x0, int y0) { x = x0, y = y0; }
    CPoint(POINT p) : POINT(p) {}
    explicit CPoint(LPARAM l) { x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l); }
};
class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int w, int h) { cx = w, cy = h; }
    CSize(SIZE s) : SIZE(s) {}
};
class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// ---- framework exceptions --------------------------------------------------------------------------
class CException {
public:
    virtual ~CException() = default;
    virtual BOOL GetErrorMessage(LPSTR buffer, UINT size, UINT* helpContext = nullptr) const;
    virtual std::string Text() const { return "An unknown error occurred."; }
    void Delete() { delete this; }
};
class CResourceException : public CException {
public:
    std::string Text() const override { return "A required resource was unavailable."; }
};
class CMemoryException : public CException {
public:
    std::string Text() const override { return "Out of memory."; }
};
[[noreturn]] void AfxThrowResourceException();

// ---- message maps --------------------------------------------------------------------------------------
class CCmdTarget;
using QnMsgHandler = BOOL (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);
struct QnMsgMapEntry {
    UINT message;
    UINT code;    // notification code for WM_COMMAND and WM_NOTIFY entries
    UINT idFirst; // control identifiers for WM_COMMAND and WM_NOTIFY entries
    UINT idLast;
    QnMsgHandler handler;
};
struct QnMsgMap {
    const QnMsgMap* (*base)();
    const QnMsgMapEntry* entries;
};

#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const QnMsgMap* GetThisMessageMap();                                                              \
    const QnMsgMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const QnMsgMap* theClass::GetMessageMap() const {                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const QnMsgMap* theClass::GetThisMessageMap() {                                                          \
        using ThisClass = theClass;                                                                          \
        using TheBaseClass = baseClass;                                                                      \
        static const QnMsgMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                                                    \
    { 0, 0, 0, 0, nullptr }                                                                                  \
    }                                                                                                        \
    ;                                                                                                        \
    static const QnMsgMap map = {&TheBaseClass::GetThisMessageMap, entries};                                 \
    return &map;                                                                                             \
    }

#define QN_THIS(t) static_cast<ThisClass*>(t)
#define QN_ENTRY(msg, code, id1, id2, body)                                                                  \
    {msg, code, static_cast<UINT>(id1), static_cast<UINT>(id2),                                              \
     [](CCmdTarget* t, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL {                             \
         (void)t, (void)wParam, (void)lParam, (void)pResult;                                                 \
         body                                                                                                \
     }},

#define ON_COMMAND(id, fn) QN_ENTRY(WM_COMMAND, 0, id, id, (QN_THIS(t)->*(fn))(); return TRUE;)
#define ON_CONTROL(code, id, fn) QN_ENTRY(WM_COMMAND, code, id, id, (QN_THIS(t)->*(fn))(); return TRUE;)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_CONTROL_REFLECT(code, fn)                                                                         \
    QN_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, (QN_THIS(t)->*(fn))(); return TRUE;)
#define ON_NOTIFY(code, id, fn)                                                                              \
    QN_ENTRY(WM_NOTIFY, code, id, id, (QN_THIS(t)->*(fn))(reinterpret_cast<NMHDR*>(lParam), pResult);        \
             return TRUE;)
#define ON_NOTIFY_REFLECT(code, fn)                                                                          \
    QN_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0,                                                        \
             (QN_THIS(t)->*(fn))(reinterpret_cast<NMHDR*>(lParam), pResult);                                 \
             return TRUE;)
#define ON_NOTIFY_REFLECT_EX(code, fn)                                                                       \
    QN_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0,                                                        \
             return (QN_THIS(t)->*(fn))(reinterpret_cast<NMHDR*>(lParam), pResult);)
#define ON_WM_CTLCOLOR_REFLECT()                                                                             \
    QN_ENTRY(WM_REFLECT_BASE + WM_CTLCOLORSTATIC, 0, 0, 0, {                                                 \
        HBRUSH b = QN_THIS(t)->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), 6);                  \
        *pResult = reinterpret_cast<LRESULT>(b);                                                             \
        return TRUE;                                                                                         \
    })
#define ON_WM_CREATE()                                                                                       \
    QN_ENTRY(WM_CREATE, 0, 0, 0, *pResult = QN_THIS(t)->OnCreate(reinterpret_cast<void*>(lParam));           \
             return TRUE;)
#define ON_WM_DESTROY() QN_ENTRY(WM_DESTROY, 0, 0, 0, QN_THIS(t)->OnDestroy(); return TRUE;)
#define ON_WM_NCDESTROY() QN_ENTRY(WM_NCDESTROY, 0, 0, 0, QN_THIS(t)->OnNcDestroy(); return TRUE;)
#define ON_WM_CHAR()                                                                                         \
    QN_ENTRY(WM_CHAR, 0, 0, 0,                                                                               \
             QN_THIS(t)->OnChar(UINT(wParam), UINT(LOWORD(DWORD(lParam))), UINT(HIWORD(DWORD(lParam))));     \
             return TRUE;)
#define ON_WM_KEYDOWN()                                                                                      \
    QN_ENTRY(WM_KEYDOWN, 0, 0, 0,                                                                            \
             QN_THIS(t)->OnKeyDown(UINT(wParam), UINT(LOWORD(DWORD(lParam))), UINT(HIWORD(DWORD(lParam))));  \
             return TRUE;)
#define ON_WM_KILLFOCUS()                                                                                    \
    QN_ENTRY(WM_KILLFOCUS, 0, 0, 0,                                                                          \
             QN_THIS(t)->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));                      \
             return TRUE;)
#define ON_WM_SETFOCUS()                                                                                     \
    QN_ENTRY(WM_SETFOCUS, 0, 0, 0, QN_THIS(t)->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); \
             return TRUE;)
#define ON_WM_LBUTTONDOWN()                                                                                  \
    QN_ENTRY(WM_LBUTTONDOWN, 0, 0, 0, QN_THIS(t)->OnLButtonDown(UINT(wParam), CPoint(lParam)); return TRUE;)
#define ON_WM_MOUSEMOVE()                                                                                    \
    QN_ENTRY(WM_MOUSEMOVE, 0, 0, 0, QN_THIS(t)->OnMouseMove(UINT(wParam), CPoint(lParam)); return TRUE;)
#define ON_WM_SETCURSOR()                                                                                    \
    QN_ENTRY(WM_SETCURSOR, 0, 0, 0,                                                                          \
             *pResult = QN_THIS(t)->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),            \
                                                UINT(LOWORD(DWORD(lParam))), UINT(HIWORD(DWORD(lParam))));   \
             return TRUE;)
#define ON_WM_TIMER() QN_ENTRY(WM_TIMER, 0, 0, 0, QN_THIS(t)->OnTimer(UINT_PTR(wParam)); return TRUE;)
#define ON_WM_PAINT() QN_ENTRY(WM_PAINT, 0, 0, 0, QN_THIS(t)->OnPaint(); return TRUE;)
#define ON_WM_HSCROLL()                                                                                      \
    QN_ENTRY(WM_HSCROLL, 0, 0, 0,                                                                            \
             QN_THIS(t)->OnHScroll(UINT(LOWORD(DWORD(wParam))), UINT(HIWORD(DWORD(wParam))), nullptr);       \
             return TRUE;)
#define ON_WM_VSCROLL()                                                                                      \
    QN_ENTRY(WM_VSCROLL, 0, 0, 0,                                                                            \
             QN_THIS(t)->OnVScroll(UINT(LOWORD(DWORD(wParam))), UINT(HIWORD(DWORD(wParam))), nullptr);       \
             return TRUE;)
#define ON_WM_WINDOWPOSCHANGED()                                                                             \
    QN_ENTRY(WM_WINDOWPOSCHANGED, 0, 0, 0,                                                                   \
             QN_THIS(t)->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));                           \
             return TRUE;)
#define ON_WM_SHOWWINDOW()                                                                                   \
    QN_ENTRY(WM_SHOWWINDOW, 0, 0, 0, QN_THIS(t)->OnShowWindow(BOOL(wParam), UINT(lParam)); return TRUE;)
#define ON_WM_SYSCOMMAND()                                                                                   \
    QN_ENTRY(WM_SYSCOMMAND, 0, 0, 0, QN_THIS(t)->OnSysCommand(UINT(wParam), lParam); return TRUE;)
#define ON_WM_CLOSE() QN_ENTRY(WM_CLOSE, 0, 0, 0, QN_THIS(t)->OnClose(); return TRUE;)
#define ON_MESSAGE(msg, fn)                                                                                  \
    QN_ENTRY(msg, 0, 0, 0, *pResult = (QN_THIS(t)->*(fn))(wParam, lParam); return TRUE;)

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

protected:
    static const QnMsgMap* GetThisMessageMap();
    virtual const QnMsgMap* GetMessageMap() const;

    // The first entry of the map chain (most derived first) that matches; nullptr if none.
    const QnMsgMapEntry* FindEntry(UINT message, UINT code, UINT id) const;
    friend class CWnd;
};

// ---- windows --------------------------------------------------------------------------------------------
class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The permanent object of a window, or a temporary one owned by the window record (valid
    // until the window is destroyed); nullptr for nullptr.
    static CWnd* FromHandle(HWND window);
    static CWnd* FromHandlePermanent(HWND window);

    BOOL Attach(HWND window);
    HWND Detach();
    // Routes the window's messages through this object; the previous procedure is the default.
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, LPVOID param = nullptr);
    BOOL Create(LPCSTR className, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();

    // ---- messages
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    virtual BOOL PreTranslateMessage(MSG* msg);
    // The message being handled by the framework's window procedure on this thread.
    static const MSG* GetCurrentMessage();
    // The default handling of the current message.
    LRESULT Default();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A notification of this control's parent, reflected to it: TRUE when handled here.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL SendChildNotifyLastMsg(LRESULT* result = nullptr);
    static BOOL ReflectLastMsg(HWND child, LRESULT* result = nullptr);

    // ---- state and geometry
    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const { text = GetWindowText(); }
    int GetWindowTextLength() const;
    void SetWindowText(const std::string& text);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags);
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    BOOL RedrawWindow(LPCRECT rect = nullptr, HRGN region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    void UpdateWindow();
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* GetParent() const;
    CWnd* GetDlgItem(int id) const;
    void GetDlgItemText(int id, std::string& text) const;
    void SetDlgItemText(int id, const std::string& text);
    int GetDlgCtrlID() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    CFont* GetFont() const;
    void SetFont(CFont* font, BOOL redraw = TRUE);
    HICON SetIcon(HICON icon, BOOL big);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc);
    BOOL KillTimer(UINT_PTR id);
    CMenu* GetSystemMenu(BOOL revert) const;
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void CenterWindow(CWnd* alternateOwner = nullptr);
    BOOL SetForegroundWindow();
    void BringWindowToTop();
    int MessageBox(const std::string& text, const std::string& caption = {}, UINT type = MB_OK);

protected:
    WNDPROC m_pfnSuper = nullptr; // the procedure this object stands before
    virtual void DoDataExchange(CDataExchange* dx);
    virtual void PreSubclassWindow();
    virtual void PostNcDestroy();
    virtual WNDPROC* GetSuperWndProcAddr();

    static const QnMsgMap* GetThisMessageMap();
    const QnMsgMap* GetMessageMap() const override;

    // Handlers the maps of the framework's own classes use.
    afx_msg void OnNcDestroy();

public:
    // The framework's window procedure: finds the object of the window and calls WindowProc.
    static LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// ---- dialog data exchange ------------------------------------------------------------------------------
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND PrepareCtrl(int id);
};
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_Check(CDataExchange* dx, int id, int& value);

// ---- dialogs ----------------------------------------------------------------------------------------------
class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog in a nested loop with its owner disabled; the result of EndDialog, or -1
    // when the template cannot be found or the window cannot be made.
    virtual INT_PTR DoModal();
    // A modeless window from the template; FALSE when it cannot be made.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;
    UINT GetTemplateId() const { return m_nIDTemplate; }

protected:
    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    bool m_bContinueModal = false; // DoModal's loop runs until EndDialog
    INT_PTR m_nModalResult = -1;
    static INT_PTR CALLBACK AfxDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Makes the dialog's window from template `id` of the current resource handle.
    BOOL CreateFromTemplate(UINT id, HWND parent, bool modal);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()
    afx_msg void OnOkCommand();
    afx_msg void OnCancelCommand();
};

// ---- controls -----------------------------------------------------------------------------------
class CStatic : public CWnd {
public:
    HBITMAP SetBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap() const;
    HICON SetIcon(HICON icon);
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    void ReplaceSel(const std::string& text, BOOL canUndo = FALSE);
    void LimitText(int max = 0);
};

class CButton : public CWnd {
public:
    ~CButton() override;
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetButtonStyle() const;
    // A picture beside the caption (the button kit's two operations lead here).
    HBITMAP SetBitmap(HBITMAP bitmap);
    HICON SetIcon(HICON icon);
    // Sets a bitmap whose pixels of `transparent` do not show (an icon of it, which the button
    // keeps while it lives).
    BOOL QnSetBitmapMasked(HBITMAP bitmap, COLORREF transparent);

private:
    HICON maskedIcon_ = nullptr;
};

class CComboBox : public CWnd {
public:
    int AddString(const std::string& text);
    int InsertString(int index, const std::string& text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int GetLBText(int index, std::string& text) const;
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
};

class CProgressCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int position);
    int GetPos() const;
};

class CListCtrl : public CWnd {
public:
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
    int InsertColumn(int column, const std::string& heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1);
    BOOL GetColumn(int column, LVCOLUMNA* info) const;
    int GetColumnWidth(int column) const;
    BOOL SetColumnWidth(int column, int width);
    int GetColumnCount() const;
    CImageList* SetImageList(CImageList* list, int which);
    int InsertItem(int index, const std::string& text, int image = 0);
    int InsertItem(const LVITEMA* item);
    BOOL SetItem(const LVITEMA* item);
    BOOL GetItem(LVITEMA* item) const;
    BOOL SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    int GetItemText(int row, int column, LPSTR buffer, int size) const;
    BOOL SetItemData(int row, DWORD_PTR data);
    DWORD_PTR GetItemData(int row) const;
    BOOL SetItemState(int row, UINT state, UINT mask);
    UINT GetItemState(int row, UINT mask) const;
    BOOL DeleteItem(int row);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetSelectedCount() const;
    int GetNextItem(int start, UINT flags) const;
    // Walks the selected rows: GetFirstSelectedItemPosition, then GetNextSelectedItem.
    void* GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(void*& position) const;
    int HitTest(CPoint point, UINT* flags = nullptr) const;
    int HitTest(LVHITTESTINFO* info) const;
    BOOL GetItemRect(int row, LPRECT rect, UINT code) const;
    int GetTopIndex() const;
    int GetCountPerPage() const;
    BOOL EnsureVisible(int row, BOOL partialOK);
    BOOL Scroll(CSize size);
    int FindItemByText(const std::string& text) const;
};

class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    BOOL AddTool(CWnd* window, const std::string& text, LPCRECT rect = nullptr, UINT_PTR id = 0);
    void UpdateTipText(const std::string& text, CWnd* window, UINT_PTR id = 0);
    void RelayEvent(LPMSG msg);
    void Activate(BOOL activate);
    std::string QnToolText(UINT_PTR id = 0) const;

private:
    HWND tool_ = nullptr;
};

// ---- graphics objects ---------------------------------------------------------------------------
class CGdiObject {
public:
    virtual ~CGdiObject();
    HGDIOBJ m_hObject = nullptr;
    BOOL DeleteObject();
    HGDIOBJ Detach();
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
};
class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTA* font);
    int GetLogFont(LOGFONTA* font) const;
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT font);
};
class CBitmap : public CGdiObject {
public:
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCSTR name);
    int GetBitmap(BITMAP* info) const;
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};
class CBrush : public CGdiObject {
public:
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};
class CImageList {
public:
    CImageList() = default;
    ~CImageList();
    HIMAGELIST m_hImageList = nullptr;
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    int Add(CBitmap* bitmap, COLORREF mask);
    int Add(HICON icon);
    int GetImageCount() const;
    BOOL DeleteImageList();
    operator HIMAGELIST() const { return m_hImageList; }
};

class CDC {
public:
    CDC() = default;
    virtual ~CDC() = default;
    HDC m_hDC = nullptr;
    static CDC* FromHandle(HDC dc);
    CFont* SelectObject(CFont* font);
    HGDIOBJ SelectObject(HGDIOBJ object);
    COLORREF SetTextColor(COLORREF colour);
    COLORREF SetBkColor(COLORREF colour);
    int SetBkMode(int mode);
    CSize GetTextExtent(const std::string& text) const;
    int DrawText(const std::string& text, LPRECT rect, UINT format);
    void FillSolidRect(LPCRECT rect, COLORREF colour);
    operator HDC() const { return m_hDC; }
};
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

private:
    HWND window_;
};
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* window);
    ~CClientDC() override;

private:
    HWND window_;
};

// ---- menus ----------------------------------------------------------------------------------------------
class CMenu {
public:
    HMENU m_hMenu = nullptr;
    static CMenu* FromHandle(HMENU menu);
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;
    operator HMENU() const { return m_hMenu; }
};

// ---- common dialogs -----------------------------------------------------------------------------
// The system's file dialog (GetOpenFileNameA, GetSaveFileNameA) with the framework's arguments; a
// caller may set m_ofn.lpstrInitialDir and m_ofn.lpstrTitle before DoModal.
class CFileDialog : public CDialog {
public:
    OPENFILENAMEA m_ofn;

    // `filter` in the framework's form: "Text|*.txt|All|*.*||".
    CFileDialog(BOOL openFileDialog, LPCSTR defaultExt = nullptr, LPCSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                CWnd* parent = nullptr);
    INT_PTR DoModal() override;
    std::string GetPathName() const { return path_; }
    std::string GetFileName() const;
    std::string GetFileExt() const;
    DWORD Flags() const { return flags_; }

private:
    bool open_;
    std::string defaultExt_, fileName_, filter_, path_;
    DWORD flags_;
};

// ---- message boxes and the application ----------------------------------------------------------
// A message box owned by the active window, captioned with the application's title.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = 0);
// The wide box (MessageBoxW): every character of `text` shown, whatever the ANSI code page holds.
int AfxMessageBox(const QnWideString& text, UINT type = MB_OK, UINT helpId = 0);
// The application's title: set by the application, else string 57344 of the current resource
// handle, else "Application".
std::string AfxGetAppName();
void QnSetAppName(const std::string& name);
// Pretranslation by the framework's windows, from the message's window up to its top-level one:
// TRUE when one of them handled the message.
BOOL QnPreTranslateMessage(MSG* msg);
// The framework's pump of one message: QnPreTranslateMessage, then TranslateMessage and
// DispatchMessageA.
void QnPumpMessage(const MSG& msg);
