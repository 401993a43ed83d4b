// The combo box class: its widget, a choice as CBN_SELCHANGE, and its own messages (its list of
// strings with their data, and the selection).
#include <QComboBox>
#include <cstring>

#include "platform/gui/GuiInternal.h"

namespace qngui {

QWidget* MakeComboBox(DWORD style, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setEditable((style & 3) == CBS_DROPDOWN || (style & 3) == CBS_SIMPLE);
    return c;
}

void ConnectComboBox(HWND h) {
    QObject::connect(static_cast<QComboBox*>(h->widget.data()), qOverload<int>(&QComboBox::activated), [h] {
        if (Live(h)) Command(h, CBN_SELCHANGE);
    });
}

bool ComboBoxMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    auto* c = qobject_cast<QComboBox*>(h->widget.data());
    const int index = int(w);
    const bool inRange = c && index >= 0 && index < c->count();
    *result = CB_ERR;
    switch (message) {
    case CB_ADDSTRING:
        if (c) {
            c->addItem(ToQt(l ? reinterpret_cast<LPCSTR>(l) : ""));
            *result = c->count() - 1;
        }
        return true;
    case CB_INSERTSTRING:
        if (c) {
            const int at = index < 0 || index > c->count() ? c->count() : index;
            c->insertItem(at, ToQt(l ? reinterpret_cast<LPCSTR>(l) : ""));
            *result = at;
        }
        return true;
    case CB_DELETESTRING:
        if (inRange) {
            c->removeItem(index);
            *result = c->count();
        }
        return true;
    case CB_RESETCONTENT:
        if (c) c->clear();
        *result = 0;
        return true;
    case CB_GETCOUNT:
        if (c) *result = c->count();
        return true;
    case CB_GETCURSEL:
        if (c) *result = c->currentIndex();
        return true;
    case CB_SETCURSEL:
        if (c) {
            c->setCurrentIndex(inRange ? index : -1);
            if (inRange) *result = index;
        }
        return true;
    case CB_GETLBTEXTLEN:
        if (inRange) *result = LRESULT(FromQt(c->itemText(index)).size());
        return true;
    case CB_GETLBTEXT:
        if (inRange && l) {
            const std::string text = FromQt(c->itemText(index));
            std::memcpy(reinterpret_cast<char*>(l), text.c_str(), text.size() + 1);
            *result = LRESULT(text.size());
        }
        return true;
    case CB_GETITEMDATA:
        if (inRange) *result = LRESULT(c->itemData(index).toULongLong());
        return true;
    case CB_SETITEMDATA:
        if (inRange) {
            c->setItemData(index, QVariant::fromValue<qulonglong>(qulonglong(l)));
            *result = 0;
        }
        return true;
    case WM_GETDLGCODE:
        *result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return true;
    default:
        return false;
    }
}

} // namespace qngui
