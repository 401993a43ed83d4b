// The progress bar class: its widget and its own messages (its range and position).
#include <QProgressBar>

#include "platform/gui/GuiInternal.h"

namespace qngui {

QWidget* MakeProgressBar(QWidget* parent) {
    auto* p = new QProgressBar(parent);
    p->setTextVisible(false);
    p->setRange(0, 100);
    p->setValue(0);
    return p;
}

bool ProgressMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    auto* p = qobject_cast<QProgressBar*>(h->widget.data());
    *result = 0;
    switch (message) {
    case PBM_SETRANGE32:
        if (p) {
            *result = MAKELONG(WORD(p->minimum()), WORD(p->maximum()));
            p->setRange(int(w), std::max(int(w), int(l)));
        }
        return true;
    case PBM_GETRANGE:
        if (p) {
            if (l) *reinterpret_cast<PBRANGE*>(l) = {p->minimum(), p->maximum()};
            *result = w ? p->minimum() : p->maximum();
        }
        return true;
    case PBM_SETPOS:
        if (p) {
            *result = p->value() < p->minimum() ? p->minimum() : p->value();
            p->setValue(std::clamp(int(w), p->minimum(), p->maximum()));
        }
        return true;
    case PBM_GETPOS:
        if (p) *result = p->value() < p->minimum() ? p->minimum() : p->value();
        return true;
    default:
        return false;
    }
}

} // namespace qngui
