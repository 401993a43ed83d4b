// The static class's own messages: the bitmap or icon it shows.
#include "platform/gui/GuiInternal.h"

namespace qngui {

bool StaticMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    switch (message) {
    case STM_GETIMAGE:
        *result = w == IMAGE_ICON ? reinterpret_cast<LRESULT>(h->icon) : reinterpret_cast<LRESULT>(h->bitmap);
        return true;
    case STM_GETICON:
        *result = reinterpret_cast<LRESULT>(h->icon);
        return true;
    case STM_SETICON:
    case STM_SETIMAGE: {
        const bool icon = message == STM_SETICON || w == IMAGE_ICON;
        if (!icon && w != IMAGE_BITMAP) {
            *result = 0;
            return true;
        }
        // The picture the template gave is the caller's to free from now on, as the one returned.
        h->ownsPicture = false;
        if (icon) {
            *result = reinterpret_cast<LRESULT>(h->icon);
            h->icon = reinterpret_cast<HICON>(message == STM_SETICON ? w : WPARAM(l));
        } else {
            *result = reinterpret_cast<LRESULT>(h->bitmap);
            h->bitmap = reinterpret_cast<HBITMAP>(l);
        }
        ApplyPicture(h);
        return true;
    }
    default:
        return false;
    }
}

} // namespace qngui
