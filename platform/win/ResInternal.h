// Inside the resources: reading the little-endian fields of ".res" records, and finding a
// resource in a set by type, name and language.
// Private to platform/win: only its own sources and tests include this file.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/win/WinResource.h"

namespace qnres {

inline WORD Get16(const BYTE* p) {
    WORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline DWORD Get32(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline size_t Align(size_t value, size_t to) {
    return (value + to - 1) / to * to;
}

// Whether two names are equal, ASCII letters compared without case, as resource names compare.
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

enum class FindFault { None, NoData, NoType, NoName, NoLanguage };

// The resource of `type` and `name` (any name when `name` is nullptr); with `exact`, only in
// `language`, otherwise a language-neutral one first, else the first in file order.
const QnResEntry* FindEntry(const std::vector<QnResEntry>& entries, LPCSTR type, LPCSTR name, bool exact,
                            LANGID language, FindFault& fault);

} // namespace qnres
