// Pictures of windows in the Windows test programs: a window as it is on the screen, frame
// included, saved as PNG (a small writer of our own: 8-bit RGB rows in stored deflate blocks).
#pragma once

#include <windows.h>

#include <string>

namespace qnwin {

// Saves the window's picture at `path` (UTF-8); false when the window has no rectangle or the
// file cannot be written.
bool ShootWindow(HWND window, const std::string& path);

} // namespace qnwin
