// The framework's classes: command routing through message maps, windows and the objects that
// stand for them, the message pump and the application (dialogs are in AfxDialog.cpp). Written
// against the system's window calls only.
#include "platform/gui/Afx.h"
#include "platform/gui/AfxInternal.h"

#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"

namespace {

constexpr UINT AFX_IDS_APP_TITLE_ID = 57344;
// The message each window procedure of the framework is handling on this thread, innermost first:
// each entry lives in its procedure's frame. Thread-local state here is kept trivially
// destructible: on Windows a thread-local object with a destructor pins the module that holds it
// until its thread ends (the runtime takes a reference for the destructor), and the host could no
// longer unload the add-in.
struct CurrentMessage {
    MSG message;
    const CurrentMessage* outer;
};
thread_local const CurrentMessage* t_current = nullptr;
std::string g_appName;

// The objects of the windows: the permanent ones that route a window's messages, and temporary
// ones handed out for windows that have none (freed once their window is gone).
// Never destroyed: objects of windows may outlive the program's other statics.
std::unordered_map<HWND, CWnd*>& Permanent() {
    static auto* map = new std::unordered_map<HWND, CWnd*>;
    return *map;
}
std::unordered_map<HWND, std::unique_ptr<CWnd>>& Temporary() {
    static auto* map = new std::unordered_map<HWND, std::unique_ptr<CWnd>>;
    return *map;
}

} // namespace

namespace qnafx {

void FreeDeadTemporaries() {
    auto& map = Temporary();
    for (auto it = map.begin(); it != map.end();)
        it = ::IsWindow(it->first) ? std::next(it) : map.erase(it);
}

HANDLE ModuleContext() {
    static const HANDLE context = [] {
        ACTCTXA description{};
        description.cbSize = sizeof description;
        description.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        description.hModule = QnModuleFromAddress(reinterpret_cast<const void*>(&AfxGetAppName));
        description.lpResourceName = MAKEINTRESOURCEA(2);
        HANDLE made = ::CreateActCtxA(&description);
        return made == INVALID_HANDLE_VALUE ? nullptr : made;
    }();
    return context;
}

} // namespace qnafx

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

// ---- command targets ----------------------------------------------------------------------------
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
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        HWND h = m_hWnd;
        if (m_pfnSuper) ::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        Detach();
        ::DestroyWindow(h);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
    if (!window) return nullptr;
    auto it = Permanent().find(window);
    return it == Permanent().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND window) {
    if (!window || !::IsWindow(window)) return nullptr;
    if (CWnd* object = FromHandlePermanent(window)) return object;
    auto& temporary = Temporary();
    if (temporary.size() >= 256) qnafx::FreeDeadTemporaries();
    auto& object = temporary[window];
    if (!object) {
        object = std::make_unique<CWnd>();
        object->m_hWnd = window;
    }
    return object.get();
}

BOOL CWnd::Attach(HWND window) {
    if (!window || !::IsWindow(window) || FromHandlePermanent(window)) return FALSE;
    Permanent()[window] = this;
    m_hWnd = window;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h && FromHandlePermanent(h) == this) Permanent().erase(h);
    m_hWnd = nullptr;
    return h;
}

WNDPROC* CWnd::GetSuperWndProcAddr() {
    return &m_pfnSuper;
}

