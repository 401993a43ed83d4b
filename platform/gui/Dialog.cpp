// The dialog manager: the default handling of a dialog's messages (its dialog procedure first)
// and its keyboard interface (Tab, Enter, Escape, mnemonics, the menu key).
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinBase.h"

namespace {
// Gives dialogs their default message handling and keyboard navigation. DefDlgProcA lets the
// dialog's own procedure answer first, then covers closing, the default button and initialisation,
// and leaves the rest to DefWindowProcA. IsDialogMessageA belongs in the message loop before
// dispatch: it turns keys into focus moves, clicks and WM_COMMAND, which come back to the dialog
// as messages. Both rely on DefaultButton, which reads the defId that SetDefaultButton stores.
HWND DefaultButton(HWND dialog);
void SetDefaultButton(HWND dialog, int id);
} // namespace

LRESULT DefDlgProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = qngui::Live(window);
    if (!h) return 0;
    if (DLGPROC proc = h->dlgProc) {
        // Cleared before the call so that a procedure that handles the message without setting a
        // result answers 0, not the result of an earlier message.
        h->msgResult = 0;
        INT_PTR handled = proc(h, message, wParam, lParam);
        // The procedure may destroy the dialog while it handles the message, so h is checked again
        // before msgResult is read.
        if (!qngui::Live(h)) return 0;
        // For WM_INITDIALOG the return value is itself the answer: CreateDialogParamA reads it to
        // decide whether to set the default focus. For other messages a nonzero return only means
        // "handled", and the answer is in msgResult.
        if (message == WM_INITDIALOG) return handled;
        if (handled) return h->msgResult;
    }
    switch (message) {
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(h, IDCANCEL);
        // A disabled Cancel button also blocks closing. Without a Cancel control the command is
        // still sent, with a null lParam; nothing is destroyed here, so the procedure has to act
        // on IDCANCEL.
        if (cancel && cancel->widget && !cancel->widget->isEnabled()) {
            MessageBeep(0);
            return 0;
        }
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_GETDLGCODE:
        return 0;
    case DM_GETDEFID: {
        HWND def = DefaultButton(h);
        return def ? MAKELONG(WORD(def->id), DC_HASDEFID) : 0;
    }
    case DM_SETDEFID:
        SetDefaultButton(h, int(wParam));
        return TRUE;
    // Reached only by a dialog without a procedure; TRUE asks for the default focus.
    case WM_INITDIALOG:
        return TRUE;
    default:
        return DefWindowProcA(h, message, wParam, lParam);
    }
}

namespace {
// The dialog counts as its own descendant, and a null or dead window gives false. The comparison
// comes before the isWindow test because the dialog is usually a top-level window itself; any
// other top-level window on the way up ends the walk.
bool IsDescendant(HWND dialog, HWND h) {
    for (HWND p = qngui::Live(h); p; p = qngui::Live(p->parent)) {
        if (p == dialog) return true;
        if (p->widget && p->widget->isWindow()) return false;
    }
    return false;
}

HWND DefaultButton(HWND dialog) {
    // An id set through DM_SETDEFID wins over the styles. Without one, the first live child styled
    // BS_DEFPUSHBUTTON is taken, then the control IDOK, so the result can be null.
    if (dialog->defId) return GetDlgItem(dialog, dialog->defId);
    for (HWND c : dialog->children)
        if (qngui::Live(c) && c->kind == QnWindowKind::Button && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return c;
    return GetDlgItem(dialog, IDOK);
}

// The button `id` becomes the default: it alone has the default push button's style and is drawn
// with the default's frame.
void SetDefaultButton(HWND dialog, int id) {
    dialog->defId = id;
    for (HWND c : dialog->children) {
        if (!qngui::Live(c) || c->kind != QnWindowKind::Button) continue;
        DWORD type = c->style & BS_TYPEMASK;
        // The type bits hold one value, not flags: writing a push button type over a radio
        // button's or check box's would turn it into another kind of button.
        if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) continue;
        bool isDefault = c->id == id;
        c->style = (c->style & ~BS_TYPEMASK) | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        if (auto* b = qobject_cast<QPushButton*>(c->widget.data())) b->setDefault(isDefault);
    }
}

// The keyboard moves the focus: the dialog's window shows where it is from now on.
void ShowFocusCues(HWND dialog) {
    SendMessageA(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void ClickButton(HWND button) {
    if (auto* b = qobject_cast<QAbstractButton*>(button->widget.data());
        b && b->isEnabled() && b->isVisible())
        b->click();
}

// Only the first single ampersand counts, and a doubled one is a literal character. In "Save &&
// &Exit" the pair is skipped and E is compared, ignoring case; an ampersand at the very end has no
// letter and is never looked at.
bool Mnemonic(const QString& text, QChar c) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            return text[i + 1].toLower() == c.toLower();
        }
    }
    return false;
}
} // namespace

