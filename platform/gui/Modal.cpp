// What modal dialogs stand on: a disabled top-level window takes no input and hands its
// activation to the enabled window over it, and a dialog's end wakes the loop that runs it.
#include <QApplication>
#include <QEvent>

#include "platform/gui/GuiInternal.h"

namespace qngui {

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


} // namespace qngui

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
BOOL EndDialog(HWND dialog, INT_PTR result) {
    HWND h = qngui::Live(dialog);
    if (!h) return FALSE;
    h->ended = true;
    h->result = result;
    if (h->widget) h->widget->hide();
    qngui::WakeDispatcher();
    return TRUE;
}

