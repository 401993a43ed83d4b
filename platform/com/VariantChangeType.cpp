// Conversions between the VARIANT types that automation calls pass.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

namespace {

enum class Kind { Integer, Real, Text, Object, Empty, Other };

struct Value {
    Kind kind = Kind::Other;
    long double number = 0; // Integer and Real (wide enough for every 64-bit integer)
    std::u16string text;
    IUnknown* object = nullptr;
};

bool IsNumericType(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_BOOL:
    case VT_R4:
    case VT_R8:
        return true;
    default:
        return false;
    }
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The value that a VARIANT holds, read through a reference.
HRESULT Read(const VARIANT& v, Value& out) {
    const bool byref = (v.vt & VT_BYREF) != 0;
    const VARTYPE vt = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
    if (byref && !v.byref) return DISP_E_TYPEMISMATCH;
    if (vt == VT_VARIANT && byref) return Read(*v.pvarVal, out);
    const void* p = byref ? v.byref : static_cast<const void*>(&v.llVal);
    auto get = [p](auto sample) {
        decltype(sample) x;
        std::memcpy(&x, p, sizeof x);
        return x;
    };
    out.kind = Kind::Integer;
    switch (vt) {
    case VT_EMPTY:
        out.kind = Kind::Empty;
        return S_OK;
    case VT_I1:
        out.number = get(static_cast<signed char>(0));
        return S_OK;
    case VT_UI1:
        out.number = get(static_cast<unsigned char>(0));
        return S_OK;
    case VT_I2:
    case VT_BOOL:
        out.number = get(static_cast<std::int16_t>(0));
        return S_OK;
    case VT_UI2:
        out.number = get(static_cast<std::uint16_t>(0));
        return S_OK;
    case VT_I4:
    case VT_INT:
        out.number = get(static_cast<std::int32_t>(0));
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        out.number = get(static_cast<std::uint32_t>(0));
        return S_OK;
    case VT_I8:
        out.number = static_cast<long double>(get(static_cast<std::int64_t>(0)));
        return S_OK;
    case VT_UI8:
        out.number = static_cast<long double>(get(static_cast<std::uint64_t>(0)));
        return S_OK;
    case VT_R4:
        out.kind = Kind::Real;
        out.number = get(0.0f);
        return S_OK;
    case VT_R8:
        out.kind = Kind::Real;
        out.number = get(0.0);
        return S_OK;
    case VT_BSTR: {
        out.kind = Kind::Text;
        const BSTR text = get(static_cast<BSTR>(nullptr));
        if (text) out.text.assign(text, SysStringLen(text));
        return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
        out.kind = Kind::Object;
        out.object = get(static_cast<IUnknown*>(nullptr));
        return S_OK;
    case VT_NULL:
    case VT_ERROR:
    case VT_CY:
    case VT_DATE:
        out.kind = Kind::Other;
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

// A number written in text: optional blanks, sign, digits, fraction, exponent.
bool ParseNumber(const std::u16string& text, long double& number) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        ascii.push_back(static_cast<char>(c));
    }
    const size_t first = ascii.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    const size_t last = ascii.find_last_not_of(" \t");
    ascii = ascii.substr(first, last - first + 1);
    if (ascii.find_first_not_of("+-0123456789.eE") != std::string::npos) return false;
    // Not strtold, whose decimal separator follows the C library's locale.
    const char* begin = ascii.c_str();
    const char* end = begin + ascii.size();
    if (begin != end && *begin == '+') ++begin;
    if (begin != end && *begin == '+') return false;
    const auto r = std::from_chars(begin, end, number);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(number);
}

std::u16string Text(long double number, bool real) {
    char buffer[5000]; // the fixed form of the largest long double
    const auto r = real ? std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 15)
                        : std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 0);
    return std::u16string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

template <class T> bool Fits(long double x) {
    return x >= static_cast<long double>(std::numeric_limits<T>::lowest()) &&
           x <= static_cast<long double>(std::numeric_limits<T>::max());
}

} // namespace

