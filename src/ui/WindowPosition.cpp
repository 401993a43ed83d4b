#include "ui/WindowPosition.h"

#include "persist/Settings.h"

void QnRestoreWindowPosition(CWnd& window, const char* valueName) {
    int x = 0, y = 0;
    if (!CSettings::ReadWindowPos(valueName, x, y)) return;
    if (x > GetSystemMetrics(SM_CXSCREEN) - 20 || y > GetSystemMetrics(SM_CYSCREEN) - 20) return;
    window.SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void QnSaveWindowPosition(CWnd& window, const char* valueName) {
    if (!IsWindow(window.m_hWnd)) return;
    CRect r;
    window.GetWindowRect(&r);
    CSettings::WriteWindowPos(valueName, r.left, r.top);
}
