// The framework's classes: command routing through message maps, windows, dialogs and their
// loops, data exchange, and the controls' operations over their Qt widgets.
#include "platform/gui/Afx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <cstring>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace {

constexpr UINT AFX_IDS_APP_TITLE_ID = 57344;
thread_local std::vector<MSG> t_current;
std::string g_appName;

QTreeWidget* Tree(HWND h) {
    h = qngui::Live(h);
    return h ? qobject_cast<QTreeWidget*>(h->widget.data()) : nullptr;
}

constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

void SetItemImage(HWND h, QTreeWidgetItem* item, int image) {
    item->setData(0, kImageRole, image);
    if (h->smallImages && image >= 0 && size_t(image) < h->smallImages->images.size())
        item->setIcon(0, QIcon(h->smallImages->images[size_t(image)]));
    else
        item->setIcon(0, QIcon());
}

} // namespace

// ---- exceptions -------------------------------------------------------------------------------------------
BOOL CException::GetErrorMessage(LPSTR buffer, UINT size, UINT*) const {
    if (!buffer || !size) return FALSE;
    std::string t = Text();
    size_t n = std::min<size_t>(t.size(), size - 1);
    std::memcpy(buffer, t.data(), n);
    buffer[n] = 0;
    return TRUE;
}
void AfxThrowResourceException() {
    throw new CResourceException;
}

// ---- command targets
// ---------------------------------------------------------------------------------------
const QnMsgMap* CCmdTarget::GetThisMessageMap() {
    static const QnMsgMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
    static const QnMsgMap map = {nullptr, entries};
    return &map;
}
const QnMsgMap* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const QnMsgMapEntry* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
    bool command = message == WM_COMMAND || message == WM_NOTIFY;
    bool reflected = message == WM_REFLECT_BASE + WM_COMMAND || message == WM_REFLECT_BASE + WM_NOTIFY;
    for (const QnMsgMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const QnMsgMapEntry* e = map->entries; e->handler; ++e) {
            if (e->message != message) continue;
            if (command && (e->code != code || id < e->idFirst || id > e->idLast)) continue;
            if (reflected && e->code != code) continue;
            return e;
        }
        if (!map->base) break;
    }
    return nullptr;
}

// ---- windows ----------------------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (HWND h = qngui::Live(m_hWnd); h && h->permanent == this) {
        h->permanent = nullptr;
        if (m_pfnSuper) h->proc = m_pfnSuper;
        m_hWnd = nullptr;
        ::DestroyWindow(h);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
    HWND h = qngui::Live(window);
    return h ? h->permanent : nullptr;
}

CWnd* CWnd::FromHandle(HWND window) {
    HWND h = qngui::Live(window);
    if (!h) return nullptr;
    if (h->permanent) return h->permanent;
    if (!h->temporary) {
        h->temporary = std::make_unique<CWnd>();
        h->temporary->m_hWnd = h;
    }
    return h->temporary.get();
}

BOOL CWnd::Attach(HWND window) {
    HWND h = qngui::Live(window);
    if (!h || h->permanent) return FALSE;
    h->permanent = this;
    m_hWnd = h;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (HWND live = qngui::Live(h); live && live->permanent == this) live->permanent = nullptr;
    m_hWnd = nullptr;
    return h;
}

WNDPROC* CWnd::GetSuperWndProcAddr() {
    return &m_pfnSuper;
}

BOOL CWnd::SubclassWindow(HWND window) {
    if (!Attach(window)) return FALSE;
    PreSubclassWindow();
    HWND h = m_hWnd;
    WNDPROC old = h->proc;
    h->proc = &CWnd::AfxWndProc;
    if (old != &CWnd::AfxWndProc)
        *GetSuperWndProcAddr() = old;
    else if (!*GetSuperWndProcAddr())
        *GetSuperWndProcAddr() = h->classProc;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = parent ? ::GetDlgItem(parent->m_hWnd, int(id)) : nullptr;
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    HWND h = qngui::Live(m_hWnd);
    if (h && m_pfnSuper) h->proc = m_pfnSuper;
    m_pfnSuper = nullptr;
    return Detach();
}

namespace {
thread_local CWnd* t_creating = nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
    CWnd* saved = t_creating;
    t_creating = this;
    HWND h = ::CreateWindowExA(exStyle, className, text, style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, param);
    t_creating = saved;
    return h != nullptr;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, className, text, style | WS_CHILD, rect, parent, id);
}

// Called by CreateWindowExA before the first message: the framework's object being created.
CWnd* QnTakeCreatingWindow() {
    CWnd* w = t_creating;
    t_creating = nullptr;
    return w;
}

BOOL CWnd::DestroyWindow() {
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}
const MSG* CWnd::GetCurrentMessage() {
    static thread_local MSG none;
    return t_current.empty() ? &none : &t_current.back();
}
LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

