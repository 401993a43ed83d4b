// Window positions "x;y" under the add-in's registry key (the export dialog's and the chooser's).
#pragma once

#include "platform/gui/Afx.h"

// Moves the window to the stored position, only when it leaves at least 20 pixels of the window on
// the primary screen; a missing or damaged value leaves it where it is.
void QnRestoreWindowPosition(CWnd& window, const char* valueName);
// Stores the left and top of the window rectangle while the window exists; failures are ignored.
void QnSaveWindowPosition(CWnd& window, const char* valueName);
