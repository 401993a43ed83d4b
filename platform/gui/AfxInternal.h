// Inside the framework's classes: what Afx.cpp and AfxDialog.cpp share. Only the framework's
// own sources include this file.
#pragma once

#include "platform/win/WinBase.h"

namespace qnafx {

// Frees the temporary objects of windows that are gone.
void FreeDeadTemporaries();

// The framework makes its windows inside the activation context of its module's manifest
// (resource 2): the controls it asks for there (the common controls of version 6, which show a
// picture beside a button's caption) whatever the host process chose for its own windows.
HANDLE ModuleContext();
// While it lives, the windows made on this thread are made in ModuleContext().
class ModuleControls {
public:
    ModuleControls() {
        if (HANDLE context = ModuleContext()) active_ = ::ActivateActCtx(context, &cookie_);
    }
    ~ModuleControls() {
        if (active_) ::DeactivateActCtx(0, cookie_);
    }
    ModuleControls(const ModuleControls&) = delete;
    ModuleControls& operator=(const ModuleControls&) = delete;

private:
    ULONG_PTR cookie_ = 0;
    BOOL active_ = FALSE;
};

} // namespace qnafx