HRESULT VariantChangeType(VARIANTARG* target, const VARIANTARG* source, USHORT flags, VARTYPE vt) {
    if (!target || !source) return E_INVALIDARG;
    Value in;
    HRESULT hr = Read(*source, in);
    if (FAILED(hr)) return hr;
    VARIANT out;
    VariantInit(&out);
    out.vt = vt;

    if (IsNumericType(vt)) {
        long double x = 0;
        bool real = false;
        switch (in.kind) {
        case Kind::Integer:
            x = in.number;
            break;
        case Kind::Real:
            x = in.number;
            real = true;
            break;
        case Kind::Empty:
            break;
        case Kind::Text:
            if (EqualNoCase(in.text, u"True") || EqualNoCase(in.text, u"#TRUE#"))
                x = -1;
            else if (EqualNoCase(in.text, u"False") || EqualNoCase(in.text, u"#FALSE#"))
                x = 0;
            else if (!ParseNumber(in.text, x))
                return DISP_E_TYPEMISMATCH;
            real = true;
            break;
        default:
            return DISP_E_TYPEMISMATCH;
        }
        if (real && vt != VT_R4 && vt != VT_R8 && vt != VT_BOOL) x = std::nearbyint(x); // half to even
        bool ok = true;
        switch (vt) {
        case VT_I1:
            ok = Fits<signed char>(x), out.cVal = static_cast<CHAR>(x);
            break;
        case VT_UI1:
            ok = Fits<unsigned char>(x), out.bVal = static_cast<BYTE>(x);
            break;
        case VT_I2:
            ok = Fits<std::int16_t>(x), out.iVal = static_cast<SHORT>(x);
            break;
        case VT_UI2:
            ok = Fits<std::uint16_t>(x), out.uiVal = static_cast<USHORT>(x);
            break;
        case VT_I4:
        case VT_INT:
            ok = Fits<std::int32_t>(x), out.lVal = ok ? static_cast<LONG>(x) : 0;
            break;
        case VT_UI4:
        case VT_UINT:
            ok = Fits<std::uint32_t>(x), out.ulVal = ok ? static_cast<ULONG>(x) : 0;
            break;
        case VT_I8:
            ok = Fits<std::int64_t>(x), out.llVal = ok ? static_cast<LONGLONG>(x) : 0;
            break;
        case VT_UI8:
            ok = Fits<std::uint64_t>(x), out.ullVal = ok ? static_cast<ULONGLONG>(x) : 0;
            break;
        case VT_BOOL:
            out.boolVal = x != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_R4:
            ok = Fits<float>(x), out.fltVal = static_cast<float>(x);
            break;
        case VT_R8:
            ok = Fits<double>(x), out.dblVal = static_cast<double>(x);
            break;
        default:
            break;
        }
        if (!ok) return DISP_E_OVERFLOW;
    } else if (vt == VT_BSTR) {
        std::u16string text;
        const VARTYPE from = static_cast<VARTYPE>(source->vt & ~VT_BYREF);
        switch (in.kind) {
        case Kind::Text:
            text = in.text;
            break;
        case Kind::Empty:
            break;
        case Kind::Integer:
            if (from == VT_BOOL && (flags & VARIANT_ALPHABOOL))
                text = in.number != 0 ? u"True" : u"False";
            else
                text = Text(in.number, false);
            break;
        case Kind::Real:
            text = Text(in.number, true);
            break;
        default:
            return DISP_E_TYPEMISMATCH;
        }
        out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!out.bstrVal) return E_OUTOFMEMORY;
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (in.kind == Kind::Empty) {
            out.punkVal = nullptr;
        } else if (in.kind != Kind::Object) {
            return DISP_E_TYPEMISMATCH;
        } else if (!in.object) {
            out.punkVal = nullptr;
        } else {
            void* asked = nullptr;
            if (FAILED(in.object->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &asked)))
                return DISP_E_TYPEMISMATCH;
            out.punkVal = static_cast<IUnknown*>(asked);
        }
    } else if (vt == VT_EMPTY) {
        // nothing to hold
    } else if (vt == VT_ERROR && source->vt == VT_ERROR) {
        out.scode = source->scode;
    } else {
        return (vt & ~VT_TYPEMASK) || vt > VT_UINT ? DISP_E_BADVARTYPE : DISP_E_TYPEMISMATCH;
    }
    VariantClear(target);
    *target = out;
    return S_OK;
}
