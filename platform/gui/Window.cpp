// Window records, the thread's message queue over Qt's event loop, Qt input turned into
// messages, default window procedures and the Win32 window calls.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <deque>
#include <set>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinMessage.h"
#include "platform/gui/WinGdi.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace {

struct Queued {
    MSG msg;
    std::shared_ptr<QEvent> event;
    QPointer<QWidget> target;
};

struct ThreadState {
    std::deque<Queued> queue;
    std::map<DWORD, Queued> taken; // input events of messages taken and not yet dispatched
    const Queued* current = nullptr;
    bool quit = false;
    int waitDepth = 0;
    DWORD serial = 0;
    DWORD lastMessagePos = 0;
    Qt::KeyboardModifiers modifiers;
    bool dispatcherPosted = false;
    QEvent* bypass = nullptr;
    std::vector<std::pair<HHOOK, HOOKPROC>> cbtHooks;
    uintptr_t hookSerial = 0;
};
thread_local ThreadState ts;

std::set<HWND>& LiveSet() {
    static std::set<HWND> s;
    return s;
}
std::vector<std::unique_ptr<HWND__>>& Graveyard() {
    static std::vector<std::unique_ptr<HWND__>> g;
    return g;
}
QHash<const QWidget*, HWND>& ByWidget() {
    static QHash<const QWidget*, HWND> h;
    return h;
}
POINT g_cursor{0, 0};
HCURSOR g_currentCursor = nullptr;
int g_beeps = 0;

constexpr int kDispatchEvent = QEvent::User + 77;
BOOL (*g_hostFilter)(MSG*) = nullptr;

class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != kDispatchEvent) return QObject::event(e);
        ts.dispatcherPosted = false;
        if (ts.waitDepth > 0) return true; // an explicit loop of ours takes the messages
        // The host's own loop: its filter first (an application on the framework pretranslates
        // there), else the keys of a modeless dialog go through IsDialogMessageA.
        MSG msg;
        while (!ts.queue.empty() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QN_NOEVENTS)) {
            if (g_hostFilter) {
                if (g_hostFilter(&msg)) continue;
            } else if (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSCHAR) {
                HWND top = GetAncestor(msg.hwnd, GA_ROOT);
                if (top && top->kind == QnWindowKind::Dialog && IsDialogMessageA(top, &msg)) continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return true;
    }
};
Dispatcher* TheDispatcher() {
    static Dispatcher* d = new Dispatcher;
    return d;
}

void WakeDispatcher() {
    if (ts.dispatcherPosted || !QCoreApplication::instance()) return;
    ts.dispatcherPosted = true;
    QCoreApplication::postEvent(TheDispatcher(), new QEvent(QEvent::Type(kDispatchEvent)));
}

int VirtualKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Menu:
        return VK_APPS;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    default:
        return 0;
    }
}

// The character a key event carries, as WM_CHAR gives it (0 when none).
int KeyChar(const QKeyEvent* k) {
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Backspace:
        return 8;
    default:
        break;
    }
    QString t = k->text();
    if (t.isEmpty() || t[0].unicode() < 0x20 || t[0].unicode() == 0x7F) return 0;
    std::string ansi = qngui::FromQt(t.left(1));
    return ansi.empty() ? 0 : static_cast<BYTE>(ansi[0]);
}

bool Printable(const QKeyEvent* k) {
    QString t = k->text();
    return !t.isEmpty() && t[0].unicode() >= 0x20 && t[0].unicode() != 0x7F;
}

void Post(HWND h, UINT message, WPARAM w, LPARAM l, QEvent* event, QWidget* target) {
    Queued q;
    if (QCoreApplication::instance()) {
        QPoint p = QCursor::pos();
        g_cursor = {p.x(), p.y()};
    }
    q.msg = {h, message, w, l, ++ts.serial, g_cursor};
    if (event) q.event.reset(event->clone());
    q.target = target;
    ts.queue.push_back(std::move(q));
    WakeDispatcher();
}

unsigned long long g_activations = 0;

// Brings a window up; the offscreen platform has no stacking to change.
void RaiseWindow(QWidget* w) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
}

// The window that a click on a disabled `top` brings forward, as Windows activates the last active
// enabled popup: a visible enabled window it owns, else the thread's last active enabled one
// (the progress window of a run, which has no owner). Null when there is none.
HWND EnabledPopupOf(HWND top) {
    HWND owned = nullptr, any = nullptr;
    for (HWND t : qngui::TopLevels()) {
        if (t == top || (t->style & WS_DISABLED) || !t->widget->isVisible() || t->kind == QnWindowKind::Host)
            continue;
        bool mine = false;
        for (HWND o = qngui::Live(t->parent); o && !mine; o = qngui::Live(o->parent))
            mine = o == top;
        if (mine && (!owned || t->activated > owned->activated)) owned = t;
        if (!any || t->activated > any->activated) any = t;
    }
    return owned ? owned : any;
}

// A disabled top-level window takes no input (its owned windows stay usable: Qt's own disabling
// would reach them through the widget tree). A press on it brings its enabled popup forward over it.
bool InputBlocked(QWidget* w, QEvent* ev) {
    switch (ev->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Close:
    case QEvent::ContextMenu: break;
    default: return false;
    }
    HWND top = qngui::FromWidget(w->window());
    if (!top || !(top->style & WS_DISABLED)) return false;
    if (ev->type() == QEvent::Close) ev->ignore();
    if (ev->type() == QEvent::MouseButtonPress || ev->type() == QEvent::MouseButtonDblClick) {
        if (HWND popup = EnabledPopupOf(top)) {
            RaiseWindow(popup->widget);
            popup->widget->activateWindow();
            QApplication::setActiveWindow(popup->widget);
        } else {
            MessageBeep(0);
        }
    }
    return true;
}

// Input to the host program's own windows: refused while a modal dialog has them disabled.
class HostGuard : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || !w->window()) return false;
        HWND top = qngui::FromWidget(w->window());
        if (!top || top->kind != QnWindowKind::Host || top->destroyed) return false;
        if (ev->type() == QEvent::WindowActivate && w == top->widget) {
            top->activated = ++g_activations;
            // A disabled window takes no activation: its enabled popup (the modal dialog) does.
            if (top->style & WS_DISABLED)
                if (HWND popup = EnabledPopupOf(top)) {
                    // Queued to the popup itself: dropped with it, and with the application.
                    QWidget* target = popup->widget;
                    QMetaObject::invokeMethod(
                        target,
                        [target] {
                            RaiseWindow(target);
                            target->activateWindow();
                            QApplication::setActiveWindow(target);
                        },
                        Qt::QueuedConnection);
                }
        }
        return InputBlocked(w, ev);
    }
};

