// Texts of the string table, loaded through the current resource handle: the add-in's own Polish
// strings, or the English module's once it is installed (see ResourceLanguage).
#pragma once

#include <string>

#include "platform/win/WinTypes.h"

// String `id` in the ANSI code page, whole; "" when the resources hold no such string.
std::string LoadStringText(UINT id);
// The same, telling a missing string (false, `text` left empty) from a present one.
bool TryLoadStringText(UINT id, std::string& text);
