// The button class: push buttons, check boxes and group boxes, their widgets, their clicks as
// BN_CLICKED, and their own messages (check state and the picture beside the caption).
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "platform/gui/GuiInternal.h"

namespace {

// A check box that toggles wherever it is clicked, as the system's do.
class CheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace

namespace qngui {

// The dialog manager presses buttons for Alt+letter; Qt must not do it a second time.
void NoQtShortcut(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setShortcut(QKeySequence());
}

QWidget* MakeButton(const QString& text, DWORD style, QWidget* parent, QnWindowKind* kind) {
    DWORD type = style & BS_TYPEMASK;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
        *kind = QnWindowKind::CheckBox;
        return new CheckBox(text, parent);
    }
    if (type == BS_GROUPBOX) {
        *kind = QnWindowKind::GroupBox;
        return new QGroupBox(text, parent);
    }
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setDefault(type == BS_DEFPUSHBUTTON);
    *kind = QnWindowKind::Button;
    return b;
}

void ConnectButton(HWND h) {
    QObject::connect(static_cast<QAbstractButton*>(h->widget.data()), &QAbstractButton::clicked, [h] {
        if (Live(h)) Command(h, BN_CLICKED);
    });
}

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
