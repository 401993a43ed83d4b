// The code page of a text by the names that mail and the web give character sets, and the one an
// HTML text names for itself.
#pragma once

#include <string_view>

#include "platform/win/WinTypes.h"

// The code page a character-set name stands for ("utf-8", "windows-1250", "ISO-8859-2",
// "cp1252"), compared without regard to case; 0 for a name the platform has no code page for.
UINT QnCodePageOfCharset(std::string_view name);

// The code page an HTML text names for itself: a UTF-8 byte-order mark, else the charset of a
// <meta charset=...> tag or of a <meta http-equiv="Content-Type" content="...; charset=...">
// tag before the body; 0 when it names none the platform knows.
UINT QnHtmlCodePage(std::string_view html);