BOOL CWnd::SubclassWindow(HWND window) {
    if (!Attach(window)) return FALSE;
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
    if (old != &CWnd::AfxWndProc) *GetSuperWndProcAddr() = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = parent ? ::GetDlgItem(parent->m_hWnd, int(id)) : nullptr;
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (m_hWnd && m_pfnSuper)
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

namespace {
// The object CWnd::CreateEx is making a window for, and the hook that attaches it to the window
// before the window's first message.
thread_local CWnd* t_creatingWindow = nullptr;
thread_local HHOOK t_createHook = nullptr;

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && t_creatingWindow) {
        CWnd* object = std::exchange(t_creatingWindow, nullptr);
        object->SubclassWindow(reinterpret_cast<HWND>(wParam));
    }
    return ::CallNextHookEx(t_createHook, code, wParam, lParam);
}
} // namespace

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
    if (m_hWnd) return FALSE;
    CWnd* savedWindow = std::exchange(t_creatingWindow, this);
    HHOOK savedHook = std::exchange(
        t_createHook, ::SetWindowsHookExA(WH_CBT, &CreationHook, nullptr, ::GetCurrentThreadId()));
    HWND h = nullptr;
    {
        qnafx::ModuleControls controls;
        h = ::CreateWindowExA(exStyle, className, text, style, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, param);
    }
    if (t_createHook) ::UnhookWindowsHookEx(t_createHook);
    t_createHook = savedHook;
    t_creatingWindow = savedWindow;
    if (!h) return FALSE;
    // Without the hook (or when it did not run) the object takes the window now.
    if (m_hWnd != h && !SubclassWindow(h)) {
        ::DestroyWindow(h);
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, className, text, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() {
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return m_hWnd ? ::SendMessageA(m_hWnd, message, wParam, lParam) : 0;
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}
const MSG* CWnd::GetCurrentMessage() {
    static const MSG none{};
    return t_current ? &t_current->message : &none;
}
LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

LRESULT CALLBACK CWnd::AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* object = FromHandlePermanent(window);
    if (!object) return ::DefWindowProcA(window, message, wParam, lParam);
    CurrentMessage current{};
    current.message.hwnd = window;
    current.message.message = message;
    current.message.wParam = wParam;
    current.message.lParam = lParam;
    current.outer = t_current;
    t_current = &current;
    struct Pop {
        const CurrentMessage* outer;
        ~Pop() { t_current = outer; }
    } pop{current.outer};
    return object->WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_hWnd) return 0;
    if (!m_pfnSuper) return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
    return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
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
    // The window's last message: the procedure it had before goes back, and this object lets go.
    HWND h = m_hWnd;
    auto before = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(h, GWLP_WNDPROC));
    Default();
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(h, GWLP_WNDPROC)) == before && m_pfnSuper)
        ::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    Detach();
    Temporary().erase(h);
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
BOOL CWnd::RedrawWindow(LPCRECT rect, HRGN region, UINT flags) {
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
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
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
    // Over the owner's window when it shows, else in the screen's work area; kept inside the work
    // area either way.
    RECT area{}, window{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    RECT over = area;
    HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (owner) owner = ::GetAncestor(owner, GA_ROOT);
    if (owner && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &over);
    ::GetWindowRect(m_hWnd, &window);
    const LONG width = window.right - window.left, height = window.bottom - window.top;
    LONG x = (over.left + over.right) / 2 - width / 2;
    LONG y = (over.top + over.bottom) / 2 - height / 2;
    if (area.right > area.left) {
        x = std::max(area.left, std::min(x, area.right - width));
        y = std::max(area.top, std::min(y, area.bottom - height));
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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

std::string QnGetWindowText(HWND window) {
    int n = ::GetWindowTextLengthA(window);
    std::string s(size_t(std::max(n, 0)) + 1, '\0');
    n = ::GetWindowTextA(window, s.data(), int(s.size()));
    s.resize(size_t(std::max(n, 0)));
    return s;
}

// ---- the message pump ---------------------------------------------------------------------------
BOOL QnPreTranslateMessage(MSG* msg) {
    for (HWND h = msg->hwnd; h && ::IsWindow(h); h = ::GetParent(h)) {
        if (CWnd* object = CWnd::FromHandlePermanent(h); object && object->PreTranslateMessage(msg))
            return TRUE;
        if (!(::GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return FALSE;
}

void QnPumpMessage(const MSG& message) {
    MSG msg = message;
    if (QnPreTranslateMessage(&msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
}

// ---- the application ----------------------------------------------------------------------------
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
    HWND owner = ::GetActiveWindow();
    return ::MessageBoxA(owner, text.c_str(), AfxGetAppName().c_str(), type);
}
int AfxMessageBox(const QnWideString& text, UINT type, UINT) {
    HWND owner = ::GetActiveWindow();
    const QnWideString caption = QnAnsiToWide(AfxGetAppName());
    return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}
int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
    return AfxMessageBox(QnLoadStringA(AfxGetResourceHandle(), stringId), type, helpId);
}