LRESULT CWnd::AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = qngui::Live(window);
    if (!h) return 0;
    CWnd* object = h->permanent;
    if (!object) return CallWindowProcA(h->classProc, h, message, wParam, lParam);
    t_current.push_back({h, message, wParam, lParam, 0, {}});
    struct Pop {
        ~Pop() { t_current.pop_back(); }
    } pop;
    return object->WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = qngui::Live(m_hWnd);
    if (!h) return 0;
    return CallWindowProcA(m_pfnSuper ? m_pfnSuper : h->classProc, h, message, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    if (message == WM_COMMAND) return OnCommand(wParam, lParam);
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        return header && OnNotify(wParam, lParam, result);
    }
    if (message == WM_CTLCOLORSTATIC && ReflectLastMsg(reinterpret_cast<HWND>(lParam), result)) return TRUE;
    const QnMsgMapEntry* e = FindEntry(message, 0, 0);
    if (!e) return FALSE;
    return e->handler(this, wParam, lParam, result);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    auto control = reinterpret_cast<HWND>(lParam);
    UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (control && ReflectLastMsg(control)) return TRUE;
    const QnMsgMapEntry* e = FindEntry(WM_COMMAND, code, id);
    if (!e) return FALSE;
    LRESULT r = 0;
    return e->handler(this, wParam, lParam, &r);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (ReflectLastMsg(header->hwndFrom, result)) return TRUE;
    const QnMsgMapEntry* e = FindEntry(WM_NOTIFY, header->code, UINT(header->idFrom));
    if (!e) return FALSE;
    return e->handler(this, wParam, lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT code = 0;
    if (message == WM_COMMAND) code = HIWORD(wParam);
    if (message == WM_NOTIFY) code = reinterpret_cast<NMHDR*>(lParam)->code;
    const QnMsgMapEntry* e = FindEntry(WM_REFLECT_BASE + message, code, 0);
    if (!e) return FALSE;
    LRESULT r = 0;
    BOOL handled = e->handler(this, wParam, lParam, &r);
    if (handled && result) *result = r;
    return handled;
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* result) {
    const MSG* m = GetCurrentMessage();
    return OnChildNotify(m->message, m->wParam, m->lParam, result);
}

BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
    CWnd* c = FromHandlePermanent(child);
    if (!c) return FALSE;
    return c->SendChildNotifyLastMsg(result);
}

void CWnd::DoDataExchange(CDataExchange*) {}
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

void CWnd::OnNcDestroy() {
    HWND h = m_hWnd;
    Default();
    if (HWND live = h; live && live->permanent == this) live->permanent = nullptr;
    m_hWnd = nullptr;
    PostNcDestroy();
}

std::string CWnd::GetWindowText() const {
    return QnGetWindowText(m_hWnd);
}
int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthA(m_hWnd);
}
void CWnd::SetWindowText(const std::string& text) {
    ::SetWindowTextA(m_hWnd, text.c_str());
}
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
void CWnd::GetWindowRect(LPRECT rect) const {
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(LPRECT rect) const {
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::ScreenToClient(LPPOINT point) const {
    ::ScreenToClient(m_hWnd, point);
}
void CWnd::ScreenToClient(LPRECT rect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}
void CWnd::ClientToScreen(LPPOINT point) const {
    ::ClientToScreen(m_hWnd, point);
}
void CWnd::ClientToScreen(LPRECT rect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags) {
    HWND after = insertAfter ? insertAfter->m_hWnd : nullptr;
    return ::SetWindowPos(m_hWnd, after, x, y, width, height, flags);
}
void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}
BOOL CWnd::RedrawWindow(LPCRECT rect, void* region, UINT flags) {
    return ::RedrawWindow(m_hWnd, rect, region, flags);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}
CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}
CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
void CWnd::GetDlgItemText(int id, std::string& text) const {
    text = QnGetWindowText(::GetDlgItem(m_hWnd, id));
}
void CWnd::SetDlgItemText(int id, const std::string& text) {
    ::SetDlgItemTextA(m_hWnd, id, text.c_str());
}
int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
DWORD CWnd::GetStyle() const {
    return DWORD(::GetWindowLongA(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
    return DWORD(::GetWindowLongA(m_hWnd, GWL_EXSTYLE));
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    DWORD style = GetStyle();
    DWORD next = (style & ~remove) | add;
    if (next == style) return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_STYLE, LONG(next));
    return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
    DWORD style = GetExStyle();
    DWORD next = (style & ~remove) | add;
    if (next == style) return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, LONG(next));
    return TRUE;
}
CFont* CWnd::GetFont() const {
    auto f = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    return f ? CFont::FromHandle(f) : nullptr;
}
void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? static_cast<HFONT>(*font) : nullptr), redraw);
}
HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void* proc) {
    return ::SetTimer(m_hWnd, id, elapse, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id);
}
CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}
CDC* CWnd::GetDC() {
    auto* dc = new CDC;
    dc->m_hDC = ::GetDC(m_hWnd);
    return dc;
}
int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    int r = ::ReleaseDC(m_hWnd, dc->m_hDC);
    delete dc;
    return r;
}
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}
void CWnd::CenterWindow(CWnd* alternateOwner) {
    HWND h = qngui::Live(m_hWnd);
    if (!h || !h->widget) return;
    QRect area;
    HWND owner = alternateOwner ? alternateOwner->m_hWnd : h->parent;
    if (qngui::Live(owner) && owner->widget && owner->widget->isVisible())
        area = owner->widget->window()->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    QSize size = h->widget->frameGeometry().size();
    h->widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}
BOOL CWnd::SetForegroundWindow() {
    return ::SetForegroundWindow(m_hWnd);
}
void CWnd::BringWindowToTop() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}
int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    return ::MessageBoxA(m_hWnd, text.c_str(), caption.empty() ? AfxGetAppName().c_str() : caption.c_str(),
                         type);
}