// FALSE means the message is not this dialog's and the caller must translate and dispatch it. TRUE
// means it is finished with, either used here or already dispatched, so dispatching it again would
// deliver it twice.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
    HWND d = qngui::Live(dialog);
    if (!d || !msg || !IsDescendant(d, msg->hwnd)) return FALSE;
    HWND target = qngui::Live(msg->hwnd);
    if (msg->message == WM_KEYDOWN) {
        LRESULT code = target ? SendMessageA(target, WM_GETDLGCODE, msg->wParam, 0) : 0;
        if (code & DLGC_WANTALLKEYS) {
            DispatchMessageA(msg);
            return TRUE;
        }
        switch (msg->wParam) {
        case VK_TAB: {
            // The control wants Tab itself: leaving the switch sends the key on through the
            // translate and dispatch below.
            if (code & DLGC_WANTTAB) break;
            ShowFocusCues(d);
            if (d->widget) {
                bool back = qngui::Modifiers() & Qt::ShiftModifier;
                QWidget* focus = QApplication::focusWidget();
                QWidget* next =
                    focus ? (back ? focus->previousInFocusChain() : focus->nextInFocusChain()) : nullptr;
                // The focus chain is a ring, so without the limit of 500 steps a dialog with no
                // widget that accepts Tab would loop forever. With no focused widget there is no
                // starting point and the focus stays where it is.
                for (int guard = 0; next && guard < 500; ++guard) {
                    if (next->isWindow() && next != d->widget) break;
                    if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) &&
                        d->widget->isAncestorOf(next)) {
                        next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                        break;
                    }
                    next = back ? next->previousInFocusChain() : next->nextInFocusChain();
                }
            }
            return TRUE;
        }
        case VK_RETURN: {
            // A focused button takes Enter for itself, ahead of the default button.
            if (target && target->kind == QnWindowKind::Button) {
                ClickButton(target);
                return TRUE;
            }
            HWND def = DefaultButton(d);
            // With no default button the dialog still gets IDOK, with a null lParam.
            int id = def ? def->id : IDOK;
            if (def && def->widget && !def->widget->isEnabled()) {
                MessageBeep(0);
                return TRUE;
            }
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), reinterpret_cast<LPARAM>(def));
            return TRUE;
        }
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            ShowFocusCues(d);
            break;
        case VK_APPS:
        case VK_F1 + 9: // Shift+F10
            if (msg->wParam == VK_APPS || (qngui::Modifiers() & Qt::ShiftModifier)) {
                HWND at = target ? target : d;
                // An lParam of -1 says the menu was asked for by keyboard, so there is no mouse
                // position to open it at.
                SendMessageA(at, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(at), LPARAM(-1));
                return TRUE;
            }
            break;
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(d, IDCANCEL);
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        case VK_SPACE:
            if (target && (target->kind == QnWindowKind::Button || target->kind == QnWindowKind::CheckBox))
                break;
            break;
        default:
            break;
        }
        TranslateMessage(msg);
        DispatchMessageA(msg);
        return TRUE;
    }
    if (msg->message == WM_CHAR) {
        // Enter, Escape and Tab were the dialog's as keys; their characters reach only a control
        // that wants characters.
        if (msg->wParam == 13 || msg->wParam == 27 || msg->wParam == 9) {
            LRESULT code = target ? SendMessageA(target, WM_GETDLGCODE, msg->wParam, 0) : 0;
            if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS))) return TRUE;
        }
        DispatchMessageA(msg);
        return TRUE;
    }
    if (msg->message == WM_SYSCHAR || msg->message == WM_SYSKEYDOWN) {
        if (msg->message == WM_SYSKEYDOWN) {
            if (msg->wParam == VK_SPACE) {
                PostMessageA(d, WM_SYSCOMMAND, SC_KEYMENU, ' ');
                return TRUE;
            }
            // Other Alt keys are only translated, not dispatched: the WM_SYSCHAR this produces
            // comes back through this function and starts the mnemonic search below.
            TranslateMessage(msg);
            return TRUE;
        }
        SendMessageA(d, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
        QString chars = qngui::ToQt(std::string(1, char(msg->wParam)));
        QChar c = chars.isEmpty() ? QChar() : chars[0];
        const auto& kids = d->children;
        // Only direct children are searched, in their order, and the first visible match ends the
        // search. If two controls share a letter, the later one is not reached.
        for (size_t i = 0; i < kids.size(); ++i) {
            HWND k = qngui::Live(kids[i]);
            if (!k || !k->widget || !k->widget->isVisible()) continue;
            if (!Mnemonic(qngui::WindowTextQt(k), c)) continue;
            // A label cannot take the focus, so it passes it to the next sibling that can: with
            // "&Name:" before an edit, Alt+N lands in the edit. If none follows, the key is used
            // up without effect.
            if (k->kind == QnWindowKind::Static) {
                for (size_t j = i + 1; j < kids.size(); ++j)
                    if (HWND n = qngui::Live(kids[j]);
                        n && n->widget && n->widget->focusPolicy() != Qt::NoFocus) {
                        n->widget->setFocus(Qt::ShortcutFocusReason);
                        break;
                    }
            } else if (k->kind == QnWindowKind::Button || k->kind == QnWindowKind::CheckBox) {
                k->widget->setFocus(Qt::ShortcutFocusReason);
                ClickButton(k);
            } else {
                k->widget->setFocus(Qt::ShortcutFocusReason);
            }
            return TRUE;
        }
        MessageBeep(0);
        return TRUE;
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}
