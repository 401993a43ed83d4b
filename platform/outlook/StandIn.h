// Helpers shared by the stand-in objects of this library (not part of its interface).
#pragma once

#include "platform/com/Dispatch.h"

namespace qnoutlook {

// The source that Outlook's errors name.
inline constexpr const char16_t* kErrorSource = u"Microsoft Outlook";

// The objects offer no type information.
inline HRESULT NoTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
inline HRESULT NoTypeInfo(ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

// A property read through Invoke: asked as a property, without arguments.
inline HRESULT CheckPropertyGet(WORD flags, const DISPPARAMS* params) {
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cNamedArgs) return DISP_E_NONAMEDARGS;
    if (params && params->cArgs) return DISP_E_BADPARAMCOUNT;
    return S_OK;
}

} // namespace qnoutlook
