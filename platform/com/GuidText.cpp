// Class identifiers as 8-bit text, over StringFromGUID2 and IIDFromString. Built for both targets.
#include "platform/com/ObjBase.h"

std::string QnGuidToString(REFGUID guid) {
    OLECHAR text[40] = {};
    const int n = StringFromGUID2(guid, text, 40);
    std::string out;
    for (int i = 0; i + 1 < n; ++i) // the text is ASCII; the count includes the terminator
        out += char(text[i]);
    return out;
}

bool QnGuidFromString(const std::string& text, GUID& guid) {
    if (text.size() != 38) return false;
    OLECHAR wide[39] = {};
    for (size_t i = 0; i < text.size(); ++i)
        wide[i] = OLECHAR(static_cast<unsigned char>(text[i]));
    return SUCCEEDED(IIDFromString(wide, &guid));
}
