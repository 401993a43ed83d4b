// Which form of "element" a number takes in Polish ("1 element", "2 elementy", "5 elementów"),
// as string ids of the resources in use; the English module gives "item" and "items" for them.
#pragma once

#include <string>

#include "platform/win/WinTypes.h"

// 6033 for 1; 6041 when the last digit is 2, 3 or 4 and the number does not end in 12 to 14;
// 6034 otherwise.
UINT ItemCountWordId(long long n);
// The matching "n ... exported to file" text: 6042, 6043 or 6010.
UINT ExportedTextId(long long n);
// That text with n and the CSV path put in, from the resources in use.
std::string ExportedText(long long n, const std::string& path);
