// The static class: labels (their "&" marks shown as Windows shows them), etched lines and
// pictures; the colour its parent chooses when it paints, STN_CLICKED for SS_NOTIFY, and its own
// messages (the bitmap or icon it shows).
#include <QFrame>
#include <QLabel>

#include "platform/gui/GuiInternal.h"

namespace qngui {

QString StripMnemonic(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// A static's text as shown: its mnemonic letter underlined, as buttons and check boxes show theirs
// ("&&" is an ampersand); SS_NOPREFIX shows every "&".
void SetLabelText(QLabel* label, const QString& text, bool noPrefix) {
    const QString plain = noPrefix ? text : StripMnemonic(text);
    if (noPrefix || plain.size() == text.size() - text.count(QStringLiteral("&&"))) {
        label->setTextFormat(Qt::PlainText);
        label->setText(plain);
        return;
    }
    QString html;
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        bool underline = false;
        if (c == '&') {
            if (i + 1 >= text.size()) break;
            c = text[++i];
            underline = c != '&';
        }
        const QString one = c == '\n' ? QStringLiteral("<br>") : QString(c).toHtmlEscaped();
        html += underline ? QStringLiteral("<u>") + one + QStringLiteral("</u>") : one;
    }
    label->setTextFormat(Qt::RichText);
    label->setText(html);
}

QWidget* MakeStatic(DWORD style, QWidget* parent) {
    DWORD type = style & SS_TYPEMASK;
    if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT || type == SS_ETCHEDFRAME) {
        auto* f = new QFrame(parent);
        f->setFrameShape(type == SS_ETCHEDHORZ   ? QFrame::HLine
                         : type == SS_ETCHEDVERT ? QFrame::VLine
                                                 : QFrame::Box);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    }
    auto* label = new QLabel(parent);
    Qt::Alignment a = Qt::AlignLeft;
    if (type == SS_CENTER || (style & SS_CENTERIMAGE && (type == SS_BITMAP || type == SS_ICON)))
        a = Qt::AlignHCenter;
    if (type == SS_RIGHT) a = Qt::AlignRight;
    a |= (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    label->setAlignment(a);
    label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
    label->setTextFormat(Qt::PlainText);
    return label;
}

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
    case WM_PAINT:
        if (h->parent) {
            // The parent (or the static itself, reflected) chooses the text colour.
            HDC__ dc;
            dc.widget = h->widget;
            dc.textColour = CLR_INVALID;
            SendMessageA(h->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(h));
            if (dc.textColour != CLR_INVALID && h->widget) {
                QPalette palette = h->widget->palette();
                palette.setColor(QPalette::WindowText, ToColour(dc.textColour));
                h->widget->setPalette(palette);
            }
        }
        *result = DefWindowProcA(h, message, w, l);
        return true;
    case WM_LBUTTONUP:
        if (!(h->style & SS_NOTIFY)) return false;
        DefWindowProcA(h, message, w, l);
        if (Live(h)) Command(h, STN_CLICKED);
        *result = 0;
        return true;
    default:
        return false;
    }
}

} // namespace qngui