// ---- data exchange
// ------------------------------------------------------------------------------------------
HWND CDataExchange::PrepareCtrl(int id) {
    return ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
}
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd) return;
    HWND h = dx->PrepareCtrl(id);
    if (h) control.SubclassWindow(h);
}
void DDX_Text(CDataExchange* dx, int id, std::string& value) {
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        value = QnGetWindowText(h);
    else
        ::SetWindowTextA(h, value.c_str());
}
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    HWND h = qngui::Live(dx->PrepareCtrl(id));
    auto* combo = h ? qobject_cast<QComboBox*>(h->widget.data()) : nullptr;
    if (!combo) return;
    if (dx->m_bSaveAndValidate)
        index = combo->currentIndex();
    else
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}
void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND h = qngui::Live(dx->PrepareCtrl(id));
    auto* box = h ? qobject_cast<QCheckBox*>(h->widget.data()) : nullptr;
    if (!box) return;
    if (dx->m_bSaveAndValidate)
        value = box->isChecked() ? 1 : 0;
    else
        box->setChecked(value != 0);
}

// ---- dialogs ---------------------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOkCommand)
ON_COMMAND(IDCANCEL, &CDialog::OnCancelCommand)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
CDialog::~CDialog() = default;

void CDialog::OnOkCommand() {
    OnOK();
}
void CDialog::OnCancelCommand() {
    OnCancel();
}
void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}
void CDialog::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
    ::PostMessageA(m_hWnd, WM_NULL, 0, 0); // wakes a loop waiting for messages
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        LRESULT r = 0;
        if (OnWndMsg(message, wParam, lParam, &r)) return r;
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    bool input = (msg->message >= WM_KEYDOWN && msg->message <= 0x0109) ||
                 (msg->message >= WM_MOUSEMOVE && msg->message <= WM_MOUSEWHEEL);
    if (!input) return FALSE;
    return ::IsDialogMessageA(m_hWnd, msg);
}

namespace {
HWND FirstTabStop(HWND dialog) {
    for (HWND c : dialog->children)
        if (qngui::Live(c) && (c->style & WS_TABSTOP) && c->widget && !(c->style & WS_DISABLED) &&
            (c->style & WS_VISIBLE))
            return c;
    return nullptr;
}
} // namespace

BOOL CDialog::CreateFromTemplate(UINT id, HWND parent, bool modal) {
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(id), RT_DIALOG);
    if (!r) {
        SetLastError(1812); // ERROR_RESOURCE_DATA_NOT_FOUND
        return FALSE;
    }
    QnDialogTemplate tpl;
    std::string error;
    if (!QnParseDialogTemplate(LockResource(LoadResource(module, r)), SizeofResource(module, r), tpl,
                               error)) {
        SetLastError(13); // ERROR_INVALID_DATA
        QnDefaultMessageBox(nullptr, "The dialog " + std::to_string(id) + " cannot be shown: " + error + ".",
                            AfxGetAppName(), MB_ICONERROR);
        return FALSE;
    }
    HWND h = qngui::CreateDialogWindow(tpl, module, parent, id, this);
    if (!h) return FALSE;
    h->modal = modal;
    m_pfnSuper = DefDlgProcA;
    CenterWindow();
    HWND first = FirstTabStop(h);
    LRESULT focus = ::SendMessageA(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    if (!qngui::Live(h)) return FALSE;
    if (modal || (tpl.style & WS_VISIBLE)) {
        ::ShowWindow(h, SW_SHOW);
        if (focus && first && qngui::Live(first)) ::SetFocus(first);
    }
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetActiveWindow();
    if (HWND o = qngui::Live(owner); o && o->widget && !o->widget->isWindow())
        owner = qngui::WindowOf(o->widget->window());
    bool disabled = false;
    if (qngui::Live(owner) && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabled = true;
    }
    INT_PTR result = -1;
    if (CreateFromTemplate(m_nIDTemplate, owner, true)) {
        HWND h = m_hWnd;
        // The loop looks at the dialog's end after every message and every turn of Qt's loop, so
        // an end that comes from a nested loop (a box, a timer) is seen at once.
        while (qngui::Live(h) && !h->ended) {
            MSG msg;
            if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QN_NOEVENTS)) {
                qngui::WaitForEvents();
                continue;
            }
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam));
                break;
            }
            QnPumpMessage(msg);
        }
        result = h->ended ? h->result : IDCANCEL;
        if (disabled) ::EnableWindow(owner, TRUE);
        disabled = false;
        if (qngui::Live(h)) ::DestroyWindow(h);
    }
    if (disabled) ::EnableWindow(owner, TRUE);
    if (qngui::Live(owner)) ::SetForegroundWindow(owner);
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    return CreateFromTemplate(templateId, parent ? parent->m_hWnd : nullptr, false);
}

// ---- static, edit, button, combo, progress
// ---------------------------------------------------------------------
HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
    HWND h = qngui::Live(m_hWnd);
    if (!h) return nullptr;
    HBITMAP old = h->bitmap;
    h->bitmap = bitmap;
    qngui::ApplyPicture(h);
    return old;
}
HBITMAP CStatic::GetBitmap() const {
    HWND h = qngui::Live(m_hWnd);
    return h ? h->bitmap : nullptr;
}
HICON CStatic::SetIcon(HICON icon) {
    HWND h = qngui::Live(m_hWnd);
    if (!h) return nullptr;
    HICON old = h->icon;
    h->icon = icon;
    qngui::ApplyPicture(h);
    return old;
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, "Edit", "", style, rect, parent, id);
}
static QLineEdit* LineEdit(HWND h) {
    h = qngui::Live(h);
    return h ? qobject_cast<QLineEdit*>(h->widget.data()) : nullptr;
}
void CEdit::SetSel(int start, int end, BOOL) {
    if (auto* e = LineEdit(m_hWnd)) {
        if (start == 0 && end == -1)
            e->selectAll();
        else if (start == -1)
            e->deselect();
        else
            e->setSelection(start, end - start);
    }
}
void CEdit::GetSel(int& start, int& end) const {
    start = end = 0;
    if (auto* e = LineEdit(m_hWnd)) {
        start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        end = e->hasSelectedText() ? e->selectionEnd() : start;
    }
}
void CEdit::ReplaceSel(const std::string& text, BOOL) {
    if (auto* e = LineEdit(m_hWnd)) e->insert(qngui::ToQt(text));
}
void CEdit::LimitText(int max) {
    if (auto* e = LineEdit(m_hWnd)) e->setMaxLength(max > 0 ? max : 32767);
}

