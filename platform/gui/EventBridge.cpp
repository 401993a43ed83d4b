// The bridge from Qt's events to messages: a filter on every window's widgets turns Qt's input
// into queued messages (delivered back to the widget when the window procedure lets the default
// handling have it) and focus, painting, closing, showing, moving and sizing into the messages
// that tell a window of them.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <optional>

#include "platform/gui/GuiInternal.h"

namespace {

// Translates Qt events on window widgets into Windows messages. One shared filter, Router, finds
// the window behind a widget, posts mouse and key input to the queue along with the event and its
// widget, and sends focus, paint, show and geometry changes at once. Returning true keeps the
// event from the widget; returning false lets Qt carry on. InstallRouter attaches the filter, and
// KeyChar and Printable read the character a key event carries.
int VirtualKey(int key) {
    // Letters and digits are consecutive in both numberings, so an offset is enough: Key_C is two
    // past Key_A and gives 'C'. The function keys work the same way, F5 being VK_F1 + 4.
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
        // The router still posts a key without a mapping, with 0 as its virtual key.
        return 0;
    }
}

// The window that gets a mouse message for `h`'s part of the screen. A static without the notify
// style and a group box answer Windows' hit test as transparent: the mouse goes to the window
// beneath them, their parent.
HWND MouseWindow(HWND h) {
    // Climbs as long as the window is transparent, so a plain label inside a group box ends at the
    // group box's parent. It stops at a top-level window or where the parent has no live widget;
    // an unchanged result tells the caller that no redirection is needed.
    while (h->parent && h->widget && !h->widget->isWindow() &&
           ((h->kind == QnWindowKind::Static && !(h->style & SS_NOTIFY)) || h->kind == QnWindowKind::GroupBox)) {
        HWND parent = qngui::Live(h->parent);
        if (!parent || !parent->widget) break;
        h = parent;
    }
    return h;
}

