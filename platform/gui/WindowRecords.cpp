// Window records behind the handles and their lifetime: made by CreateWindowExA (with its
// creation hook), found from handles and widgets, their fields through Get/SetWindowLongPtrA,
// their family (parent, owner, children) and their end in DestroyWindow.
#include <QApplication>
#include <QHash>
#include <algorithm>
#include <deque>
#include <new>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#define QN_POISON_RECORDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_POISON_RECORDS 1
#endif
#endif
#ifdef QN_POISON_RECORDS
#include <sanitizer/asan_interface.h>
#endif

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace {

// A window's record lives from CreateWindowExA until its procedure has seen WM_NCDESTROY. The
// records live in slots that outlast them: a freed slot is used again, oldest first, and each use
// puts the record one place further inside the slot, so the handle of a destroyed window names
// no window at all (IsWindow says FALSE) until its slot has held kPlaces more records.
constexpr size_t kPlaces = 64;
struct Slot {
    alignas(HWND__) unsigned char bytes[sizeof(HWND__) + (kPlaces - 1) * alignof(HWND__)];
    size_t uses = 0;
};

struct Records {
    std::vector<std::unique_ptr<Slot>> all;
    std::deque<Slot*> unused;                   // oldest freed first
    std::unordered_map<HWND, Slot*> live;       // every record made and not freed yet
    std::map<unsigned long long, HWND> inOrder; // the same, in the order they were made
    unsigned long long made = 0;
};
// Never destroyed: windows may go after the program's other statics (with the application).
Records& TheRecords() {
    static auto* r = new Records;
    return *r;
}

void Poison(Slot* slot) {
#ifdef QN_POISON_RECORDS
    ASAN_POISON_MEMORY_REGION(slot->bytes, sizeof slot->bytes);
#else
    (void)slot;
#endif
}

HWND MakeRecord() {
    Records& r = TheRecords();
    Slot* slot = nullptr;
    if (!r.unused.empty()) {
        slot = r.unused.front();
        r.unused.pop_front();
    } else {
        r.all.push_back(std::make_unique<Slot>());
        slot = r.all.back().get();
    }
    unsigned char* at = slot->bytes + (slot->uses++ % kPlaces) * alignof(HWND__);
#ifdef QN_POISON_RECORDS
    ASAN_UNPOISON_MEMORY_REGION(at, sizeof(HWND__));
#endif
    HWND h = new (at) HWND__;
    h->created = ++r.made;
    r.live.emplace(h, slot);
    r.inOrder.emplace(h->created, h);
    return h;
}

// Frees a record that is no window any more; nothing of it is read after this.
void FreeRecord(HWND h) {
    Records& r = TheRecords();
    auto it = r.live.find(h);
    if (it == r.live.end()) return;
    Slot* slot = it->second;
    r.live.erase(it);
    r.inOrder.erase(h->created);
    // What points at it (an owner, a tooltip's tool) lets go.
    for (const auto& [other, _] : r.live) {
        if (other->parent == h) other->parent = nullptr;
        if (other->tool == h) other->tool = nullptr;
    }
    h->~HWND__();
    Poison(slot);
    r.unused.push_back(slot);
}

QHash<const QWidget*, HWND>& ByWidget() {
    static QHash<const QWidget*, HWND> h;
    return h;
}

std::vector<std::pair<HHOOK, HOOKPROC>> g_cbtHooks;
uintptr_t g_hookSerial = 0;

} // namespace

namespace qngui {

HWND NewWindow(const std::string& className, QnWindowKind kind, QWidget* widget) {
    HWND h = MakeRecord();
    h->className = className;
    h->kind = kind;
    h->widget = widget;
    if (widget) {
        ByWidget().insert(widget, h);
        InstallRouter(widget);
    }
    return h;
}

void BindWidget(HWND h, QWidget* widget) {
    ByWidget().insert(widget, h);
}

void ForgetHostWindow(HWND h, unsigned long long created, QWidget* window) {
    if (!Live(h) || h->created != created) return;
    h->destroyed = true;
    ByWidget().remove(window);
    FreeRecord(h);
}

HWND Live(HWND window) {
    return window && TheRecords().live.count(window) && !window->destroyed ? window : nullptr;
}

size_t RecordCount() {
    return TheRecords().live.size();
}

HWND FromWidget(const QWidget* widget) {
    return Live(ByWidget().value(widget, nullptr));
}

HWND WindowOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (HWND h = FromWidget(w)) return Live(h);
        if (w->isWindow()) break;
    }
    return nullptr;
}

std::vector<HWND> TopLevels() {
    std::vector<HWND> out;
    for (const auto& [_, h] : TheRecords().inOrder)
        if (!h->destroyed && h->widget && h->widget->isWindow()) out.push_back(h);
    return out;
}

