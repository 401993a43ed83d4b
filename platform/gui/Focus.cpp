// The keyboard focus and the active window.
#include <QApplication>
#include <QGuiApplication>

#include "platform/gui/GuiInternal.h"

namespace {
unsigned long long g_activations = 0;
} // namespace

namespace qngui {

unsigned long long NextActivation() {
    return ++g_activations;
}

// Brings a window up; the offscreen platform has no stacking to change.
void RaiseWindow(QWidget* w) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
}

// The window that a click on a disabled `top` brings forward, as Windows activates the last active

} // namespace qngui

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
        if (HWND popup = qngui::EnabledPopupOf(active)) return popup;
    return active;
}
BOOL SetForegroundWindow(HWND window) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return FALSE;
    qngui::RaiseWindow(h->widget->window());
    h->widget->window()->activateWindow();
    QApplication::setActiveWindow(h->widget->window());
    return TRUE;
}

