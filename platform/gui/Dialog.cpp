// The dialog manager: dialogs made from templates, their dialog procedure, and the default
// handling of a dialog's messages.
#include <cstdio>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinBase.h"

namespace {

// The first control that takes the focus from the keyboard, in the template's order.
HWND FirstTabStop(HWND dialog) {
    for (HWND c : dialog->children)
        if (qngui::Live(c) && (c->style & WS_TABSTOP) && c->widget && !(c->style & WS_DISABLED) &&
            (c->style & WS_VISIBLE))
            return c;
    return nullptr;
}

} // namespace

HWND CreateDialogParamA(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    HRSRC r = FindResourceA(module, name, RT_DIALOG);
    if (!r) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    QnDialogTemplate tpl;
    std::string error;
    if (!QnParseDialogTemplate(LockResource(LoadResource(module, r)), SizeofResource(module, r), tpl,
                               error)) {
        std::fprintf(stderr, "dialog template %s: %s\n",
                     IS_INTRESOURCE(name) ? std::to_string(LOWORD(reinterpret_cast<ULONG_PTR>(name))).c_str()
                                          : name,
                     error.c_str());
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const UINT id = IS_INTRESOURCE(name) ? LOWORD(reinterpret_cast<ULONG_PTR>(name)) : 0;
    HWND h = qngui::CreateDialogWindow(tpl, module, qngui::Live(owner), id);
    if (!h) return nullptr;
    h->dlgProc = proc;
    HWND first = FirstTabStop(h);
    LRESULT focus = SendMessageA(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!qngui::Live(h)) return nullptr;
    // A TRUE answer asks for the default focus: the first tab stop, found again since the
    // procedure may have changed the controls.
    if (focus && (first = FirstTabStop(h)) != nullptr) SetFocus(first);
    if (tpl.style & WS_VISIBLE) ShowWindow(h, SW_SHOWNORMAL);
    return h;
}

LRESULT DefDlgProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = qngui::Live(window);
    if (!h) return 0;
    if (DLGPROC proc = h->dlgProc) {
        h->msgResult = 0;
        INT_PTR handled = proc(h, message, wParam, lParam);
        if (!qngui::Live(h)) return 0;
        if (message == WM_INITDIALOG) return handled;
        if (handled) return h->msgResult;
    }
    switch (message) {
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(h, IDCANCEL);
        if (cancel && cancel->widget && !cancel->widget->isEnabled()) {
            MessageBeep(0);
            return 0;
        }
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_GETDLGCODE:
        return 0;
    case WM_INITDIALOG:
        return TRUE;
    default:
        return DefWindowProcA(h, message, wParam, lParam);
    }
}
