// Dialogs made from their templates: the dialog window and its controls, laid out in dialog
// units of the template's font, with the pictures the template names, and then told
// WM_INITDIALOG and shown.
#include <QFontMetrics>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace qngui {

HWND CreateDialogWindow(const QnDialogTemplate& tpl, HINSTANCE module, HWND owner, UINT templateId) {
    if (!QnEnsureGuiApplication()) return nullptr;
    DWORD style = tpl.style & ~WS_VISIBLE;
    HWND h = CreateTopLevel("#32770", QString::fromUtf16(tpl.title.data(), qsizetype(tpl.title.size())),
                            style, tpl.exStyle, owner);
    h->templateId = templateId;
    h->resources = module;
    QFont font = TemplateFont(tpl);
    h->templateFont = std::make_unique<HFONT__>();
    h->templateFont->font = font;
    QString face = font.family();
    std::string faceAnsi = FromQt(face).substr(0, LF_FACESIZE - 1);
    std::memcpy(h->templateFont->log.lfFaceName, faceAnsi.c_str(), faceAnsi.size() + 1);
    h->templateFont->log.lfHeight = -QFontMetrics(font).ascent();
    h->templateFont->log.lfWeight = tpl.weight;
    h->font = h->templateFont.get();
    h->widget->setFont(font);
    QSize base = BaseUnits(font);
    auto px = [&](int v) { return v * base.width() / 4; };
    auto py = [&](int v) { return v * base.height() / 8; };
    h->widget->setFixedSize(px(tpl.cx), py(tpl.cy));
    for (const auto& item : tpl.items) {
        std::string cls;
        switch (item.classAtom) {
        case 0x80:
            cls = "Button";
            break;
        case 0x81:
            cls = "Edit";
            break;
        case 0x82:
            cls = "Static";
            break;
        case 0x83:
            cls = "ListBox";
            break;
        case 0x84:
            cls = "ScrollBar";
            break;
        case 0x85:
            cls = "ComboBox";
            break;
        default:
            cls = QnWideToAnsi(item.className);
            break;
        }
        QString text = item.titleIsOrdinal
                           ? QString()
                           : QString::fromUtf16(item.title.data(), qsizetype(item.title.size()));
        QRect rect(px(item.x), py(item.y), px(item.cx), py(item.cy));
        HWND c = CreateControl(cls, text, item.style, item.exStyle, rect, h, int(SHORT(LOWORD(item.id))));
        if (!c) continue;
        c->font = h->font;
        if (item.titleIsOrdinal && c->kind == QnWindowKind::Static) {
            DWORD type = item.style & SS_TYPEMASK;
            if (type == SS_BITMAP)
                c->bitmap = BitmapFromResource(module, MAKEINTRESOURCEA(item.titleOrdinal));
            else if (type == SS_ICON)
                c->icon = IconFromResource(module, MAKEINTRESOURCEA(item.titleOrdinal), 32);
            c->ownsPicture = true;
            ApplyPicture(c);
            if (c->bitmap && !(item.style & SS_REALSIZEIMAGE) && !(item.style & SS_CENTERIMAGE))
                c->widget->resize(c->bitmap->image.size());
        }
        if (c->kind == QnWindowKind::Static && c->widget && !(item.style & WS_VISIBLE)) c->widget->hide();
    }
    return h;
}

} // namespace qngui

namespace {

// The first control that takes the focus from the keyboard, in the template's order.
HWND FirstTabStop(HWND dialog) {
    for (HWND c : dialog->children)
        if (qngui::Live(c) && (c->style & WS_TABSTOP) && c->widget && !(c->style & WS_DISABLED) &&
            (c->style & WS_VISIBLE))
            return c;
    return nullptr;
}

} // namespace

HWND CreateDialogParamA(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    HRSRC r = FindResourceA(module, name, RT_DIALOG);
    if (!r) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    QnDialogTemplate tpl;
    std::string error;
    if (!QnParseDialogTemplate(LockResource(LoadResource(module, r)), SizeofResource(module, r), tpl,
                               error)) {
        std::fprintf(stderr, "dialog template %s: %s\n",
                     IS_INTRESOURCE(name) ? std::to_string(LOWORD(reinterpret_cast<ULONG_PTR>(name))).c_str()
                                          : name,
                     error.c_str());
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const UINT id = IS_INTRESOURCE(name) ? LOWORD(reinterpret_cast<ULONG_PTR>(name)) : 0;
    HWND h = qngui::CreateDialogWindow(tpl, module, qngui::Live(owner), id);
    if (!h) return nullptr;
    h->dlgProc = proc;
    // Opened by a key (Enter on a button, a mnemonic): the keyboard is in use, and the dialog
    // shows where its focus is from the start; after a click it shows it from the first key.
    if (qngui::LastInputWasKeyboard())
        SendMessageA(h, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    HWND first = FirstTabStop(h);
    LRESULT focus = SendMessageA(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!qngui::Live(h)) return nullptr;
    // A TRUE answer asks for the default focus: the first tab stop, found again since the
    // procedure may have changed the controls.
    if (focus && (first = FirstTabStop(h)) != nullptr) SetFocus(first);
    if (tpl.style & WS_VISIBLE) ShowWindow(h, SW_SHOWNORMAL);
    return h;
}
