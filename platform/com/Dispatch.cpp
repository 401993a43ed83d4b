#include "platform/com/Dispatch.h"

namespace {

OLECHAR AsciiLower(OLECHAR c) {
    return c >= u'A' && c <= u'Z' ? static_cast<OLECHAR>(c - u'A' + u'a') : c;
}

bool SameName(const OLECHAR* a, const OLECHAR* b) {
    for (; *a && *b; ++a, ++b)
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
    return *a == *b;
}

} // namespace

HRESULT QnDispatchGetIDsOfNames(std::initializer_list<QnDispatchMember> members, LPOLESTR* names, UINT count,
                                DISPID* ids) {
    if (!names || !ids) return E_INVALIDARG;
    if (count == 0) return S_OK;
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    if (names[0])
        for (const QnDispatchMember& m : members)
            if (SameName(m.name, names[0])) {
                ids[0] = m.id;
                break;
            }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    for (UINT k = 1; k < count; ++k) {
        ids[k] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT QnDispatchException(EXCEPINFO* exception, HRESULT code, LPCOLESTR source, LPCOLESTR description) {
    if (exception) {
        *exception = EXCEPINFO{};
        exception->bstrSource = SysAllocString(source);
        exception->bstrDescription = SysAllocString(description);
        exception->scode = code;
    }
    return DISP_E_EXCEPTION;
}