class Router : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev == ts.bypass) return false;
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w) return false;
        if (w->window() && w->window()->windowType() == Qt::Popup) return false;
        HWND h = qngui::WindowOf(w);
        if (!h || h->destroyed) return false;
        if (InputBlocked(w, ev)) return true;
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(ev);
            QPoint global = m->globalPosition().toPoint();
            g_cursor = {global.x(), global.y()};
            QPoint local = h->widget->mapFromGlobal(global) - qngui::ClientOrigin(h);
            ts.modifiers = m->modifiers();
            WPARAM keys = 0;
            if (m->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
            if (m->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
            if (m->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
            UINT msg = WM_MOUSEMOVE;
            bool right = m->button() == Qt::RightButton;
            if (ev->type() == QEvent::MouseButtonPress) msg = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
            if (ev->type() == QEvent::MouseButtonRelease) msg = right ? WM_RBUTTONUP : WM_LBUTTONUP;
            if (ev->type() == QEvent::MouseButtonDblClick) msg = right ? WM_RBUTTONDOWN : WM_LBUTTONDBLCLK;
            if (msg == WM_MOUSEMOVE) {
                LRESULT handled =
                    SendMessageA(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(1, WM_MOUSEMOVE));
                if (handled && g_currentCursor && g_currentCursor->cursorShape >= 0)
                    w->setCursor(QCursor(Qt::CursorShape(g_currentCursor->cursorShape)));
            }
            Post(h, msg, keys, MAKELPARAM(WORD(local.x()), WORD(local.y())), ev, w);
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(ev);
            ts.modifiers = k->modifiers();
            int vk = VirtualKey(k->key());
            bool alt = k->modifiers() & Qt::AltModifier;
            UINT msg = ev->type() == QEvent::KeyPress ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                                      : (alt ? WM_SYSKEYUP : WM_KEYUP);
            Post(h, msg, WPARAM(vk), 1, ev, w);
            return true;
        }
        case QEvent::ShortcutOverride:
            return false;
        case QEvent::WindowActivate:
            if (h->widget == w && w->isWindow()) h->activated = ++g_activations;
            return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            if (h->widget != w) return false;
            HWND other = nullptr;
            if (ev->type() == QEvent::FocusOut) {
                other = qngui::WindowOf(QApplication::focusWidget());
                SendMessageA(h, WM_KILLFOCUS, reinterpret_cast<WPARAM>(other), 0);
            } else {
                SendMessageA(h, WM_SETFOCUS, 0, 0);
            }
            return false;
        }
        case QEvent::Paint: {
            if (h->widget != w || h->kind == QnWindowKind::Dialog || h->kind == QnWindowKind::ListView)
                return false;
            h->painting = true;
            h->paintingDefault = false;
            SendMessageA(h, WM_PAINT, 0, 0);
            h->painting = false;
            return !h->paintingDefault;
        }
        case QEvent::Close:
            if (h->widget != w || !w->isWindow()) return false;
            ev->ignore();
            PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        case QEvent::ContextMenu:
            if (h->widget != w || h->kind != QnWindowKind::Dialog) return false;
            PostMessageA(h, WM_SYSCOMMAND, SC_KEYMENU, ' ');
            return true;
        case QEvent::Show:
        case QEvent::Hide:
            if (h->widget != w) return false;
            SendMessageA(h, WM_SHOWWINDOW, ev->type() == QEvent::Show, 0);
            return false;
        case QEvent::Move:
        case QEvent::Resize: {
            if (h->widget != w) return false;
            WINDOWPOS pos;
            pos.hwnd = h;
            RECT r;
            GetWindowRect(h, &r);
            if (!w->isWindow()) {
                POINT p{r.left, r.top};
                ScreenToClient(GetParent(h), &p);
                r = {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
            }
            pos.x = r.left, pos.y = r.top, pos.cx = r.right - r.left, pos.cy = r.bottom - r.top;
            pos.flags = ev->type() == QEvent::Move ? SWP_NOSIZE : SWP_NOMOVE;
            SendMessageA(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
            return false;
        }
        default:
            return false;
        }
    }
};
Router* TheRouter() {
    static Router* r = new Router;
    return r;
}

HWND NewWindow(const std::string& className, QnWindowKind kind, QWidget* widget) {
    auto rec = std::make_unique<HWND__>();
    HWND h = rec.get();
    Graveyard().push_back(std::move(rec));
    h->className = className;
    h->kind = kind;
    h->widget = widget;
    LiveSet().insert(h);
    if (widget) {
        ByWidget().insert(widget, h);
        qngui::InstallRouter(widget);
    }
    return h;
}

// The cells of a report list: a subitem's text starts 6 pixels into its cell, as Windows draws it
// (Qt's style puts it 3 in), so that an editor placed over a cell by Windows' measures covers the
// text it replaces.
class ReportCells : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == 0) return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        opt.rect.adjust(kExtraTextMargin, 0, 0, 0);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.column() > 0) size.rwidth() += kExtraTextMargin;
        return size;
    }

private:
    static constexpr int kExtraTextMargin = 3;
};

// A check box that toggles wherever it is clicked, as the system's do.
class CheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The dialog manager presses buttons for Alt+letter; Qt must not do it a second time.
void NoQtShortcut(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setShortcut(QKeySequence());
}

QString StripMnemonic(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// A static's text as shown: its mnemonic letter underlined, as buttons and check boxes show theirs
// ("&&" is an ampersand); SS_NOPREFIX shows every "&".
void SetLabelText(QLabel* label, const QString& text, bool noPrefix) {
    const QString plain = noPrefix ? text : StripMnemonic(text);
    if (noPrefix || plain.size() == text.size() - text.count(QStringLiteral("&&"))) {
        label->setTextFormat(Qt::PlainText);
        label->setText(plain);
        return;
    }
    QString html;
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        bool underline = false;
        if (c == '&') {
            if (i + 1 >= text.size()) break;
            c = text[++i];
            underline = c != '&';
        }
        const QString one = c == '\n' ? QStringLiteral("<br>") : QString(c).toHtmlEscaped();
        html += underline ? QStringLiteral("<u>") + one + QStringLiteral("</u>") : one;
    }
    label->setTextFormat(Qt::RichText);
    label->setText(html);
}

LRESULT ControlProc(HWND h, UINT message, WPARAM w, LPARAM l);

} // namespace

// ---- helpers of the framework ----------------------------------------------------------------------
namespace qngui {

void WaitForEvents() {
    if (!QCoreApplication::instance()) return;
    ++ts.waitDepth;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    --ts.waitDepth;
}

QApplication* App() {
    QnEnsureGuiApplication();
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

HWND Live(HWND window) {
    return window && LiveSet().count(window) && !window->destroyed ? window : nullptr;
}

HWND FromWidget(const QWidget* widget) {
    return ByWidget().value(widget, nullptr);
}

HWND WindowOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (HWND h = FromWidget(w)) return Live(h);
        if (w->isWindow()) break;
    }
    return nullptr;
}

QPoint ClientOrigin(HWND h) {
    if (!Live(h) || !h->widget) return {};
    // A list's client area is inside its frame and holds its header; it is known before the
    // list is first laid out.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(h->widget.data())) return area->contentsRect().topLeft();
    return {};
}

QWidget* ChildParentWidget(HWND h) {
    return Live(h) ? h->widget.data() : nullptr;
}