HWND FindDialog(UINT templateId) {
    HWND found = nullptr;
    for (const auto& [_, h] : TheRecords().inOrder)
        if (!h->destroyed && h->kind == QnWindowKind::Dialog && h->templateId == templateId && h->widget &&
            h->widget->isVisible())
            found = h; // the newest
    return found;
}

std::vector<HWND> ShownDialogs() {
    std::vector<HWND> out;
    for (const auto& [_, h] : TheRecords().inOrder)
        if (!h->destroyed && h->kind == QnWindowKind::Dialog && h->widget && h->widget->isVisible())
            out.push_back(h);
    std::sort(out.begin(), out.end(), [](HWND a, HWND b) { return a->activated < b->activated; });
    return out;
}

HWND CreateTopLevel(const std::string& className, const QString& title, DWORD style, DWORD exStyle,
                    HWND owner) {
    QnEnsureGuiApplication();
    Qt::WindowFlags flags = (exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // The caption's boxes as the styles ask (a window manager honours these hints): a dialog
    // template without WS_MINIMIZEBOX/WS_MAXIMIZEBOX shows the close box only.
    if (style & WS_SYSMENU) {
        flags |= Qt::WindowCloseButtonHint;
        if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
        if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    }
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    QWidget* ownerWidget = Live(owner) && owner->widget ? owner->widget->window() : nullptr;
    auto* w = new QWidget(ownerWidget, flags);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setWindowTitle(title);
    HWND h = NewWindow(className, className == "#32770" ? QnWindowKind::Dialog : QnWindowKind::Other, w);
    h->style = style;
    h->exStyle = exStyle;
    h->parent = Live(owner);
    h->classProc = h->kind == QnWindowKind::Dialog ? DefDlgProcA : DefWindowProcA;
    h->proc = h->classProc;
    return h;
}

} // namespace qngui

HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE, DWORD) {
    if (type != WH_CBT || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto hook = reinterpret_cast<HHOOK>(++g_hookSerial);
    g_cbtHooks.emplace_back(hook, proc);
    return hook;
}
BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto& hooks = g_cbtHooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const auto& h) { return h.first == hook; });
    if (it == hooks.end()) return FALSE;
    hooks.erase(it);
    return TRUE;
}
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto& hooks = g_cbtHooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const auto& h) { return h.first == hook; });
    if (it == hooks.end() || it == hooks.begin()) return 0;
    return std::prev(it)->second(code, wParam, lParam);
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    HWND h = qngui::Live(window);
    if (!h) return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(h->proc);
    case GWLP_ID:
        return h->id;
    case GWL_STYLE:
        return LONG_PTR(h->style);
    case GWL_EXSTYLE:
        return LONG_PTR(h->exStyle);
    case GWLP_USERDATA:
        return h->userData;
    case DWLP_MSGRESULT:
        return h->msgResult;
    case DWLP_DLGPROC:
        return reinterpret_cast<LONG_PTR>(h->dlgProc);
    case DWLP_USER:
        return h->dlgUser;
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    HWND h = qngui::Live(window);
    if (!h) return 0;
    LONG_PTR old = GetWindowLongPtrA(h, index);
    switch (index) {
    case GWLP_WNDPROC:
        h->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_ID:
        h->id = int(value);
        break;
    case GWL_STYLE: {
        DWORD before = h->style;
        h->style = DWORD(value);
        if (h->widget) {
            if ((before ^ h->style) & WS_DISABLED) h->widget->setEnabled(!(h->style & WS_DISABLED));
            qngui::ControlStyleChanged(h);
        }
        break;
    }
    case GWL_EXSTYLE:
        h->exStyle = DWORD(value);
        break;
    case GWLP_USERDATA:
        h->userData = value;
        break;
    case DWLP_MSGRESULT:
        h->msgResult = value;
        break;
    case DWLP_DLGPROC:
        h->dlgProc = reinterpret_cast<DLGPROC>(value);
        break;
    case DWLP_USER:
        h->dlgUser = value;
        break;
    default:
        break;
    }
    return old;
}