class Router : public QObject {
public:
    // The early tests come in order: events that bypass the filter, objects that are not widgets,
    // and popups stay with Qt, while propagated mouse events and blocked input are swallowed by
    // returning true.
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (qngui::Bypassing(ev)) return false;
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w) return false;
        if (qngui::PropagatedMouse(ev, w)) return true;
        if (w->window() && w->window()->windowType() == Qt::Popup) return false;
        HWND h = qngui::WindowOf(w);
        // A widget can still send events after its window is marked destroyed; those no longer
        // become messages.
        if (!h || h->destroyed) return false;
        if (qngui::InputBlocked(w, ev)) return true;
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(ev);
            QPoint global = m->globalPosition().toPoint();
            qngui::SetCursorPoint({global.x(), global.y()});
            // The window beneath a transparent one hears of the mouse, and its widget has the
            // event when the default handling lets it.
            QWidget* target = w;
            // Declared outside the if because m points into it until PostInput has been called.
            // The event is rebuilt since its local position must be relative to the parent's
            // widget, not to the transparent one.
            std::optional<QMouseEvent> beneath;
            if (HWND to = MouseWindow(h); to != h) {
                h = to;
                target = h->widget;
                beneath.emplace(m->type(), target->mapFromGlobal(m->globalPosition()), m->scenePosition(),
                                m->globalPosition(), m->button(), m->buttons(), m->modifiers(), m->pointingDevice());
                beneath->setTimestamp(m->timestamp());
                m = &*beneath;
            }
            // Messages carry client coordinates: a point at (50, 40) in the widget with a client
            // origin of (0, 20) is reported as (50, 20).
            QPoint local = h->widget->mapFromGlobal(global) - qngui::ClientOrigin(h);
            qngui::SetModifiers(m->modifiers());
            if (ev->type() == QEvent::MouseButtonPress || ev->type() == QEvent::MouseButtonDblClick)
                qngui::NoteInput(false);
            // Qt's buttons() is the state after the event, so on a left release MK_LBUTTON is
            // already absent.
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
                // Sent at once, before the move is queued, so that the window can choose its
                // cursor first. The shape is applied only on a nonzero answer, and to the widget
                // under the mouse, even when the message went to its parent.
                LRESULT handled =
                    SendMessageA(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(1, WM_MOUSEMOVE));
                HCURSOR cursor = QnCurrentCursor();
                if (handled && cursor && cursor->cursorShape >= 0)
                    w->setCursor(QCursor(Qt::CursorShape(cursor->cursorShape)));
            }
            // Each coordinate is cut to 16 bits: -5 travels as 0xFFFB, so a receiver must read it
            // back as a signed short. Returning true holds the event back from the widget, and the
            // posted input carries what is needed to deliver it later.
            qngui::PostInput(h, msg, keys, MAKELPARAM(WORD(local.x()), WORD(local.y())), m, target);
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(ev);
            qngui::SetModifiers(k->modifiers());
            int vk = VirtualKey(k->key());
            bool alt = k->modifiers() & Qt::AltModifier;
            if (ev->type() == QEvent::KeyPress) qngui::NoteInput(true);
            // Alt selects the system variants: Alt+S arrives as WM_SYSKEYDOWN with 'S', the path
            // on which IsDialogMessageA looks for mnemonics.
            UINT msg = ev->type() == QEvent::KeyPress ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                                      : (alt ? WM_SYSKEYUP : WM_KEYUP);
            qngui::PostInput(h, msg, WPARAM(vk), 1, ev, w);
            return true;
        }
        case QEvent::ShortcutOverride:
            return false;
        case QEvent::WindowActivate:
            // Qt sends WindowActivate to child widgets as well; without this test each of them
            // would count as a new activation.
            if (h->widget == w && w->isWindow()) {
                h->activated = qngui::NextActivation();
                // A disabled window takes no activation (a window manager gives it one for a click
                // on its frame, and raises it): its enabled popup comes forward over it, queued
                // to the popup so that it follows the window manager's own raising.
                if (h->style & WS_DISABLED)
                    if (HWND popup = qngui::EnabledPopupOf(h)) {
                        QWidget* target = popup->widget;
                        // The popup's widget is the context object, so Qt drops the queued call if
                        // the widget is deleted first and the captured pointer is not used.
                        QMetaObject::invokeMethod(
                            target,
                            [target] {
                                qngui::RaiseWindow(target);
                                target->activateWindow();
                                QApplication::setActiveWindow(target);
                            },
                            Qt::QueuedConnection);
                    }
            }
            return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // The filter also sits on inner widgets such as a scroll area's viewport. Only the
            // window's own widget reports, or one change would produce several messages.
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
            // Dialogs and list views get no WM_PAINT from here; Qt paints them directly.
            if (h->widget != w || h->kind == QnWindowKind::Dialog || h->kind == QnWindowKind::ListView)
                return false;
            h->painting = true;
            // Cleared before WM_PAINT, so it is true afterwards only if the handling of that
            // message asked for the widget's own painting. Otherwise the filter returns true and
            // Qt does not paint over what the window procedure drew.
            h->paintingDefault = false;
            SendMessageA(h, WM_PAINT, 0, 0);
            if (!qngui::Live(h)) return true; // it went while it painted
            h->painting = false;
            return !h->paintingDefault;
        }
        case QEvent::Close:
            if (h->widget != w || !w->isWindow()) return false;
            // Qt must not close the widget by itself: the request becomes a posted SC_CLOSE and
            // the window's message handling decides. A dialog may refuse, as DefDlgProcA does when
            // Cancel is disabled.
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
            // A child's position is given in its parent's client coordinates, a top-level window's
            // in screen coordinates. With a left edge at 110 and the parent's client area starting
            // at 100, x becomes 10; width and height stay as they are.
            if (!w->isWindow()) {
                POINT p{r.left, r.top};
                ScreenToClient(GetParent(h), &p);
                r = {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
            }
            pos.x = r.left, pos.y = r.top, pos.cx = r.right - r.left, pos.cy = r.bottom - r.top;
            // All four values are filled in either way; the flag tells the receiver which half did
            // not change.
            pos.flags = ev->type() == QEvent::Move ? SWP_NOSIZE : SWP_NOMOVE;
            SendMessageA(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
            return false;
        }
        default:
            return false;
        }
    }
};
// Created on first use and never deleted, so it stays valid for widgets that are destroyed late,
// at exit.
Router* TheRouter() {
    static Router* r = new Router;
    return r;
}
} // namespace

namespace qngui {

// The character a key event carries, as WM_CHAR gives it (0 when none).
int KeyChar(const QKeyEvent* k) {
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Shift+Tab types a tab too
        return 9;
    case Qt::Key_Backspace:
        return 8;
    default:
        break;
    }
    QString t = k->text();
    if (t.isEmpty() || t[0].unicode() < 0x20 || t[0].unicode() == 0x7F) return 0;
    std::string ansi = FromQt(t.left(1));
    // The cast to BYTE keeps the result positive where char is signed: a byte of 0xE9 gives 233,
    // not -23. A character whose conversion comes out empty gives 0.
    return ansi.empty() ? 0 : static_cast<BYTE>(ansi[0]);
}

// Stricter than a nonzero KeyChar: Enter, Escape, Tab and Backspace have a character there but are
// not printable here.
bool Printable(const QKeyEvent* k) {
    QString t = k->text();
    return !t.isEmpty() && t[0].unicode() >= 0x20 && t[0].unicode() != 0x7F;
}

void InstallRouter(QWidget* widget) {
    widget->installEventFilter(TheRouter());
    // A scroll area receives its mouse and paint events on its viewport, a separate widget, so a
    // filter on the area alone would miss them.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        area->viewport()->installEventFilter(TheRouter());
}

void RemoveRouter(QWidget* widget) {
    widget->removeEventFilter(TheRouter());
}

} // namespace qngui