QString ToQt(const std::string& ansi) {
    std::u16string wide = QnAnsiToWide(ansi);
    return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

std::string FromQt(const QString& text) {
    std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    return QnWideToAnsi(wide);
}

QColor ToColour(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

void InstallRouter(QWidget* widget) {
    widget->installEventFilter(TheRouter());
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        area->viewport()->installEventFilter(TheRouter());
}

LRESULT Notify(HWND from, NMHDR& header) {
    header.hwndFrom = from;
    header.idFrom = UINT_PTR(from->id);
    HWND parent = GetParent(from);
    if (!parent) return 0;
    return SendMessageA(parent, WM_NOTIFY, WPARAM(from->id), reinterpret_cast<LPARAM>(&header));
}

LRESULT Command(HWND from, UINT code) {
    HWND parent = GetParent(from);
    if (!parent) return 0;
    return SendMessageA(parent, WM_COMMAND, MAKEWPARAM(WORD(from->id), WORD(code)),
                        reinterpret_cast<LPARAM>(from));
}

bool DeliverCurrentInput(HWND h, UINT message) {
    const Queued* q = ts.current;
    if (!q || !q->event || q->msg.hwnd != h || !q->target) return false;
    QEvent* ev = q->event.get();
    if (ev->type() == QEvent::KeyPress) {
        bool printable = Printable(static_cast<QKeyEvent*>(ev));
        if ((message == WM_CHAR) != printable) return false;
    }
    QEvent* saved = ts.bypass;
    ts.bypass = ev;
    QPointer<QWidget> target = q->target;
    ev->setAccepted(false);
    QCoreApplication::sendEvent(target, ev);
    ts.bypass = saved;
    return true;
}

std::vector<HWND> TopLevels() {
    std::vector<HWND> out;
    for (HWND h : LiveSet())
        if (!h->destroyed && h->widget && h->widget->isWindow()) out.push_back(h);
    return out;
}

HWND FindDialog(UINT templateId) {
    HWND found = nullptr;
    for (HWND h : LiveSet())
        if (!h->destroyed && h->kind == QnWindowKind::Dialog && h->templateId == templateId && h->widget &&
            h->widget->isVisible())
            if (!found || h > found) found = h;
    return found;
}

std::vector<HWND> ShownDialogs() {
    std::vector<HWND> out;
    for (HWND h : LiveSet())
        if (!h->destroyed && h->kind == QnWindowKind::Dialog && h->widget && h->widget->isVisible())
            out.push_back(h);
    std::sort(out.begin(), out.end(), [](HWND a, HWND b) { return a->activated < b->activated; });
    return out;
}

QString WindowTextQt(HWND h) {
    if (!Live(h) || !h->widget) return h && h->kind == QnWindowKind::ToolTip ? h->rawText : QString();
    QWidget* w = h->widget;
    switch (h->kind) {
    case QnWindowKind::Dialog:
        return w->windowTitle();
    case QnWindowKind::Button:
    case QnWindowKind::CheckBox:
        return static_cast<QAbstractButton*>(w)->text();
    case QnWindowKind::GroupBox:
        return static_cast<QGroupBox*>(w)->title();
    case QnWindowKind::Edit:
        return static_cast<QLineEdit*>(w)->text();
    case QnWindowKind::ComboBox:
        return static_cast<QComboBox*>(w)->currentText();
    case QnWindowKind::Static:
        return h->rawText;
    default:
        return w->windowTitle();
    }
}

void SetWindowTextQt(HWND h, const QString& text) {
    if (!Live(h)) return;
    h->rawText = text;
    if (!h->widget) return;
    QWidget* w = h->widget;
    switch (h->kind) {
    case QnWindowKind::Dialog:
        w->setWindowTitle(text);
        break;
    case QnWindowKind::Button:
    case QnWindowKind::CheckBox:
        static_cast<QAbstractButton*>(w)->setText(text);
        NoQtShortcut(w);
        break;
    case QnWindowKind::GroupBox:
        static_cast<QGroupBox*>(w)->setTitle(text);
        break;
    case QnWindowKind::Edit: {
        auto* e = static_cast<QLineEdit*>(w);
        e->setText(text);
        e->setCursorPosition(0);
        break;
    }
    case QnWindowKind::Static:
        if (auto* label = qobject_cast<QLabel*>(w); label && !(h->style & SS_TYPEMASK & ~3u))
            SetLabelText(label, text, h->style & SS_NOPREFIX);
        else
            w->update();
        break;
    default:
        w->setWindowTitle(text);
        break;
    }
}

void SetControlFont(HWND h, const QFont& font) {
    if (Live(h) && h->widget) h->widget->setFont(font);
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

HWND CreateControl(const std::string& className, const QString& text, DWORD style, DWORD exStyle,
                   const QRect& rect, HWND parent, int id) {
    QnEnsureGuiApplication();
    QWidget* parentWidget = ChildParentWidget(parent);
    if (!parentWidget) return nullptr;
    std::string cls = className;
    for (auto& c : cls)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    QWidget* w = nullptr;
    QnWindowKind kind = QnWindowKind::Other;
    if (cls == "button") {
        DWORD type = style & BS_TYPEMASK;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
            w = new CheckBox(text, parentWidget);
            kind = QnWindowKind::CheckBox;
        } else if (type == BS_GROUPBOX) {
            w = new QGroupBox(text, parentWidget);
            kind = QnWindowKind::GroupBox;
        } else {
            auto* b = new QPushButton(text, parentWidget);
            b->setAutoDefault(false);
            b->setDefault(type == BS_DEFPUSHBUTTON);
            w = b;
            kind = QnWindowKind::Button;
        }
    } else if (cls == "edit") {
        auto* e = new QLineEdit(text, parentWidget);
        if (style & ES_RIGHT) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (style & ES_CENTER) e->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
        if (style & ES_READONLY) e->setReadOnly(true);
        e->setFrame(style & WS_BORDER || exStyle & WS_EX_CLIENTEDGE);
        e->setCursorPosition(0);
        w = e;
        kind = QnWindowKind::Edit;
    } else if (cls == "static") {
        DWORD type = style & SS_TYPEMASK;
        if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT || type == SS_ETCHEDFRAME) {
            auto* f = new QFrame(parentWidget);
            f->setFrameShape(type == SS_ETCHEDHORZ   ? QFrame::HLine
                             : type == SS_ETCHEDVERT ? QFrame::VLine
                                                     : QFrame::Box);
            f->setFrameShadow(QFrame::Sunken);
            w = f;
        } else {
            auto* label = new QLabel(parentWidget);
            Qt::Alignment a = Qt::AlignLeft;
            if (type == SS_CENTER || (style & SS_CENTERIMAGE && (type == SS_BITMAP || type == SS_ICON)))
                a = Qt::AlignHCenter;
            if (type == SS_RIGHT) a = Qt::AlignRight;
            a |= (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
            label->setAlignment(a);
            label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
            label->setTextFormat(Qt::PlainText);
            w = label;
        }
        kind = QnWindowKind::Static;
    } else if (cls == "combobox") {
        auto* c = new QComboBox(parentWidget);
        c->setEditable((style & 3) == CBS_DROPDOWN || (style & 3) == CBS_SIMPLE);
        w = c;
        kind = QnWindowKind::ComboBox;
    } else if (cls == "syslistview32") {
        auto* t = new QTreeWidget(parentWidget);
        t->setItemDelegate(new ReportCells(t));
        t->setRootIsDecorated(false);
        t->setUniformRowHeights(true);
        t->setItemsExpandable(false);
        t->setAllColumnsShowFocus(true);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                    : QAbstractItemView::ExtendedSelection);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setHeaderHidden(style & LVS_NOCOLUMNHEADER);
        t->header()->setStretchLastSection(false);
        t->header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
        t->header()->setSectionsMovable(false);
        t->setIconSize(QSize(16, 16));
        t->setColumnCount(0);
        t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        w = t;
        kind = QnWindowKind::ListView;
    } else if (cls == "msctls_progress32") {
        auto* p = new QProgressBar(parentWidget);
        p->setTextVisible(false);
        p->setRange(0, 100);
        p->setValue(0);
        w = p;
        kind = QnWindowKind::Progress;
    } else if (cls == "tooltips_class32") {
        kind = QnWindowKind::ToolTip;
    } else {
        w = new QWidget(parentWidget);
    }
    HWND h = NewWindow(className, kind, w);
    h->parent = Live(parent);
    h->id = id;
    h->style = style | WS_CHILD;
    h->exStyle = exStyle;
    h->classProc = ControlProc;
    h->proc = ControlProc;
    h->rawText = text;
    h->resources = parent ? parent->resources : nullptr;
    parent->children.push_back(h);
    if (w) {
        w->setGeometry(QRect(rect.topLeft() + ClientOrigin(parent), rect.size()));
        if (kind == QnWindowKind::ComboBox) {
            int hint = w->sizeHint().height();
            if (rect.height() > hint) w->resize(rect.width(), hint);
        }
        if (kind == QnWindowKind::Static) {
            if (style & SS_NOTIFY) w->setMouseTracking(true);
            if (auto* label = qobject_cast<QLabel*>(w))
                SetLabelText(label, text, style & SS_NOPREFIX);
        }
        if (kind == QnWindowKind::Static || kind == QnWindowKind::GroupBox)
            w->setFocusPolicy(Qt::NoFocus);
        else if (style & WS_TABSTOP || kind == QnWindowKind::Edit || kind == QnWindowKind::ListView ||
                 kind == QnWindowKind::ComboBox)
            w->setFocusPolicy(Qt::StrongFocus);
        else
            w->setFocusPolicy(Qt::ClickFocus);
        w->setEnabled(!(style & WS_DISABLED));
        w->setVisible(style & WS_VISIBLE);
        NoQtShortcut(w);
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            QObject::connect(b, &QAbstractButton::clicked, [h] {
                if (Live(h)) Command(h, BN_CLICKED);
            });
        if (auto* e = qobject_cast<QLineEdit*>(w))
            QObject::connect(e, &QLineEdit::textChanged, [h] {
                if (Live(h)) Command(h, EN_CHANGE);
            });
        if (auto* c = qobject_cast<QComboBox*>(w))
            QObject::connect(c, qOverload<int>(&QComboBox::activated), [h] {
                if (Live(h)) Command(h, CBN_SELCHANGE);
            });
        if (auto* t = qobject_cast<QTreeWidget*>(w)) {
            auto scroll = [h](UINT message, int action) {
                if (!Live(h)) return;
                WORD code = 8; // SB_ENDSCROLL
                switch (action) {
                case QAbstractSlider::SliderSingleStepAdd:
                    code = 1;
                    break;
                case QAbstractSlider::SliderSingleStepSub:
                    code = 0;
                    break;
                case QAbstractSlider::SliderPageStepAdd:
                    code = 3;
                    break;
                case QAbstractSlider::SliderPageStepSub:
                    code = 2;
                    break;
                case QAbstractSlider::SliderMove:
                    code = 5;
                    break;
                default:
                    break;
                }
                SendMessageA(h, message, code, 0);
            };
            QObject::connect(t->verticalScrollBar(), &QAbstractSlider::actionTriggered,
                             [scroll](int a) { scroll(WM_VSCROLL, a); });
            QObject::connect(t->horizontalScrollBar(), &QAbstractSlider::actionTriggered,
                             [scroll](int a) { scroll(WM_HSCROLL, a); });
            QObject::connect(t, &QTreeWidget::itemDoubleClicked, [h, t](QTreeWidgetItem* item, int column) {
                if (!Live(h)) return;
                NMITEMACTIVATE n;
                n.hdr.code = NM_DBLCLK;
                n.iItem = t->indexOfTopLevelItem(item);
                n.iSubItem = column;
                Notify(h, n.hdr);
            });
        }
    }
    return h;
}

} // namespace qngui

