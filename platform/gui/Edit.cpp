// The edit class: a line edit, its changes as EN_CHANGE, the focus as EN_SETFOCUS and EN_KILLFOCUS, and its
// own messages (the selection, replacing it, the length limit).
#include <QLineEdit>

#include "platform/gui/GuiInternal.h"

namespace qngui {

QWidget* MakeEdit(const QString& text, DWORD style, DWORD exStyle, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    if (style & ES_RIGHT) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (style & ES_CENTER) e->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
    if (style & ES_READONLY) e->setReadOnly(true);
    e->setFrame(style & WS_BORDER || exStyle & WS_EX_CLIENTEDGE);
    e->setCursorPosition(0);
    return e;
}

void ConnectEdit(HWND h) {
    QObject::connect(static_cast<QLineEdit*>(h->widget.data()), &QLineEdit::textChanged, [h] {
        if (Live(h)) Command(h, EN_CHANGE);
    });
}

bool EditMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    auto* e = qobject_cast<QLineEdit*>(h->widget.data());
    *result = 0;
    switch (message) {
    case EM_SETSEL: {
        if (!e) return true;
        const int start = int(w), end = int(l);
        if (start == -1)
            e->deselect();
        else if (end == -1 || (start == 0 && end >= e->text().size()))
            e->setSelection(start, int(e->text().size()) - start);
        else
            e->setSelection(start, end - start);
        return true;
    }
    case EM_GETSEL: {
        int start = 0, end = 0;
        if (e) {
            start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
            end = e->hasSelectedText() ? e->selectionEnd() : start;
        }
        if (w) *reinterpret_cast<DWORD*>(w) = DWORD(start);
        if (l) *reinterpret_cast<DWORD*>(l) = DWORD(end);
        *result = MAKELONG(WORD(start), WORD(end));
        return true;
    }
    case EM_REPLACESEL:
        if (e && l) e->insert(ToQt(reinterpret_cast<LPCSTR>(l)));
        return true;
    case EM_LIMITTEXT:
        if (e) e->setMaxLength(w > 0 ? int(w) : 30000);
        return true;
    case WM_GETDLGCODE:
        *result = DLGC_WANTCHARS | DLGC_WANTARROWS;
        return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The edit tells its parent that it has or lost the focus (a dialog moves its default
        // button for the while, for example).
        Command(h, message == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
        return true;
    default:
        return false;
    }
}

} // namespace qngui