int CButton::GetCheck() const {
    HWND h = qngui::Live(m_hWnd);
    auto* b = h ? qobject_cast<QAbstractButton*>(h->widget.data()) : nullptr;
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}
void CButton::SetCheck(int check) {
    HWND h = qngui::Live(m_hWnd);
    if (auto* b = h ? qobject_cast<QAbstractButton*>(h->widget.data()) : nullptr) b->setChecked(check != 0);
}
UINT CButton::GetButtonStyle() const {
    return GetStyle() & 0xFF;
}
HBITMAP CButton::SetBitmap(HBITMAP bitmap) {
    QnSetBitmapMasked(bitmap, CLR_INVALID);
    return nullptr;
}
BOOL CButton::QnSetBitmapMasked(HBITMAP bitmap, COLORREF transparent) {
    HWND h = qngui::Live(m_hWnd);
    auto* b = h ? qobject_cast<QAbstractButton*>(h->widget.data()) : nullptr;
    if (!b) return FALSE;
    h->bitmap = bitmap;
    QPixmap p = qngui::PixmapOf(bitmap, transparent != CLR_INVALID, transparent);
    b->setIcon(p.isNull() ? QIcon() : QIcon(p));
    if (!p.isNull()) b->setIconSize(p.size());
    return !p.isNull();
}
HICON CButton::SetIcon(HICON icon) {
    HWND h = qngui::Live(m_hWnd);
    auto* b = h ? qobject_cast<QAbstractButton*>(h->widget.data()) : nullptr;
    if (!b) return nullptr;
    HICON old = h->icon;
    h->icon = icon;
    b->setIcon(icon ? icon->icon : QIcon());
    if (icon) b->setIconSize(QSize(16, 16));
    return old;
}

static QComboBox* Combo(HWND h) {
    h = qngui::Live(h);
    return h ? qobject_cast<QComboBox*>(h->widget.data()) : nullptr;
}
int CComboBox::AddString(const std::string& text) {
    auto* c = Combo(m_hWnd);
    if (!c) return CB_ERR;
    c->addItem(qngui::ToQt(text));
    return c->count() - 1;
}
int CComboBox::InsertString(int index, const std::string& text) {
    auto* c = Combo(m_hWnd);
    if (!c) return CB_ERR;
    if (index < 0 || index > c->count()) index = c->count();
    c->insertItem(index, qngui::ToQt(text));
    return index;
}
int CComboBox::DeleteString(UINT index) {
    auto* c = Combo(m_hWnd);
    if (!c || int(index) >= c->count()) return CB_ERR;
    c->removeItem(int(index));
    return c->count();
}
void CComboBox::ResetContent() {
    if (auto* c = Combo(m_hWnd)) c->clear();
}
int CComboBox::GetCount() const {
    auto* c = Combo(m_hWnd);
    return c ? c->count() : CB_ERR;
}
int CComboBox::GetCurSel() const {
    auto* c = Combo(m_hWnd);
    return c ? c->currentIndex() : CB_ERR;
}
int CComboBox::SetCurSel(int index) {
    auto* c = Combo(m_hWnd);
    if (!c) return CB_ERR;
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}
int CComboBox::GetLBText(int index, std::string& text) const {
    auto* c = Combo(m_hWnd);
    if (!c || index < 0 || index >= c->count()) return CB_ERR;
    text = qngui::FromQt(c->itemText(index));
    return int(text.size());
}
DWORD_PTR CComboBox::GetItemData(int index) const {
    auto* c = Combo(m_hWnd);
    return c && index >= 0 && index < c->count() ? DWORD_PTR(c->itemData(index).toULongLong()) : 0;
}
int CComboBox::SetItemData(int index, DWORD_PTR data) {
    auto* c = Combo(m_hWnd);
    if (!c || index < 0 || index >= c->count()) return CB_ERR;
    c->setItemData(index, QVariant::fromValue<qulonglong>(data));
    return 0;
}

static QProgressBar* Progress(HWND h) {
    h = qngui::Live(h);
    return h ? qobject_cast<QProgressBar*>(h->widget.data()) : nullptr;
}
void CProgressCtrl::SetRange32(int lower, int upper) {
    if (auto* p = Progress(m_hWnd)) p->setRange(lower, std::max(lower, upper));
}
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = upper = 0;
    if (auto* p = Progress(m_hWnd)) lower = p->minimum(), upper = p->maximum();
}
int CProgressCtrl::SetPos(int position) {
    auto* p = Progress(m_hWnd);
    if (!p) return 0;
    int old = p->value();
    p->setValue(std::clamp(position, p->minimum(), p->maximum()));
    return old;
}
int CProgressCtrl::GetPos() const {
    auto* p = Progress(m_hWnd);
    return p ? p->value() : 0;
}