namespace {

bool ClassMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    switch (h->kind) {
    case QnWindowKind::Button:
    case QnWindowKind::CheckBox:
    case QnWindowKind::GroupBox:
        return qngui::ButtonMessage(h, message, w, l, result);
    case QnWindowKind::Static:
        return qngui::StaticMessage(h, message, w, l, result);
    case QnWindowKind::Edit:
        return qngui::EditMessage(h, message, w, l, result);
    case QnWindowKind::ComboBox:
        return qngui::ComboBoxMessage(h, message, w, l, result);
    case QnWindowKind::Progress:
        return qngui::ProgressMessage(h, message, w, l, result);
    case QnWindowKind::ListView:
        return qngui::ListViewMessage(h, message, w, l, result);
    case QnWindowKind::ToolTip:
        return qngui::ToolTipMessage(h, message, w, l, result);
    default:
        return false;
    }
}

LRESULT ControlProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    if (LRESULT result = 0; ClassMessage(h, message, w, l, &result)) return result;
    switch (message) {
    case WM_GETDLGCODE:
        switch (h->kind) {
        case QnWindowKind::Edit:
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case QnWindowKind::ListView:
        case QnWindowKind::ComboBox:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        default:
            return 0;
        }
    case WM_KEYDOWN:
        if (h->kind == QnWindowKind::ListView) {
            NMLVKEYDOWN n;
            n.hdr.code = LVN_KEYDOWN;
            n.wVKey = WORD(w);
            qngui::Notify(h, n.hdr);
            if (!qngui::Live(h)) return 0;
        }
        break;
    case WM_PAINT:
        if (h->kind == QnWindowKind::Static && h->parent) {
            // The parent (or the static itself, reflected) chooses the text colour.
            HDC__ dc;
            dc.widget = h->widget;
            dc.textColour = CLR_INVALID;
            SendMessageA(h->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(h));
            if (dc.textColour != CLR_INVALID && h->widget) {
                QPalette palette = h->widget->palette();
                palette.setColor(QPalette::WindowText, qngui::ToColour(dc.textColour));
                h->widget->setPalette(palette);
            }
        }
        break;
    case WM_LBUTTONUP:
        if (h->kind == QnWindowKind::Static && (h->style & SS_NOTIFY)) {
            DefWindowProcA(h, message, w, l);
            if (qngui::Live(h)) qngui::Command(h, STN_CLICKED);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        if (h->kind == QnWindowKind::ListView && (h->style & LVS_EDITLABELS)) {
            // The list's own label editing starts on a click on the focused row's first column:
            // its parent may refuse it.
            auto* t = static_cast<QTreeWidget*>(h->widget.data());
            QPoint p(GET_X_LPARAM(l), GET_Y_LPARAM(l));
            QPoint vp = p + qngui::ClientOrigin(h) - t->viewport()->geometry().topLeft();
            QModelIndex index = t->indexAt(vp);
            bool wasFocused =
                index.isValid() && t->currentIndex().row() == index.row() && index.column() == 0;
            DefWindowProcA(h, message, w, l);
            if (wasFocused && qngui::Live(h)) {
                NMLVDISPINFOA n;
                n.hdr.code = LVN_BEGINLABELEDITA;
                n.item.iItem = index.row();
                qngui::Notify(h, n.hdr);
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(h, message, w, l);
}

} // namespace

// ---- the queue -------------------------------------------------------------------------------------------
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !qngui::Live(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Post(window, message, wParam, lParam, nullptr, nullptr);
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = qngui::Live(window);
    if (!h || !h->proc) return 0;
    return h->proc(h, message, wParam, lParam);
}

namespace {
bool Take(LPMSG msg, bool remove) {
    if (ts.queue.empty()) return false;
    Queued& q = ts.queue.front();
    *msg = q.msg;
    ts.lastMessagePos = DWORD(MAKELONG(WORD(q.msg.pt.x), WORD(q.msg.pt.y)));
    if (remove) {
        if (q.event) {
            ts.taken[q.msg.time] = q;
            while (ts.taken.size() > 64)
                ts.taken.erase(ts.taken.begin());
        }
        ts.queue.pop_front();
    }
    return true;
}
} // namespace

BOOL PeekMessageA(LPMSG msg, HWND window, UINT, UINT, UINT remove) {
    if (!msg) return FALSE;
    if (!(remove & PM_QN_NOEVENTS) && QCoreApplication::instance()) {
        ++ts.waitDepth;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        --ts.waitDepth;
    }
    if (window) {
        // That window's first message comes forward; the others keep their order.
        for (auto it = ts.queue.begin(); it != ts.queue.end(); ++it)
            if (it->msg.hwnd == window) {
                Queued found = std::move(*it);
                ts.queue.erase(it);
                ts.queue.push_front(std::move(found));
                break;
            }
        if (ts.queue.empty() || ts.queue.front().msg.hwnd != window) return FALSE;
    }
    if (ts.queue.empty() && ts.quit) {
        *msg = {nullptr, WM_QUIT, 0, 0, 0, {}};
        if (remove & PM_REMOVE) ts.quit = false;
        return TRUE;
    }
    return Take(msg, remove & PM_REMOVE) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND, UINT, UINT) {
    for (;;) {
        if (!ts.queue.empty()) {
            Take(msg, true);
            return TRUE;
        }
        if (ts.quit) {
            ts.quit = false;
            *msg = {nullptr, WM_QUIT, 0, 0, 0, {}};
            return FALSE;
        }
        if (!QCoreApplication::instance()) return FALSE;
        ++ts.waitDepth;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
        --ts.waitDepth;
    }
}

HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE, DWORD) {
    if (type != WH_CBT || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto hook = reinterpret_cast<HHOOK>(++ts.hookSerial);
    ts.cbtHooks.emplace_back(hook, proc);
    return hook;
}
BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto& hooks = ts.cbtHooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const auto& h) { return h.first == hook; });
    if (it == hooks.end()) return FALSE;
    hooks.erase(it);
    return TRUE;
}
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto& hooks = ts.cbtHooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const auto& h) { return h.first == hook; });
    if (it == hooks.end() || it == hooks.begin()) return 0;
    return std::prev(it)->second(code, wParam, lParam);
}

