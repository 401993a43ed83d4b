// A window's text and font: what each kind of window shows as its text, and the calls that read
// and change it.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/gui/GuiInternal.h"

namespace qngui {

QString WindowTextQt(HWND h) {
    if (!Live(h)) return {};
    if (!h->widget) return h->kind == QnWindowKind::ToolTip ? h->rawText : QString();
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

} // namespace qngui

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
