// IOleWindow: an object that has a window says which, as Outlook's Explorers and Inspectors do.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <ole2.h>
#endif

#if !defined(_WIN32)
inline constexpr IID IID_IOleWindow = {
    0x00000114, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IOleWindow : IUnknown {
    // The object's window; E_FAIL when it has none (a window-less start).
    STDMETHOD(GetWindow)(HWND* window) = 0;
    STDMETHOD(ContextSensitiveHelp)(BOOL enterMode) = 0;

protected:
    ~IOleWindow() = default;
};
#endif // !_WIN32