// ---- the list view
// ------------------------------------------------------------------------------------------
DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    HWND h = qngui::Live(m_hWnd);
    if (!h) return 0;
    DWORD old = h->listExStyle;
    h->listExStyle = style;
    return old;
}
DWORD CListCtrl::GetExtendedStyle() const {
    HWND h = qngui::Live(m_hWnd);
    return h ? h->listExStyle : 0;
}
int CListCtrl::InsertColumn(int column, const std::string& heading, int format, int width, int) {
    HWND h = qngui::Live(m_hWnd);
    auto* t = Tree(h);
    if (!t || column < 0) return -1;
    int count = t->columnCount();
    if (column > count) column = count;
    QTreeWidgetItem* header = t->headerItem();
    std::vector<QString> titles;
    for (int i = 0; i < count; ++i)
        titles.push_back(header->text(i));
    titles.insert(titles.begin() + column, qngui::ToQt(heading));
    t->setColumnCount(count + 1);
    for (int i = 0; i <= count; ++i)
        header->setText(i, titles[size_t(i)]);
    if (column < count)
        for (int r = 0; r < t->topLevelItemCount(); ++r) {
            QTreeWidgetItem* item = t->topLevelItem(r);
            for (int i = count; i > column; --i)
                item->setText(i, item->text(i - 1));
            item->setText(column, QString());
        }
    h->columnFormats.insert(h->columnFormats.begin() +
                                std::min<size_t>(size_t(column), h->columnFormats.size()),
                            format & LVCFMT_JUSTIFYMASK);
    Qt::Alignment a = (format & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? Qt::AlignRight
                      : (format & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft;
    header->setTextAlignment(column, a | Qt::AlignVCenter);
    if (width >= 0) t->header()->resizeSection(column, width);
    return column;
}
BOOL CListCtrl::GetColumn(int column, LVCOLUMNA* info) const {
    HWND h = qngui::Live(m_hWnd);
    auto* t = Tree(h);
    if (!t || !info || column < 0 || column >= t->columnCount()) return FALSE;
    if (info->mask & LVCF_FMT)
        info->fmt = size_t(column) < h->columnFormats.size() ? h->columnFormats[size_t(column)] : 0;
    if (info->mask & LVCF_WIDTH) info->cx = t->header()->sectionSize(column);
    if ((info->mask & LVCF_TEXT) && info->pszText && info->cchTextMax > 0) {
        std::string s = qngui::FromQt(t->headerItem()->text(column));
        size_t n = std::min<size_t>(s.size(), size_t(info->cchTextMax - 1));
        std::memcpy(info->pszText, s.data(), n);
        info->pszText[n] = 0;
    }
    return TRUE;
}
int CListCtrl::GetColumnWidth(int column) const {
    auto* t = Tree(m_hWnd);
    return t && column >= 0 && column < t->columnCount() ? t->header()->sectionSize(column) : 0;
}
BOOL CListCtrl::SetColumnWidth(int column, int width) {
    auto* t = Tree(m_hWnd);
    if (!t || column < 0 || column >= t->columnCount()) return FALSE;
    t->header()->resizeSection(column, std::max(width, 0));
    return TRUE;
}
int CListCtrl::GetColumnCount() const {
    auto* t = Tree(m_hWnd);
    return t ? t->columnCount() : 0;
}
CImageList* CListCtrl::SetImageList(CImageList* list, int) {
    HWND h = qngui::Live(m_hWnd);
    auto* t = Tree(h);
    if (!t) return nullptr;
    h->smallImages = list ? list->m_hImageList : nullptr;
    for (int r = 0; r < t->topLevelItemCount(); ++r)
        SetItemImage(h, t->topLevelItem(r), t->topLevelItem(r)->data(0, kImageRole).toInt());
    return nullptr;
}
int CListCtrl::InsertItem(int index, const std::string& text, int image) {
    LVITEMA item;
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    std::string copy = text;
    item.pszText = copy.data();
    item.iImage = image;
    return InsertItem(&item);
}
int CListCtrl::InsertItem(const LVITEMA* info) {
    HWND h = qngui::Live(m_hWnd);
    auto* t = Tree(h);
    if (!t || !info || info->iSubItem != 0) return -1;
    auto* item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    std::string text = (info->mask & LVIF_TEXT) && info->pszText ? info->pszText : "";
    item->setText(0, qngui::ToQt(text));
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>((info->mask & LVIF_PARAM) ? info->lParam : 0));
    for (int c = 1; c < t->columnCount(); ++c)
        item->setText(c, QString());
    int index = std::clamp(info->iItem, 0, t->topLevelItemCount());
    if (h->style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        bool ascending = h->style & LVS_SORTASCENDING;
        index = t->topLevelItemCount();
        for (int r = 0; r < t->topLevelItemCount(); ++r) {
            int cmp = lstrcmpiA(text.c_str(), qngui::FromQt(t->topLevelItem(r)->text(0)).c_str());
            if (ascending ? cmp < 0 : cmp > 0) {
                index = r;
                break;
            }
        }
    }
    t->insertTopLevelItem(index, item);
    SetItemImage(h, item, (info->mask & LVIF_IMAGE) ? info->iImage : 0);
    if (info->mask & LVIF_STATE) SetItemState(index, info->state, info->stateMask);
    return index;
}
BOOL CListCtrl::SetItem(const LVITEMA* info) {
    HWND h = qngui::Live(m_hWnd);
    auto* t = Tree(h);
    if (!t || !info || info->iItem < 0 || info->iItem >= t->topLevelItemCount()) return FALSE;
    QTreeWidgetItem* item = t->topLevelItem(info->iItem);
    if ((info->mask & LVIF_TEXT) && info->pszText) {
        if (info->iSubItem < 0 || info->iSubItem >= std::max(1, t->columnCount())) return FALSE;
        item->setText(info->iSubItem, qngui::ToQt(info->pszText));
    }
    if (info->iSubItem == 0) {
        if (info->mask & LVIF_IMAGE) SetItemImage(h, item, info->iImage);
        if (info->mask & LVIF_PARAM)
            item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(info->lParam));
        if (info->mask & LVIF_STATE) SetItemState(info->iItem, info->state, info->stateMask);
    }
    return TRUE;
}
BOOL CListCtrl::GetItem(LVITEMA* info) const {
    auto* t = Tree(m_hWnd);
    if (!t || !info || info->iItem < 0 || info->iItem >= t->topLevelItemCount()) return FALSE;
    QTreeWidgetItem* item = t->topLevelItem(info->iItem);
    if ((info->mask & LVIF_TEXT) && info->pszText && info->cchTextMax > 0) {
        std::string s = qngui::FromQt(item->text(info->iSubItem));
        size_t n = std::min<size_t>(s.size(), size_t(info->cchTextMax - 1));
        std::memcpy(info->pszText, s.data(), n);
        info->pszText[n] = 0;
    }
    if (info->mask & LVIF_IMAGE) info->iImage = item->data(0, kImageRole).toInt();
    if (info->mask & LVIF_PARAM) info->lParam = LPARAM(item->data(0, kDataRole).toLongLong());
    if (info->mask & LVIF_STATE) info->state = GetItemState(info->iItem, info->stateMask);
    return TRUE;
}
BOOL CListCtrl::SetItemText(int row, int column, const std::string& text) {
    auto* t = Tree(m_hWnd);
    if (!t || row < 0 || row >= t->topLevelItemCount() || column < 0 ||
        column >= std::max(1, t->columnCount()))
        return FALSE;
    t->topLevelItem(row)->setText(column, qngui::ToQt(text));
    return TRUE;
}
std::string CListCtrl::GetItemText(int row, int column) const {
    auto* t = Tree(m_hWnd);
    if (!t || row < 0 || row >= t->topLevelItemCount()) return {};
    return qngui::FromQt(t->topLevelItem(row)->text(column));
}
int CListCtrl::GetItemText(int row, int column, LPSTR buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    std::string s = GetItemText(row, column);
    size_t n = std::min<size_t>(s.size(), size_t(size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return int(n);
}
BOOL CListCtrl::SetItemData(int row, DWORD_PTR data) {
    auto* t = Tree(m_hWnd);
    if (!t || row < 0 || row >= t->topLevelItemCount()) return FALSE;
    t->topLevelItem(row)->setData(0, kDataRole, QVariant::fromValue<qlonglong>(qlonglong(data)));
    return TRUE;
}
DWORD_PTR CListCtrl::GetItemData(int row) const {
    auto* t = Tree(m_hWnd);
    if (!t || row < 0 || row >= t->topLevelItemCount()) return 0;
    return DWORD_PTR(t->topLevelItem(row)->data(0, kDataRole).toLongLong());
}
BOOL CListCtrl::SetItemState(int row, UINT state, UINT mask) {
    auto* t = Tree(m_hWnd);
    if (!t) return FALSE;
    auto* model = t->selectionModel();
    int first = row, last = row;
    if (row == -1) first = 0, last = t->topLevelItemCount() - 1;
    if (row < -1 || row >= t->topLevelItemCount()) return FALSE;
    for (int r = first; r <= last; ++r) {
        QModelIndex index = t->model()->index(r, 0);
        if (mask & LVIS_SELECTED)
            model->select(index, ((state & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                          : QItemSelectionModel::Deselect) |
                                     QItemSelectionModel::Rows);
        if (mask & LVIS_FOCUSED) {
            if (state & LVIS_FOCUSED)
                model->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            else if (model->currentIndex().row() == r)
                model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
    return TRUE;
}
UINT CListCtrl::GetItemState(int row, UINT mask) const {
    auto* t = Tree(m_hWnd);
    if (!t || row < 0 || row >= t->topLevelItemCount()) return 0;
    UINT state = 0;
    QModelIndex index = t->model()->index(row, 0);
    if (t->selectionModel()->isSelected(index)) state |= LVIS_SELECTED;
    if (t->selectionModel()->currentIndex().isValid() && t->selectionModel()->currentIndex().row() == row)
        state |= LVIS_FOCUSED;
    return state & mask;
}
BOOL CListCtrl::DeleteItem(int row) {
    auto* t = Tree(m_hWnd);
    if (!t || row < 0 || row >= t->topLevelItemCount()) return FALSE;
    delete t->takeTopLevelItem(row);
    return TRUE;
}
BOOL CListCtrl::DeleteAllItems() {
    auto* t = Tree(m_hWnd);
    if (!t) return FALSE;
    t->clear();
    return TRUE;
}
int CListCtrl::GetItemCount() const {
    auto* t = Tree(m_hWnd);
    return t ? t->topLevelItemCount() : 0;
}
int CListCtrl::GetSelectedCount() const {
    int n = 0;
    for (int r = 0; r < GetItemCount(); ++r)
        if (GetItemState(r, LVIS_SELECTED)) ++n;
    return n;
}
int CListCtrl::GetNextItem(int start, UINT flags) const {
    int count = GetItemCount();
    for (int r = start + 1; r < count; ++r) {
        if (flags == LVNI_ALL) return r;
        UINT state = GetItemState(r, LVIS_SELECTED | LVIS_FOCUSED);
        if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)) continue;
        if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) continue;
        return r;
    }
    return -1;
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
namespace {
QPoint ClientToViewport(HWND h, QTreeWidget* t, POINT p) {
    return QPoint(p.x, p.y) + qngui::ClientOrigin(h) - t->viewport()->geometry().topLeft();
}
} // namespace
int CListCtrl::HitTest(CPoint point, UINT* flags) const {
    LVHITTESTINFO info;
    info.pt = point;
    int r = HitTest(&info);
    if (flags) *flags = info.flags;
    return r;
}
int CListCtrl::HitTest(LVHITTESTINFO* info) const {
    HWND h = qngui::Live(m_hWnd);
    auto* t = Tree(h);
    if (!t || !info) return -1;
    QPoint vp = ClientToViewport(h, t, info->pt);
    QModelIndex index = vp.y() >= 0 ? t->indexAt(vp) : QModelIndex();
    if (!index.isValid()) {
        info->flags = LVHT_NOWHERE;
        info->iItem = -1;
        return -1;
    }
    info->flags = index.column() == 0 ? LVHT_ONITEMLABEL : LVHT_ONITEM;
    info->iItem = index.row();
    info->iSubItem = index.column();
    return index.row();
}
BOOL CListCtrl::GetItemRect(int row, LPRECT rect, UINT code) const {
    HWND h = qngui::Live(m_hWnd);
    auto* t = Tree(h);
    if (!t || !rect || row < 0 || row >= t->topLevelItemCount()) return FALSE;
    QRect r = t->visualRect(t->model()->index(row, 0));
    if (code == LVIR_BOUNDS) {
        int left = t->header()->sectionViewportPosition(0);
        r = QRect(left, r.top(), t->header()->length(), r.height());
    }
    QPoint offset = t->viewport()->geometry().topLeft() - qngui::ClientOrigin(h);
    r.translate(offset);
    *rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}
int CListCtrl::GetTopIndex() const {
    auto* t = Tree(m_hWnd);
    if (!t) return 0;
    QModelIndex index = t->indexAt(QPoint(1, 1));
    return index.isValid() ? index.row() : 0;
}
int CListCtrl::GetCountPerPage() const {
    auto* t = Tree(m_hWnd);
    if (!t) return 0;
    int rowHeight = t->topLevelItemCount() ? t->visualRect(t->model()->index(0, 0)).height() : 0;
    if (rowHeight <= 0) rowHeight = std::max(QFontMetrics(t->font()).height() + 2, 18);
    return std::max(0, t->viewport()->height() / rowHeight);
}
BOOL CListCtrl::EnsureVisible(int row, BOOL) {
    auto* t = Tree(m_hWnd);
    if (!t || row < 0 || row >= t->topLevelItemCount()) return FALSE;
    t->scrollToItem(t->topLevelItem(row), QAbstractItemView::EnsureVisible);
    return TRUE;
}
BOOL CListCtrl::Scroll(CSize size) {
    auto* t = Tree(m_hWnd);
    if (!t) return FALSE;
    t->horizontalScrollBar()->setValue(t->horizontalScrollBar()->value() + size.cx);
    if (size.cy) {
        int rowHeight =
            t->topLevelItemCount() ? std::max(1, t->visualRect(t->model()->index(0, 0)).height()) : 1;
        int rows = size.cy / rowHeight;
        if (t->verticalScrollMode() == QAbstractItemView::ScrollPerPixel) rows = size.cy;
        t->verticalScrollBar()->setValue(t->verticalScrollBar()->value() + rows);
    }
    return TRUE;
}
int CListCtrl::FindItemByText(const std::string& text) const {
    for (int r = 0; r < GetItemCount(); ++r)
        if (GetItemText(r, 0) == text) return r;
    return -1;
}

// ---- tooltip
// -------------------------------------------------------------------------------------------------
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CreateEx(0, TOOLTIPS_CLASSA, "", style | WS_CHILD, CRect(), parent, 0);
}
BOOL CToolTipCtrl::AddTool(CWnd* window, const std::string& text, LPCRECT, UINT_PTR) {
    HWND target = window ? qngui::Live(window->m_hWnd) : nullptr;
    if (!target || !m_hWnd) return FALSE;
    tool_ = target;
    if (target->widget) target->widget->setToolTip(qngui::ToQt(text));
    if (HWND self = qngui::Live(m_hWnd)) self->rawText = qngui::ToQt(text);
    return TRUE;
}
void CToolTipCtrl::UpdateTipText(const std::string& text, CWnd* window, UINT_PTR) {
    HWND target = window ? qngui::Live(window->m_hWnd) : qngui::Live(tool_);
    if (target && target->widget) target->widget->setToolTip(qngui::ToQt(text));
    if (HWND self = qngui::Live(m_hWnd)) self->rawText = qngui::ToQt(text);
}
void CToolTipCtrl::RelayEvent(LPMSG) {}
void CToolTipCtrl::Activate(BOOL activate) {
    if (HWND target = qngui::Live(tool_); target && target->widget)
        target->widget->setToolTip(activate ? qngui::ToQt(QnToolText()) : QString());
}
std::string CToolTipCtrl::QnToolText(UINT_PTR) const {
    HWND self = qngui::Live(m_hWnd);
    return self ? qngui::FromQt(self->rawText) : std::string();
}

// ---- graphics objects
// ------------------------------------------------------------------------------------------
CGdiObject::~CGdiObject() {
    DeleteObject();
}
BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return TRUE;
}
HGDIOBJ CGdiObject::Detach() {
    return std::exchange(m_hObject, nullptr);
}
BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (m_hObject || !object) return FALSE;
    m_hObject = object;
    return TRUE;
}
BOOL CFont::CreateFontIndirect(const LOGFONTA* font) {
    m_hObject = ::CreateFontIndirectA(font);
    return m_hObject != nullptr;
}
int CFont::GetLogFont(LOGFONTA* font) const {
    return ::GetObjectA(m_hObject, sizeof(LOGFONTA), font);
}
CFont* CFont::FromHandle(HFONT font) {
    // Temporary objects stand for fonts owned elsewhere: they never delete them.
    struct Forget {
        void operator()(CFont* f) const {
            f->Detach();
            delete f;
        }
    };
    static std::map<HFONT, std::unique_ptr<CFont, Forget>> temporary;
    if (!font) return nullptr;
    auto& f = temporary[font];
    if (!f) {
        f.reset(new CFont);
        f->m_hObject = font;
    }
    return f.get();
}
BOOL CBitmap::LoadBitmap(UINT id) {
    return LoadBitmap(MAKEINTRESOURCEA(id));
}
BOOL CBitmap::LoadBitmap(LPCSTR name) {
    m_hObject = ::LoadBitmapA(AfxGetResourceHandle(), name);
    return m_hObject != nullptr;
}
int CBitmap::GetBitmap(BITMAP* info) const {
    auto* b = static_cast<HBITMAP>(m_hObject);
    if (!b || !info) return 0;
    info->bmWidth = b->image.width();
    info->bmHeight = b->image.height();
    info->bmBitsPixel = WORD(b->image.depth());
    info->bmWidthBytes = LONG(b->image.bytesPerLine());
    return sizeof(BITMAP);
}
CImageList::~CImageList() {
    DeleteImageList();
}
BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
}
int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
    return bitmap ? ImageList_AddMasked(m_hImageList, *bitmap, mask) : -1;
}
int CImageList::Add(HICON icon) {
    return ImageList_ReplaceIcon(m_hImageList, -1, icon);
}
int CImageList::GetImageCount() const {
    return ImageList_GetImageCount(m_hImageList);
}
BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return TRUE;
}

