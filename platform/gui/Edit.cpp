// The edit class's own messages: the selection, replacing it, the length limit.
#include <QLineEdit>

#include "platform/gui/GuiInternal.h"

namespace qngui {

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
    default:
        return false;
    }
}

} // namespace qngui
