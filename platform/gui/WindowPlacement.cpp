// Where windows are and whether they show: their rectangles and client areas, the mapping of
// points, moving, sizing, showing and hiding, painting on request, and the screen's measures.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScreen>
#include <QScrollBar>

#include "platform/gui/GuiInternal.h"

namespace qngui {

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

} // namespace qngui

BOOL IsWindowVisible(HWND window) {
    HWND h = qngui::Live(window);
    return h && h->widget && h->widget->isVisible();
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
        if (h->widget->isWindow()) h->activated = qngui::NextActivation();
        if (h->widget->isWindow() && command != SW_SHOWNA) {
            qngui::RaiseWindow(h->widget);
            h->widget->activateWindow();
            QApplication::setActiveWindow(h->widget);
        }
        // Qt forgets a window's keyboard cues as it shows it: they are the window's own state.
        if (h->widget->isWindow())
            h->widget->setAttribute(Qt::WA_KeyboardFocusChange, !(h->uiState & UISF_HIDEFOCUS));
    }
    return was;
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
        qngui::RaiseWindow(w);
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

