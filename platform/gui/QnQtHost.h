// For host programs that are Qt applications themselves (qnoutlook): their own top-level windows
// as window handles, so that the dialogs of an add-in can be owned by them and disable them while
// modal, as Outlook's windows are on Windows. The add-in never includes this header.
#pragma once

#include <vector>

#include "platform/gui/Automation.h"
#include "platform/gui/WinUser.h"

class QWidget;

// The window handle of `widget`'s top-level window, made on first use and valid while the widget
// lives. While it is disabled (EnableWindow, as a modal dialog owned by it does), its widgets take
// no input and it cannot be closed; a click on it brings forward the enabled window that the
// dialog framework shows over it.
HWND QnHostWindow(QWidget* widget);

// Where the visible controls of `top` (a top-level widget) draw a text, in its own coordinates:
// QnAuto::TextAreas for a host's window and for the pictures a host composes itself.
std::vector<QnAuto::TextArea> QnWidgetTextAreas(QWidget* top);