void QnSetHostMessageFilter(BOOL (*filter)(MSG* msg)) {
    g_hostFilter = filter;
}

BOOL WaitMessage() {
    qngui::WaitForEvents();
    return TRUE;
}

void PostQuitMessage(int) {
    ts.quit = true;
    WakeDispatcher();
}

bool qngui::QuitPending() {
    return ts.quit;
}

bool qngui::InOwnLoop() {
    return ts.waitDepth > 0;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    auto it = ts.taken.find(msg->time);
    if (it == ts.taken.end() || !it->second.event || it->second.event->type() != QEvent::KeyPress)
        return FALSE;
    int c = KeyChar(static_cast<QKeyEvent*>(it->second.event.get()));
    if (!c) return FALSE;
    Queued q = it->second;
    q.msg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    q.msg.wParam = WPARAM(c);
    q.msg.time = ++ts.serial;
    ts.queue.push_front(std::move(q));
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    HWND h = qngui::Live(msg->hwnd);
    if (!h) return 0;
    if (msg->message == WM_TIMER && !h->timers.count(UINT_PTR(msg->wParam))) return 0;
    const Queued* saved = ts.current;
    Queued found;
    auto it = ts.taken.find(msg->time);
    if (it != ts.taken.end()) {
        found = it->second;
        found.msg = *msg;
        ts.current = &found;
        if (found.event) {
            if (auto* input = dynamic_cast<QInputEvent*>(found.event.get()))
                ts.modifiers = input->modifiers();
        }
    } else {
        ts.current = nullptr;
    }
    LRESULT r = SendMessageA(h, msg->message, msg->wParam, msg->lParam);
    ts.current = saved;
    if (it != ts.taken.end()) ts.taken.erase(msg->time);
    return r;
}

