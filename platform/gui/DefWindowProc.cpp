// The default window procedure: text, font, painting, input back to its widget, the system
// commands, closing, context menus, cursors and icons.
#include <QIcon>
#include <cstring>

#include "platform/gui/GuiInternal.h"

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
            qngui::ShowSystemMenu(h);
            return 0;
        }
        qngui::DeliverCurrentInput(h, message);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(h, WM_CLOSE, 0, 0);
        else if ((wParam & 0xFFF0) == SC_KEYMENU)
            qngui::ShowSystemMenu(h);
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
        if (lParam == LPARAM(-1) && h->kind == QnWindowKind::Dialog) qngui::ShowSystemMenu(h);
        return 0;
    case WM_SETCURSOR:
        if (h->parent && !(h->widget && h->widget->isWindow()))
            return SendMessageA(h->parent, WM_SETCURSOR, wParam, lParam);
        return FALSE;
    case WM_CHANGEUISTATE: {
        // A control asks its window; the top-level window changes when the cues would change.
        if (h->parent && !(h->widget && h->widget->isWindow()))
            return SendMessageA(h->parent, WM_CHANGEUISTATE, wParam, lParam);
        WORD action = LOWORD(wParam), flags = HIWORD(wParam) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
        WORD state = h->uiState;
        if (action == UIS_SET)
            state |= flags;
        else if (action == UIS_CLEAR)
            state &= WORD(~flags);
        else if (action != UIS_INITIALIZE)
            return 0;
        if (action != UIS_INITIALIZE && state == h->uiState) return 0;
        SendMessageA(h, WM_UPDATEUISTATE, wParam, lParam);
        return 0;
    }
    case WM_UPDATEUISTATE: {
        WORD action = LOWORD(wParam), flags = HIWORD(wParam) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
        if (action == UIS_SET)
            h->uiState |= flags;
        else if (action == UIS_CLEAR)
            h->uiState &= WORD(~flags);
        if (h->widget) {
            // Qt's styles draw the focus rectangle in a window marked as changed by the keyboard.
            if (h->widget->isWindow())
                h->widget->setAttribute(Qt::WA_KeyboardFocusChange, !(h->uiState & UISF_HIDEFOCUS));
            h->widget->update();
        }
        std::vector<HWND> children = h->children;
        for (HWND c : children)
            if (HWND child = qngui::Live(c); child && child->widget && !child->widget->isWindow())
                SendMessageA(child, WM_UPDATEUISTATE, wParam, lParam);
        return 0;
    }
    case WM_QUERYUISTATE:
        return h->uiState;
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
