// The system menu of a window: its items (the system's own in the user's language, and those a
// program appends) and its popup, whose choice comes back as WM_SYSCOMMAND.
#include <QMenu>
#include <cstring>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinNls.h"

namespace qngui {

void ShowSystemMenu(HWND h) {
    HMENU menu = GetSystemMenu(h, FALSE);
    if (!menu || !h->widget) return;
    QMenu popup;
    for (const auto& item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QAction* a = popup.addAction(qngui::ToQt(item.text));
        a->setData(QVariant::fromValue<qulonglong>(item.id));
        a->setEnabled(!(item.flags & MF_GRAYED));
    }
    QAction* chosen = popup.exec(h->widget->mapToGlobal(QPoint(0, 0)));
    if (chosen && qngui::Live(h)) PostMessageA(h, WM_SYSCOMMAND, WPARAM(chosen->data().toULongLong()), 0);
}

} // namespace qngui

HMENU GetSystemMenu(HWND window, BOOL revert) {
    HWND h = qngui::Live(window);
    if (!h) return nullptr;
    if (revert) {
        h->systemMenu.reset();
        return nullptr;
    }
    if (!h->systemMenu) {
        // The system's own items, in the user's display language as Windows gives them.
        const bool polish = PRIMARYLANGID(GetThreadUILanguage()) == LANG_POLISH;
        h->systemMenu = std::make_unique<HMENU__>();
        h->systemMenu->items.push_back({MF_STRING, SC_MOVE, polish ? QnUtf8ToAnsi("&Przenieś") : "&Move"});
        h->systemMenu->items.push_back({MF_SEPARATOR, 0, {}});
        h->systemMenu->items.push_back(
            {MF_STRING, SC_CLOSE, polish ? QnUtf8ToAnsi("&Zamknij\tAlt+F4") : "&Close\tAlt+F4"});
    }
    return h->systemMenu.get();
}
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    if (!menu) return FALSE;
    menu->items.push_back({flags, id, text && !(flags & MF_SEPARATOR) ? text : ""});
    return TRUE;
}
int GetMenuItemCount(HMENU menu) {
    return menu ? int(menu->items.size()) : -1;
}
UINT GetMenuItemID(HMENU menu, int position) {
    if (!menu || position < 0 || size_t(position) >= menu->items.size()) return UINT(-1);
    return menu->items[size_t(position)].flags & MF_SEPARATOR ? 0 : UINT(menu->items[size_t(position)].id);
}
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
    if (!menu) return 0;
    const HMENU__::Item* found = nullptr;
    if (flags & MF_BYPOSITION) {
        if (item < menu->items.size()) found = &menu->items[item];
    } else {
        for (const auto& i : menu->items)
            if (i.id == item && !(i.flags & MF_SEPARATOR)) found = &i;
    }
    if (!found) return 0;
    if (!buffer || size <= 0) return int(found->text.size());
    int n = std::min(int(found->text.size()), size - 1);
    std::memcpy(buffer, found->text.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