CDC* CDC::FromHandle(HDC dc) {
    static thread_local std::map<HDC, std::unique_ptr<CDC>> temporary;
    if (!dc) return nullptr;
    if (temporary.size() > 64) temporary.clear();
    auto& c = temporary[dc];
    if (!c) c = std::make_unique<CDC>();
    c->m_hDC = dc;
    return c.get();
}
CFont* CDC::SelectObject(CFont* font) {
    HGDIOBJ old = ::SelectObject(m_hDC, font ? font->m_hObject : nullptr);
    return old ? CFont::FromHandle(static_cast<HFONT>(old)) : nullptr;
}
HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    return ::SelectObject(m_hDC, object);
}
COLORREF CDC::SetTextColor(COLORREF colour) {
    return ::SetTextColor(m_hDC, colour);
}
COLORREF CDC::SetBkColor(COLORREF colour) {
    return ::SetBkColor(m_hDC, colour);
}
int CDC::SetBkMode(int mode) {
    return ::SetBkMode(m_hDC, mode);
}
CSize CDC::GetTextExtent(const std::string& text) const {
    SIZE s;
    ::GetTextExtentPoint32A(m_hDC, text.c_str(), int(text.size()), &s);
    return s;
}
int CDC::DrawText(const std::string& text, LPRECT rect, UINT format) {
    return ::DrawTextA(m_hDC, text.c_str(), int(text.size()), rect, format);
}
void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    ::FillRect(m_hDC, rect, b);
    ::DeleteObject(b);
}
CPaintDC::CPaintDC(CWnd* window) : window_(window ? window->m_hWnd : nullptr) {
    m_hDC = ::BeginPaint(window_, &m_ps);
}
CPaintDC::~CPaintDC() {
    ::EndPaint(window_, &m_ps);
}
CClientDC::CClientDC(CWnd* window) : window_(window ? window->m_hWnd : nullptr) {
    m_hDC = ::GetDC(window_);
}
CClientDC::~CClientDC() {
    ::ReleaseDC(window_, m_hDC);
}