namespace {
bool IsDescendant(HWND dialog, HWND h) {
    for (HWND p = qngui::Live(h); p; p = qngui::Live(p->parent)) {
        if (p == dialog) return true;
        if (p->widget && p->widget->isWindow()) return false;
    }
    return false;
}

HWND DefaultButton(HWND dialog) {
    for (HWND c : dialog->children)
        if (qngui::Live(c) && c->kind == QnWindowKind::Button && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return c;
    return GetDlgItem(dialog, IDOK);
}

void ClickButton(HWND button) {
    if (auto* b = qobject_cast<QAbstractButton*>(button->widget.data());
        b && b->isEnabled() && b->isVisible())
        b->click();
}

bool Mnemonic(const QString& text, QChar c) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            return text[i + 1].toLower() == c.toLower();
        }
    }
    return false;
}
} // namespace

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
    HWND d = qngui::Live(dialog);
    if (!d || !msg || !IsDescendant(d, msg->hwnd)) return FALSE;
    HWND target = qngui::Live(msg->hwnd);
    if (msg->message == WM_KEYDOWN) {
        LRESULT code = target ? SendMessageA(target, WM_GETDLGCODE, msg->wParam, 0) : 0;
        if (code & DLGC_WANTALLKEYS) {
            DispatchMessageA(msg);
            return TRUE;
        }
        switch (msg->wParam) {
        case VK_TAB: {
            if (code & DLGC_WANTTAB) break;
            if (d->widget) {
                bool back = ts.modifiers & Qt::ShiftModifier;
                QWidget* focus = QApplication::focusWidget();
                QWidget* next =
                    focus ? (back ? focus->previousInFocusChain() : focus->nextInFocusChain()) : nullptr;
                for (int guard = 0; next && guard < 500; ++guard) {
                    if (next->isWindow() && next != d->widget) break;
                    if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) &&
                        d->widget->isAncestorOf(next)) {
                        next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                        break;
                    }
                    next = back ? next->previousInFocusChain() : next->nextInFocusChain();
                }
            }
            return TRUE;
        }
        case VK_RETURN: {
            if (target && target->kind == QnWindowKind::Button) {
                ClickButton(target);
                return TRUE;
            }
            HWND def = DefaultButton(d);
            int id = def ? def->id : IDOK;
            if (def && def->widget && !def->widget->isEnabled()) {
                MessageBeep(0);
                return TRUE;
            }
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), reinterpret_cast<LPARAM>(def));
            return TRUE;
        }
        case VK_APPS:
        case VK_F1 + 9: // Shift+F10
            if (msg->wParam == VK_APPS || (ts.modifiers & Qt::ShiftModifier)) {
                HWND at = target ? target : d;
                SendMessageA(at, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(at), LPARAM(-1));
                return TRUE;
            }
            break;
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(d, IDCANCEL);
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        case VK_SPACE:
            if (target && (target->kind == QnWindowKind::Button || target->kind == QnWindowKind::CheckBox))
                break;
            break;
        default:
            break;
        }
        TranslateMessage(msg);
        DispatchMessageA(msg);
        return TRUE;
    }
    if (msg->message == WM_CHAR) {
        // Enter, Escape and Tab were the dialog's as keys; their characters reach only a control
        // that wants characters.
        if (msg->wParam == 13 || msg->wParam == 27 || msg->wParam == 9) {
            LRESULT code = target ? SendMessageA(target, WM_GETDLGCODE, msg->wParam, 0) : 0;
            if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS))) return TRUE;
        }
        DispatchMessageA(msg);
        return TRUE;
    }
    if (msg->message == WM_SYSCHAR || msg->message == WM_SYSKEYDOWN) {
        if (msg->message == WM_SYSKEYDOWN) {
            if (msg->wParam == VK_SPACE) {
                PostMessageA(d, WM_SYSCOMMAND, SC_KEYMENU, ' ');
                return TRUE;
            }
            TranslateMessage(msg);
            return TRUE;
        }
        QString chars = qngui::ToQt(std::string(1, char(msg->wParam)));
        QChar c = chars.isEmpty() ? QChar() : chars[0];
        const auto& kids = d->children;
        for (size_t i = 0; i < kids.size(); ++i) {
            HWND k = qngui::Live(kids[i]);
            if (!k || !k->widget || !k->widget->isVisible()) continue;
            if (!Mnemonic(qngui::WindowTextQt(k), c)) continue;
            if (k->kind == QnWindowKind::Static) {
                for (size_t j = i + 1; j < kids.size(); ++j)
                    if (HWND n = qngui::Live(kids[j]);
                        n && n->widget && n->widget->focusPolicy() != Qt::NoFocus) {
                        n->widget->setFocus(Qt::ShortcutFocusReason);
                        break;
                    }
            } else if (k->kind == QnWindowKind::Button || k->kind == QnWindowKind::CheckBox) {
                k->widget->setFocus(Qt::ShortcutFocusReason);
                ClickButton(k);
            } else {
                k->widget->setFocus(Qt::ShortcutFocusReason);
            }
            return TRUE;
        }
        MessageBeep(0);
        return TRUE;
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

// ---- default procedures -----------------------------------------------------------------------------------
namespace {
void ShowSystemMenu(HWND h) {
    HMENU menu = GetSystemMenu(h, FALSE);
    if (!menu || !h->widget) return;
    QMenu popup;
    for (const auto& item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QAction* a = popup.addAction(qngui::ToQt(item.text));
        a->setData(QVariant::fromValue<qulonglong>(item.id));
        a->setEnabled(!(item.flags & MF_GRAYED));
    }
    QAction* chosen = popup.exec(h->widget->mapToGlobal(QPoint(0, 0)));
    if (chosen && qngui::Live(h)) PostMessageA(h, WM_SYSCOMMAND, WPARAM(chosen->data().toULongLong()), 0);
}
} // namespace

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = qngui::Live(window);
    if (!h) return 0;
    switch (message) {
    case WM_SETTEXT:
        qngui::SetWindowTextQt(h, qngui::ToQt(lParam ? reinterpret_cast<LPCSTR>(lParam) : ""));
        return TRUE;
    case WM_GETTEXT: {
        std::string text = qngui::FromQt(qngui::WindowTextQt(h));
        if (!lParam || wParam == 0) return 0;
        size_t n = std::min(text.size(), size_t(wParam - 1));
        std::memcpy(reinterpret_cast<LPSTR>(lParam), text.data(), n);
        reinterpret_cast<LPSTR>(lParam)[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(qngui::FromQt(qngui::WindowTextQt(h)).size());
    case WM_SETFONT: {
        HFONT f = reinterpret_cast<HFONT>(wParam);
        h->font = f;
        if (f && h->widget) h->widget->setFont(f->font);
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(h->font);
    case WM_PAINT:
        h->paintingDefault = true;
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        qngui::DeliverCurrentInput(h, message);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_SPACE && h->kind == QnWindowKind::Dialog) {
            ShowSystemMenu(h);
            return 0;
        }
        qngui::DeliverCurrentInput(h, message);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(h, WM_CLOSE, 0, 0);
        else if ((wParam & 0xFFF0) == SC_KEYMENU)
            ShowSystemMenu(h);
        return 0;
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    case WM_CONTEXTMENU:
        // A control passes the menu request to its parent. A dialog asked from the keyboard (the
        // menu key or Shift+F10) opens its system menu: on Windows that menu is Alt+Space, which a
        // Linux window manager keeps for its own window menu, so this is the keyboard's way to the
        // items a dialog adds there.
        if (h->parent && !(h->widget && h->widget->isWindow()))
            return SendMessageA(h->parent, WM_CONTEXTMENU, wParam, lParam);
        if (lParam == LPARAM(-1) && h->kind == QnWindowKind::Dialog) ShowSystemMenu(h);
        return 0;
    case WM_SETCURSOR:
        if (h->parent && !(h->widget && h->widget->isWindow()))
            return SendMessageA(h->parent, WM_SETCURSOR, wParam, lParam);
        return FALSE;
    case WM_SETICON: {
        HICON old = wParam == ICON_BIG ? h->bigIcon : h->smallIcon;
        HICON icon = reinterpret_cast<HICON>(lParam);
        (wParam == ICON_BIG ? h->bigIcon : h->smallIcon) = icon;
        if (h->widget && h->widget->isWindow()) {
            QIcon all;
            for (HICON i : {h->smallIcon, h->bigIcon})
                if (i)
                    for (const QSize& s : i->icon.availableSizes())
                        all.addPixmap(i->icon.pixmap(s));
            h->widget->setWindowIcon(all);
        }
        return reinterpret_cast<LRESULT>(old);
    }
    default:
        return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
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
            if (h->kind == QnWindowKind::Static) h->widget->setMouseTracking(h->style & SS_NOTIFY);
            if (h->kind == QnWindowKind::ListView) {
                auto* t = static_cast<QTreeWidget*>(h->widget.data());
                t->setHeaderHidden(h->style & LVS_NOCOLUMNHEADER);
                t->setSelectionMode((h->style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                               : QAbstractItemView::ExtendedSelection);
            }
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

// ---- windows
// -------------------------------------------------------------------------------------------------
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
    if (!ts.cbtHooks.empty() && ts.cbtHooks.back().second(HCBT_CREATEWND, reinterpret_cast<WPARAM>(h),
                                                          reinterpret_cast<LPARAM>(&cbt))) {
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
    LiveSet().erase(h);
    if (widget) {
        ByWidget().remove(widget.data());
        widget->removeEventFilter(TheRouter());
        widget->deleteLater();
    }
    if (HWND p = h->parent) {
        auto& kids = p->children;
        kids.erase(std::remove(kids.begin(), kids.end(), h), kids.end());
    }
    if (h->ownsPicture) {
        if (h->bitmap) DeleteObject(h->bitmap);
        if (h->icon) DestroyIcon(h->icon);
        h->bitmap = nullptr;
        h->icon = nullptr;
    }
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return qngui::Live(window) ? TRUE : FALSE;
}
BOOL IsWindowVisible(HWND window) {
    HWND h = qngui::Live(window);
    return h && h->widget && h->widget->isVisible();
}
BOOL IsWindowEnabled(HWND window) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return FALSE;
    if (h->widget->isWindow()) return !(h->style & WS_DISABLED);
    return h->widget->isEnabled();
}
BOOL EnableWindow(HWND window, BOOL enable) {
    HWND h = qngui::Live(window);
    if (!h) return FALSE;
    BOOL wasDisabled = !IsWindowEnabled(h);
    if (enable)
        h->style &= ~WS_DISABLED;
    else
        h->style |= WS_DISABLED;
    // A top-level window keeps its widgets as they are and refuses input instead.
    if (h->widget && !h->widget->isWindow()) h->widget->setEnabled(enable);
    return wasDisabled;
}
BOOL ShowWindow(HWND window, int command) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return FALSE;
    BOOL was = h->widget->isVisible();
    if (command == SW_HIDE) {
        h->widget->hide();
        h->style &= ~WS_VISIBLE;
    } else {
        h->style |= WS_VISIBLE;
        h->widget->show();
        if (h->widget->isWindow()) h->activated = ++g_activations;
        if (h->widget->isWindow() && command != SW_SHOWNA) {
            RaiseWindow(h->widget);
            h->widget->activateWindow();
            QApplication::setActiveWindow(h->widget);
        }
    }
    return was;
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
BOOL SystemParametersInfoA(UINT action, UINT, void* value, UINT) {
    if (action != SPI_GETWORKAREA || !value) return FALSE;
    QRect area(0, 0, 1024, 768);
    if (QnHasGuiApplication())
        if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
    *static_cast<RECT*>(value) = {area.left(), area.top(), area.left() + area.width(),
                                  area.top() + area.height()};
    return TRUE;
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
int GetWindowTextA(HWND window, LPSTR buffer, int size) {
    return int(SendMessageA(window, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextLengthA(HWND window) {
    return int(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}
BOOL SetWindowTextA(HWND window, LPCSTR text) {
    return BOOL(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    return SetWindowTextA(GetDlgItem(dialog, id), text);
}
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(GetDlgItem(dialog, id), message, wParam, lParam);
}
HWND SetFocus(HWND window) {
    HWND previous = GetFocus();
    HWND h = qngui::Live(window);
    if (h && h->widget) {
        if (QWidget* top = h->widget->window(); top && !top->isActiveWindow() && top->isVisible())
            QApplication::setActiveWindow(top);
        h->widget->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}
HWND GetFocus() {
    return qngui::WindowOf(QApplication::focusWidget());
}
HWND GetActiveWindow() {
    QWidget* w = QApplication::activeWindow();
    HWND active = nullptr;
    if (!w) {
        // The offscreen platform activates nothing by itself: the newest visible window is active.
        for (HWND h : qngui::TopLevels())
            if (h->widget->isVisible() && !(h->style & WS_DISABLED) && (!active || h->activated > active->activated))
                active = h;
        return active;
    }
    active = qngui::FromWidget(w);
    // A disabled window is never the active one (Qt may activate it when another window hides):
    // as Windows does, its enabled popup is.
    if (active && (active->style & WS_DISABLED))
        if (HWND popup = EnabledPopupOf(active)) return popup;
    return active;
}
BOOL SetForegroundWindow(HWND window) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return FALSE;
    RaiseWindow(h->widget->window());
    h->widget->window()->activateWindow();
    QApplication::setActiveWindow(h->widget->window());
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    HWND h = qngui::Live(window);
    if (!h || !rect) return FALSE;
    if (!h->widget) {
        *rect = {};
        return TRUE;
    }
    QRect g = h->widget->isWindow() ? h->widget->frameGeometry() : h->widget->geometry();
    QPoint topLeft =
        h->widget->isWindow() ? g.topLeft() : h->widget->parentWidget()->mapToGlobal(g.topLeft());
    *rect = {topLeft.x(), topLeft.y(), topLeft.x() + g.width(), topLeft.y() + g.height()};
    return TRUE;
}
BOOL GetClientRect(HWND window, LPRECT rect) {
    HWND h = qngui::Live(window);
    if (!h || !rect) return FALSE;
    if (!h->widget) {
        *rect = {};
        return TRUE;
    }
    QSize s = h->widget->size();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(h->widget.data())) {
        s = area->contentsRect().size();
        if (area->verticalScrollBar()->isVisible()) s.rwidth() -= area->verticalScrollBar()->width();
        if (area->horizontalScrollBar()->isVisible()) s.rheight() -= area->horizontalScrollBar()->height();
    }
    *rect = {0, 0, s.width(), s.height()};
    return TRUE;
}
BOOL ScreenToClient(HWND window, LPPOINT point) {
    HWND h = qngui::Live(window);
    if (!h || !point || !h->widget) return FALSE;
    QPoint p = h->widget->mapFromGlobal(QPoint(point->x, point->y)) - qngui::ClientOrigin(h);
    *point = {p.x(), p.y()};
    return TRUE;
}
BOOL ClientToScreen(HWND window, LPPOINT point) {
    HWND h = qngui::Live(window);
    if (!h || !point || !h->widget) return FALSE;
    QPoint p = h->widget->mapToGlobal(QPoint(point->x, point->y) + qngui::ClientOrigin(h));
    *point = {p.x(), p.y()};
    return TRUE;
}
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    for (UINT i = 0; i < count; ++i) {
        if (from) ClientToScreen(from, &points[i]);
        if (to) ScreenToClient(to, &points[i]);
    }
    return 0;
}
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return FALSE;
    QWidget* w = h->widget;
    if (!(flags & SWP_NOSIZE)) w->resize(std::max(width, 0), std::max(height, 0));
    if (!(flags & SWP_NOMOVE)) {
        if (w->isWindow())
            w->move(x, y);
        else
            w->move(QPoint(x, y) + qngui::ClientOrigin(h->parent));
    }
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST && w->isWindow()) {
            w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            h->exStyle |= WS_EX_TOPMOST;
        } else if (insertAfter == HWND_NOTOPMOST && w->isWindow()) {
            w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
            h->exStyle &= ~WS_EX_TOPMOST;
        }
        RaiseWindow(w);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
    return TRUE;
}
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return FALSE;
    if (rect)
        h->widget->update(QRect(QPoint(rect->left, rect->top) + qngui::ClientOrigin(h),
                                QSize(rect->right - rect->left, rect->bottom - rect->top)));
    else
        h->widget->update();
    return TRUE;
}
BOOL UpdateWindow(HWND window) {
    HWND h = qngui::Live(window);
    if (h && h->widget && h->widget->isVisible()) h->widget->repaint();
    return h != nullptr;
}
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
    InvalidateRect(window, rect, TRUE);
    if (flags & RDW_UPDATENOW) UpdateWindow(window);
    return TRUE;
}
BOOL EndDialog(HWND dialog, INT_PTR result) {
    HWND h = qngui::Live(dialog);
    if (!h) return FALSE;
    h->ended = true;
    h->result = result;
    if (h->widget) h->widget->hide();
    WakeDispatcher();
    return TRUE;
}

// ---- input state, cursor, timers
// ---------------------------------------------------------------------------
SHORT GetKeyState(int vk) {
    Qt::KeyboardModifiers m = ts.modifiers;
    bool down = (vk == VK_CONTROL && (m & Qt::ControlModifier)) ||
                (vk == VK_SHIFT && (m & Qt::ShiftModifier)) || (vk == VK_MENU && (m & Qt::AltModifier));
    return down ? SHORT(0x8000) : 0;
}
BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    *point = g_cursor;
    return TRUE;
}
BOOL SetCursorPos(int x, int y) {
    g_cursor = {x, y};
    if (QCoreApplication::instance()) QCursor::setPos(x, y);
    return TRUE;
}
DWORD GetMessagePos() {
    return ts.lastMessagePos;
}
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    static std::map<ULONG_PTR, std::unique_ptr<HICON__>> cursors;
    if (!IS_INTRESOURCE(name)) return nullptr;
    ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
    Qt::CursorShape shape;
    switch (id) {
    case 32512:
        shape = Qt::ArrowCursor;
        break;
    case 32513:
        shape = Qt::IBeamCursor;
        break;
    case 32514:
        shape = Qt::WaitCursor;
        break;
    case 32649:
        shape = Qt::PointingHandCursor;
        break;
    default:
        return nullptr;
    }
    auto& c = cursors[id];
    if (!c) {
        c = std::make_unique<HICON__>();
        c->cursorShape = int(shape);
        c->size = QSize(32, 32);
    }
    return c.get();
}
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = g_currentCursor;
    g_currentCursor = cursor;
    return old;
}
HCURSOR QnCurrentCursor() {
    return g_currentCursor;
}
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC) {
    HWND h = qngui::Live(window);
    if (!h) return 0;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(int(std::max<UINT>(elapse, 1)));
    QObject::connect(timer.get(), &QTimer::timeout, [h, id] {
        if (!qngui::Live(h)) return;
        for (const auto& q : ts.queue)
            if (q.msg.hwnd == h && q.msg.message == WM_TIMER && q.msg.wParam == id) return;
        PostMessageA(h, WM_TIMER, id, 0);
    });
    timer->start();
    h->timers[id] = std::move(timer);
    return id;
}
BOOL KillTimer(HWND window, UINT_PTR id) {
    HWND h = qngui::Live(window);
    if (!h) return FALSE;
    return h->timers.erase(id) ? TRUE : FALSE;
}
BOOL MessageBeep(UINT) {
    ++g_beeps;
    if (QCoreApplication::instance()) QApplication::beep();
    return TRUE;
}
int QnBeepCount() {
    return g_beeps;
}

