// The tooltip class's own messages: one tool, a window, whose tip Qt shows when the pointer rests
// on it.
#include <cstring>

#include "platform/gui/GuiInternal.h"

namespace qngui {

bool ToolTipMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    auto* info = reinterpret_cast<TOOLINFOA*>(l);
    *result = 0;
    auto showOn = [h](HWND target) {
        if (Live(target) && target->widget) target->widget->setToolTip(h->tipActive ? h->rawText : QString());
    };
    switch (message) {
    case TTM_ADDTOOLA:
    case TTM_UPDATETIPTEXTA: {
        HWND target = info && (info->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(info->uId) : nullptr;
        if (message == TTM_ADDTOOLA) {
            if (!Live(target)) return true;
            h->tool = target;
        } else if (target && target != h->tool) {
            return true;
        }
        h->rawText = ToQt(info && info->lpszText ? info->lpszText : "");
        showOn(h->tool);
        *result = TRUE;
        return true;
    }
    case TTM_ACTIVATE:
        h->tipActive = w != 0;
        showOn(h->tool);
        return true;
    case TTM_GETTEXTA:
        if (info && info->lpszText) {
            const std::string text = FromQt(h->rawText);
            const size_t room = w ? size_t(w) : 80;
            const size_t n = std::min(text.size(), room - 1);
            std::memcpy(info->lpszText, text.data(), n);
            info->lpszText[n] = 0;
        }
        return true;
    case TTM_RELAYEVENT:
        return true;
    default:
        return false;
    }
}

} // namespace qngui