CMenu* CMenu::FromHandle(HMENU menu) {
    static std::map<HMENU, std::unique_ptr<CMenu>> temporary;
    if (!menu) return nullptr;
    auto& m = temporary[menu];
    if (!m) m = std::make_unique<CMenu>();
    m->m_hMenu = menu;
    return m.get();
}
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text) {
    return ::AppendMenuA(m_hMenu, flags, id, text);
}
UINT CMenu::GetMenuItemCount() const {
    return UINT(::GetMenuItemCount(m_hMenu));
}
UINT CMenu::GetMenuItemID(int position) const {
    return ::GetMenuItemID(m_hMenu, position);
}

// ---- the application
// ----------------------------------------------------------------------------------------
std::string AfxGetAppName() {
    if (!g_appName.empty()) return g_appName;
    bool found = false;
    std::string title = QnLoadStringA(AfxGetResourceHandle(), AFX_IDS_APP_TITLE_ID, &found);
    return found && !title.empty() ? title : "Application";
}
void QnSetAppName(const std::string& name) {
    g_appName = name;
}
int AfxMessageBox(const std::string& text, UINT type, UINT) {
    HWND owner = qngui::Live(::GetActiveWindow());
    return ::MessageBoxA(owner, text.c_str(), AfxGetAppName().c_str(), type);
}
int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
    return AfxMessageBox(QnLoadStringA(AfxGetResourceHandle(), stringId), type, helpId);
}