int GetSystemMetrics(int index) {
    QScreen* screen = QCoreApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    switch (index) {
    case SM_CXSCREEN:
        return screen ? screen->geometry().width() : 1024;
    case SM_CYSCREEN:
        return screen ? screen->geometry().height() : 768;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}
DWORD GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    case COLOR_HOTLIGHT:
        return RGB(0, 102, 204);
    default:
        return RGB(240, 240, 240);
    }
}

BOOL SetRect(LPRECT rect, int l, int t, int r, int b) {
    if (!rect) return FALSE;
    *rect = {l, t, r, b};
    return TRUE;
}
BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
    return TRUE;
}

// ---- the system menu
// ---------------------------------------------------------------------------------------
HMENU GetSystemMenu(HWND window, BOOL revert) {
    HWND h = qngui::Live(window);
    if (!h) return nullptr;
    if (revert) {
        h->systemMenu.reset();
        return nullptr;
    }
    if (!h->systemMenu) {
        // The system's own items, in the user's display language as Windows gives them.
        const bool polish = PRIMARYLANGID(GetThreadUILanguage()) == LANG_POLISH;
        h->systemMenu = std::make_unique<HMENU__>();
        h->systemMenu->items.push_back({MF_STRING, SC_MOVE, polish ? QnUtf8ToAnsi("&Przenieś") : "&Move"});
        h->systemMenu->items.push_back({MF_SEPARATOR, 0, {}});
        h->systemMenu->items.push_back(
            {MF_STRING, SC_CLOSE, polish ? QnUtf8ToAnsi("&Zamknij\tAlt+F4") : "&Close\tAlt+F4"});
    }
    return h->systemMenu.get();
}
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    if (!menu) return FALSE;
    menu->items.push_back({flags, id, text && !(flags & MF_SEPARATOR) ? text : ""});
    return TRUE;
}
int GetMenuItemCount(HMENU menu) {
    return menu ? int(menu->items.size()) : -1;
}
UINT GetMenuItemID(HMENU menu, int position) {
    if (!menu || position < 0 || size_t(position) >= menu->items.size()) return UINT(-1);
    return menu->items[size_t(position)].flags & MF_SEPARATOR ? 0 : UINT(menu->items[size_t(position)].id);
}
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
    if (!menu) return 0;
    const HMENU__::Item* found = nullptr;
    if (flags & MF_BYPOSITION) {
        if (item < menu->items.size()) found = &menu->items[item];
    } else {
        for (const auto& i : menu->items)
            if (i.id == item && !(i.flags & MF_SEPARATOR)) found = &i;
    }
    if (!found) return 0;
    if (!buffer || size <= 0) return int(found->text.size());
    int n = std::min(int(found->text.size()), size - 1);
    std::memcpy(buffer, found->text.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

// ---- the application
// -----------------------------------------------------------------------------------------
bool QnHasGuiApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

BOOL QnEnsureGuiApplication() {
    if (QCoreApplication::instance()) return QnHasGuiApplication();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return FALSE;
    static int argc = 1;
    static char name[] = "qnfernwick";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return TRUE;
}

// ---- the host's own windows
// --------------------------------------------------------------------------------------------

HWND QnHostWindow(QWidget* widget) {
    if (!widget) return nullptr;
    QWidget* window = widget->window();
    if (HWND h = qngui::Live(qngui::FromWidget(window))) return h;
    static HostGuard* guard = [] {
        auto* g = new HostGuard;
        QCoreApplication::instance()->installEventFilter(g);
        return g;
    }();
    // No router: the host's widgets keep their own input; the guard only refuses it while the
    // window is disabled.
    HWND h = NewWindow("QnHostWindow", QnWindowKind::Host, nullptr);
    h->widget = window;
    ByWidget().insert(window, h);
    h->style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | (window->isVisible() ? WS_VISIBLE : 0);
    h->classProc = DefWindowProcA;
    h->proc = DefWindowProcA;
    h->activated = ++g_activations;
    QObject::connect(window, &QObject::destroyed, guard, [h, window] {
        if (!LiveSet().count(h)) return;
        h->destroyed = true;
        LiveSet().erase(h);
        ByWidget().remove(window);
    });
    return h;
}
