// The button class's own messages: check state and the picture beside the caption.
#include <QAbstractButton>

#include "platform/gui/GuiInternal.h"

namespace qngui {

bool ButtonMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    auto* b = qobject_cast<QAbstractButton*>(h->widget.data());
    switch (message) {
    case BM_GETCHECK:
        *result = b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return true;
    case BM_SETCHECK:
        if (b) b->setChecked(w != BST_UNCHECKED);
        *result = 0;
        return true;
    case BM_GETIMAGE:
        *result = w == IMAGE_ICON ? reinterpret_cast<LRESULT>(h->icon) : reinterpret_cast<LRESULT>(h->bitmap);
        return true;
    case BM_SETIMAGE: {
        if (w == IMAGE_ICON) {
            HICON icon = reinterpret_cast<HICON>(l);
            *result = reinterpret_cast<LRESULT>(h->icon);
            h->icon = icon;
            h->bitmap = nullptr;
            if (b) {
                b->setIcon(icon ? icon->icon : QIcon());
                if (icon) b->setIconSize(icon->size.isValid() ? icon->size : QSize(16, 16));
            }
        } else if (w == IMAGE_BITMAP) {
            HBITMAP bitmap = reinterpret_cast<HBITMAP>(l);
            *result = reinterpret_cast<LRESULT>(h->bitmap);
            h->bitmap = bitmap;
            h->icon = nullptr;
            QPixmap p = PixmapOf(bitmap, false, 0);
            if (b) {
                b->setIcon(p.isNull() ? QIcon() : QIcon(p));
                if (!p.isNull()) b->setIconSize(p.size());
            }
        } else {
            *result = 0;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace qngui