LONG GetWindowLongA(HWND window, int index) {
    return LONG(GetWindowLongPtrA(window, index));
}
LONG SetWindowLongA(HWND window, int index, LONG value) {
    return LONG(SetWindowLongPtrA(window, index, LONG_PTR(DWORD(value))));
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE, LPVOID param) {
    if (!QnEnsureGuiApplication()) return nullptr;
    std::string cls = className ? className : "";
    QString title = qngui::ToQt(text ? text : "");
    HWND h = nullptr;
    // A tooltip is a popup of its owner's; here it has no window of its own, only its tool's tips.
    const bool tooltip = lstrcmpiA(cls.c_str(), TOOLTIPS_CLASSA) == 0;
    if ((style & WS_CHILD) || tooltip) {
        if (!qngui::Live(parent)) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        h = qngui::CreateControl(cls, title, style, exStyle, QRect(x, y, width, height), parent,
                                 int(reinterpret_cast<INT_PTR>(menuOrId)));
    } else {
        h = qngui::CreateTopLevel(cls, title, style, exStyle, parent);
        if (h && h->widget) {
            h->widget->resize(std::max(width, 1), std::max(height, 1));
            h->widget->move(x, y);
        }
    }
    if (!h) return nullptr;
    CREATESTRUCTA create;
    create.lpCreateParams = param;
    create.hMenu = menuOrId;
    create.hwndParent = parent;
    create.cx = width, create.cy = height, create.x = x, create.y = y;
    create.style = LONG(style);
    create.lpszName = text;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    CBT_CREATEWNDA cbt;
    cbt.lpcs = &create;
    // The newest hook hears first; it passes the call on with CallNextHookEx. Non-zero refuses.
    if (!g_cbtHooks.empty() &&
        g_cbtHooks.back().second(HCBT_CREATEWND, reinterpret_cast<WPARAM>(h), reinterpret_cast<LPARAM>(&cbt))) {
        DestroyWindow(h);
        return nullptr;
    }
    if (!qngui::Live(h)) return nullptr;
    if (SendMessageA(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (!(style & WS_CHILD) && (style & WS_VISIBLE)) ShowWindow(h, SW_SHOW);
    return h;
}

BOOL DestroyWindow(HWND window) {
    HWND h = qngui::Live(window);
    if (!h || h->destroying) return FALSE;
    h->destroying = true;
    // The window hears of its end first (it may destroy what it owns itself), then the windows
    // it owns and its children go.
    SendMessageA(h, WM_DESTROY, 0, 0);
    for (HWND top : qngui::TopLevels())
        if (top != h && top->parent == h) DestroyWindow(top);
    for (HWND child : std::vector<HWND>(h->children))
        DestroyWindow(child);
    h->timers.clear();
    QPointer<QWidget> widget = h->widget;
    if (widget) {
        if (widget->isWindow() && widget->isVisible())
            widget->hide();
        else if (!widget->isWindow())
            widget->hide();
    }
    SendMessageA(h, WM_NCDESTROY, 0, 0);
    h->destroyed = true;
    // Its widget may be gone already (Qt deletes a widget with its parent): every entry of the
    // record goes, whatever widget it was made for.
    for (auto it = ByWidget().begin(); it != ByWidget().end();)
        it = it.value() == h ? ByWidget().erase(it) : std::next(it);
    if (widget) {
        qngui::RemoveRouter(widget);
        widget->deleteLater();
    }
    if (HWND p = qngui::Live(h->parent)) {
        auto& kids = p->children;
        kids.erase(std::remove(kids.begin(), kids.end(), h), kids.end());
    }
    if (h->ownsPicture) {
        if (h->bitmap) DeleteObject(h->bitmap);
        if (h->icon) DestroyIcon(h->icon);
        h->bitmap = nullptr;
        h->icon = nullptr;
    }
    FreeRecord(h);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return qngui::Live(window) ? TRUE : FALSE;
}
HWND GetAncestor(HWND window, UINT flags) {
    HWND h = qngui::Live(window);
    if (!h) return nullptr;
    if (flags == GA_PARENT) return h->widget && h->widget->isWindow() ? nullptr : qngui::Live(h->parent);
    while (h->widget && !h->widget->isWindow() && qngui::Live(h->parent))
        h = h->parent;
    if (flags == GA_ROOTOWNER)
        while (qngui::Live(h->parent))
            h = h->parent;
    return h;
}
HWND GetWindow(HWND window, UINT command) {
    HWND h = qngui::Live(window);
    if (!h || command != GW_OWNER || !h->widget || !h->widget->isWindow()) return nullptr;
    return qngui::Live(h->parent);
}
HWND GetParent(HWND window) {
    HWND h = qngui::Live(window);
    return h ? qngui::Live(h->parent) : nullptr;
}
HWND GetDlgItem(HWND dialog, int id) {
    HWND h = qngui::Live(dialog);
    if (!h) return nullptr;
    for (HWND c : h->children)
        if (qngui::Live(c) && c->id == id) return c;
    return nullptr;
}
int GetDlgCtrlID(HWND window) {
    HWND h = qngui::Live(window);
    return h ? h->id : 0;
}
int GetClassNameA(HWND window, LPSTR buffer, int size) {
    HWND h = qngui::Live(window);
    if (!h || !buffer || size <= 0) return 0;
    int n = std::min(int(h->className.size()), size - 1);
    std::memcpy(buffer, h->className.data(), size_t(n));
    buffer[n] = 0;
    return n;
}
