// The input state outside the queue: the keys held, the cursor's position and shape, and the
// beep.
#include <QApplication>
#include <QCursor>

#include "platform/gui/Automation.h"
#include "platform/gui/GuiInternal.h"

namespace {
POINT g_cursor{0, 0};
bool g_lastInputKeyboard = false;
HCURSOR g_currentCursor = nullptr;
int g_beeps = 0;
} // namespace

namespace qngui {
POINT CursorPoint() {
    return g_cursor;
}
void SetCursorPoint(POINT point) {
    g_cursor = point;
}
void NoteInput(bool keyboard) {
    g_lastInputKeyboard = keyboard;
}
bool LastInputWasKeyboard() {
    return g_lastInputKeyboard;
}
} // namespace qngui

namespace QnAuto {
void ForgetLastInput() {
    g_lastInputKeyboard = false;
}
} // namespace QnAuto

SHORT GetKeyState(int vk) {
    Qt::KeyboardModifiers m = qngui::Modifiers();
    bool down = (vk == VK_CONTROL && (m & Qt::ControlModifier)) ||
                (vk == VK_SHIFT && (m & Qt::ShiftModifier)) || (vk == VK_MENU && (m & Qt::AltModifier));
    return down ? SHORT(0x8000) : 0;
}
BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    *point = g_cursor;
    return TRUE;
}
BOOL SetCursorPos(int x, int y) {
    g_cursor = {x, y};
    if (QCoreApplication::instance()) QCursor::setPos(x, y);
    return TRUE;
}
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    static std::map<ULONG_PTR, std::unique_ptr<HICON__>> cursors;
    if (!IS_INTRESOURCE(name)) return nullptr;
    ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
    Qt::CursorShape shape;
    switch (id) {
    case 32512:
        shape = Qt::ArrowCursor;
        break;
    case 32513:
        shape = Qt::IBeamCursor;
        break;
    case 32514:
        shape = Qt::WaitCursor;
        break;
    case 32649:
        shape = Qt::PointingHandCursor;
        break;
    default:
        return nullptr;
    }
    auto& c = cursors[id];
    if (!c) {
        c = std::make_unique<HICON__>();
        c->cursorShape = int(shape);
        c->size = QSize(32, 32);
    }
    return c.get();
}
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = g_currentCursor;
    g_currentCursor = cursor;
    return old;
}
HCURSOR QnCurrentCursor() {
    return g_currentCursor;
}
BOOL MessageBeep(UINT) {
    ++g_beeps;
    if (QCoreApplication::instance()) QApplication::beep();
    return TRUE;
}
int QnBeepCount() {
    return g_beeps;
}
