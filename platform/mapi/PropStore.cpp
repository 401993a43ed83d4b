// Property values as providers keep them and their delivery to MAPI callers: GetProps and
// GetPropList over a bag, with the type rules, the size limit and the memory they take.
#include "platform/mapi/PropStore.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/mapi/PropObject.h"
#include "platform/win/WinNls.h"

namespace qnmapi {

// ---- values -----------------------------------------------------------------------------------

StoredValue StoredValue::Long(ULONG type, std::int64_t v) {
    StoredValue s;
    s.type = type;
    s.integer = v;
    return s;
}
StoredValue StoredValue::Text8(std::string ansi) {
    StoredValue s;
    s.type = PT_STRING8;
    s.bytes = ansi;
    return s;
}
StoredValue StoredValue::Wide(QnWideStringView w) {
    StoredValue s;
    s.type = PT_UNICODE;
    s.wide = w;
    return s;
}
StoredValue StoredValue::Binary(std::string_view b) {
    StoredValue s;
    s.type = PT_BINARY;
    s.bytes = b;
    return s;
}
StoredValue StoredValue::Time(FILETIME ft) {
    StoredValue s;
    s.type = PT_SYSTIME;
    s.time = ft;
    return s;
}
StoredValue StoredValue::Bool(bool b) {
    return Long(PT_BOOLEAN, b ? 1 : 0);
}

const StoredProp* PropBag::Find(ULONG propId) const {
    for (auto& p : props_)
        if (PROP_ID(p.tag) == propId) return &p;
    return nullptr;
}

void PropBag::Set(ULONG tag, StoredValue value) {
    for (auto& p : props_)
        if (PROP_ID(p.tag) == PROP_ID(tag)) {
            p.tag = tag;
            p.value = std::move(value);
            return;
        }
    props_.push_back(StoredProp{tag, std::move(value)});
}

void PropBag::Compact(size_t more) {
    if (props_.capacity() == props_.size() + more) return;
    std::vector<StoredProp> exact;
    exact.reserve(props_.size() + more);
    for (auto& p : props_)
        exact.push_back(std::move(p));
    props_.swap(exact);
}

void PropBag::Merge(PropBag&& other) {
    for (auto& p : other.props_)
        Set(p.tag, std::move(p.value));
    other.props_.clear();
}

namespace {

ULONG TextTypeFor(ULONG flags) {
    return (flags & MAPI_UNICODE) ? PT_UNICODE : PT_STRING8;
}

// The type a stored value is delivered as when the caller asks for `asked`; 0 when it cannot be.
ULONG DeliveredType(ULONG stored, ULONG asked, ULONG flags) {
    ULONG sBase = stored & ~MV_FLAG, aBase = asked & ~MV_FLAG;
    bool sMv = stored & MV_FLAG, aMv = asked & MV_FLAG;
    if (asked == PT_UNSPECIFIED) {
        if (sBase == PT_STRING8 || sBase == PT_UNICODE) return (stored & MV_FLAG) | TextTypeFor(flags);
        return stored;
    }
    if (sMv != aMv) return 0;
    if (sBase == aBase) return asked;
    if ((sBase == PT_STRING8 || sBase == PT_UNICODE) && (aBase == PT_STRING8 || aBase == PT_UNICODE))
        return asked;
    return 0;
}

std::string ToAnsi(const StoredValue& v) {
    return v.type == PT_UNICODE ? QnWideToAnsi(v.wide.view()) : v.bytes.str();
}
QnWideString ToWide(const StoredValue& v) {
    return v.type == PT_UNICODE ? v.wide.str() : QnAnsiToWide(v.bytes.view());
}

size_t ScalarSize(const StoredValue& v, ULONG type) {
    switch (type) {
    case PT_STRING8:
        return (v.type == PT_STRING8 ? v.bytes.size() : ToAnsi(v).size()) + 1;
    case PT_UNICODE:
        return ((v.type == PT_UNICODE ? v.wide.size() : ToWide(v).size()) + 1) * 2;
    case PT_BINARY:
        return v.bytes.size();
    case PT_CLSID:
        return sizeof(GUID);
    default:
        return 8;
    }
}

} // namespace

void* More(void* parent, size_t size) {
    void* p = nullptr;
    if (MAPIAllocateMore(static_cast<ULONG>(size ? size : 1), parent, &p) != S_OK) throw std::bad_alloc();
    return p;
}

LPSTR CopyAnsi(void* parent, std::string_view s) {
    auto* p = static_cast<char*>(More(parent, s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

LPWSTR CopyWide(void* parent, QnWideStringView s) {
    auto* p = static_cast<WCHAR*>(More(parent, (s.size() + 1) * sizeof(WCHAR)));
    std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
    p[s.size()] = u'\0';
    return p;
}

namespace {

SBinary CopyBinary(void* parent, std::string_view b) {
    SBinary bin{static_cast<ULONG>(b.size()), nullptr};
    bin.lpb = static_cast<LPBYTE>(More(parent, b.size()));
    if (!b.empty()) std::memcpy(bin.lpb, b.data(), b.size());
    return bin;
}

void SetError(SPropValue& out, ULONG askedTag, SCODE code) {
    out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(askedTag));
    out.dwAlignPad = 0;
    out.Value.err = code;
}

void FillScalar(const StoredValue& v, ULONG type, void* parent, _PV& out) {
    switch (type) {
    case PT_I2:
        out.i = static_cast<SHORT>(v.integer);
        break;
    case PT_LONG:
        out.l = static_cast<LONG>(v.integer);
        break;
    case PT_BOOLEAN:
        out.b = static_cast<unsigned short>(v.integer ? 1 : 0);
        break;
    case PT_R4:
        out.flt = static_cast<float>(v.real);
        break;
    case PT_DOUBLE:
        out.dbl = v.real;
        break;
    case PT_APPTIME:
        out.at = v.real;
        break;
    case PT_CURRENCY:
        out.cur.int64 = v.integer;
        break;
    case PT_I8:
        out.li.QuadPart = v.integer;
        break;
    case PT_SYSTIME:
        out.ft = v.time;
        break;
    case PT_ERROR:
        out.err = static_cast<SCODE>(v.integer);
        break;
    case PT_STRING8:
        out.lpszA = v.type == PT_STRING8 ? CopyAnsi(parent, v.bytes.view()) : CopyAnsi(parent, ToAnsi(v));
        break;
    case PT_UNICODE:
        out.lpszW = v.type == PT_UNICODE ? CopyWide(parent, v.wide.view()) : CopyWide(parent, ToWide(v));
        break;
    case PT_BINARY:
        out.bin = CopyBinary(parent, v.bytes.view());
        break;
    case PT_CLSID:
        out.lpguid = static_cast<LPGUID>(More(parent, sizeof(GUID)));
        *out.lpguid = v.guid;
        break;
    default:
        out.l = 0;
        break;
    }
}

template <class T> T* Array(void* parent, size_t n) {
    return static_cast<T*>(More(parent, n * sizeof(T)));
}

void FillMulti(const StoredValue& v, ULONG type, void* parent, _PV& out) {
    ULONG base = type & ~MV_FLAG;
    auto n = static_cast<ULONG>(v.values.size());
    switch (base) {
    case PT_I2: {
        auto* a = Array<SHORT>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = static_cast<SHORT>(v.values[k].integer);
        out.MVi = {n, a};
        break;
    }
    case PT_LONG: {
        auto* a = Array<LONG>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = static_cast<LONG>(v.values[k].integer);
        out.MVl = {n, a};
        break;
    }
    case PT_R4: {
        auto* a = Array<float>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = static_cast<float>(v.values[k].real);
        out.MVflt = {n, a};
        break;
    }
    case PT_DOUBLE:
    case PT_APPTIME: {
        auto* a = Array<double>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = v.values[k].real;
        out.MVdbl = {n, a};
        break;
    }
    case PT_CURRENCY: {
        auto* a = Array<CY>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k].int64 = v.values[k].integer;
        out.MVcur = {n, a};
        break;
    }
    case PT_I8: {
        auto* a = Array<LARGE_INTEGER>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k].QuadPart = v.values[k].integer;
        out.MVli = {n, a};
        break;
    }
    case PT_SYSTIME: {
        auto* a = Array<FILETIME>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = v.values[k].time;
        out.MVft = {n, a};
        break;
    }
    case PT_STRING8: {
        auto* a = Array<LPSTR>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = v.values[k].type == PT_STRING8 ? CopyAnsi(parent, v.values[k].bytes.view())
                                                  : CopyAnsi(parent, ToAnsi(v.values[k]));
        out.MVszA = {n, a};
        break;
    }
    case PT_UNICODE: {
        auto* a = Array<LPWSTR>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = v.values[k].type == PT_UNICODE ? CopyWide(parent, v.values[k].wide.view())
                                                  : CopyWide(parent, ToWide(v.values[k]));
        out.MVszW = {n, a};
        break;
    }
    case PT_BINARY: {
        auto* a = Array<SBinary>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = CopyBinary(parent, v.values[k].bytes.view());
        out.MVbin = {n, a};
        break;
    }
    case PT_CLSID: {
        auto* a = Array<GUID>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = v.values[k].guid;
        out.MVguid = {n, a};
        break;
    }
    default:
        out.MVl = {0, nullptr};
        break;
    }
}

} // namespace

size_t ValueSize(const StoredValue& v, ULONG deliveredType) {
    if (!(deliveredType & MV_FLAG)) return ScalarSize(v, deliveredType);
    size_t total = 0;
    for (auto& e : v.values)
        total += ScalarSize(e, deliveredType & ~MV_FLAG);
    return total;
}

ULONG ReportedTag(ULONG storedTag, ULONG flags) {
    return CHANGE_PROP_TYPE(storedTag, DeliveredType(PROP_TYPE(storedTag), PT_UNSPECIFIED, flags));
}

bool DeliverValue(const StoredProp* prop, ULONG askedTag, ULONG flags, size_t sizeLimit, void* parent,
                  SPropValue& out) {
    std::memset(&out, 0, sizeof(out));
    if (!prop) {
        SetError(out, askedTag, MAPI_E_NOT_FOUND);
        return false;
    }
    // A value held but unreadable (PT_ERROR with its code) is that error in any type asked for,
    // as MAPI tells it from a value that is not there.
    if (PROP_TYPE(prop->tag) == PT_ERROR && PROP_TYPE(askedTag) != PT_ERROR) {
        SetError(out, askedTag, static_cast<SCODE>(prop->value.integer));
        return false;
    }
    ULONG type = DeliveredType(PROP_TYPE(prop->tag), PROP_TYPE(askedTag), flags);
    if (type == 0) {
        SetError(out, askedTag, MAPI_E_NOT_FOUND);
        return false;
    }
    // Text kept in UTF-16 and asked for in 8 bits: converted once, when it fits whatever the code
    // page makes of it (no code page takes more than 3 bytes for a UTF-16 unit).
    if (type == PT_STRING8 && prop->value.type == PT_UNICODE &&
        (prop->value.wide.size() + 1) * 3 <= sizeLimit) {
        out.ulPropTag = PROP_TAG(type, PROP_ID(askedTag));
        out.Value.lpszA = CopyAnsi(parent, QnWideToAnsi(prop->value.wide.view()));
        return true;
    }
    bool tooLarge;
    {
#if !defined(_WIN32)
        // (The emulation counts characters that conversions lose; this one only measures, and
        // the value is converted again below.)
        QnUncountedConversions measuring;
#endif
        tooLarge = ValueSize(prop->value, type) > sizeLimit;
    }
    if (tooLarge) {
        SetError(out, askedTag, MAPI_E_NOT_ENOUGH_MEMORY);
        return false;
    }
    out.ulPropTag = PROP_TAG(type, PROP_ID(askedTag));
    if (type & MV_FLAG)
        FillMulti(prop->value, type, parent, out.Value);
    else
        FillScalar(prop->value, type, parent, out.Value);
    return true;
}

bool StreamBytes(const StoredValue& v, ULONG askedType, std::string& out) {
    ULONG type = DeliveredType(v.type, askedType, 0);
    switch (type) {
    case PT_STRING8:
        out = ToAnsi(v);
        return true;
    case PT_UNICODE: {
        if (v.type == PT_UNICODE && std::endian::native == std::endian::little) {
            // Kept as it is handed out: the units are the stream's bytes.
            out.assign(reinterpret_cast<const char*>(v.wide.data()), v.wide.size() * 2);
            return true;
        }
        QnWideString w = ToWide(v);
        out.resize(w.size() * 2);
        for (size_t k = 0; k < w.size(); ++k) {
            out[2 * k] = static_cast<char>(w[k] & 0xFF);
            out[2 * k + 1] = static_cast<char>(w[k] >> 8);
        }
        return true;
    }
    case PT_BINARY:
        out = v.bytes.str();
        return true;
    default:
        return false;
    }
}

// ---- GetProps and GetPropList -------------------------------------------------------------------

HRESULT GetPropsImpl(const PropBag& bag, LPSPropTagArray tags, ULONG flags, size_t sizeLimit, ULONG* count,
                     LPSPropValue* props) {
    if (!count || !props) return MAPI_E_INVALID_PARAMETER;
    *count = 0;
    *props = nullptr;
    if (flags & ~(MAPI_UNICODE)) return MAPI_E_UNKNOWN_FLAGS;
    std::vector<ULONG> asked;
    if (tags) {
        asked.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
    } else {
        for (auto& p : bag.All())
            asked.push_back(ReportedTag(p.tag, flags));
    }
    LPSPropValue values = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (asked.empty() ? 1 : asked.size())),
                           reinterpret_cast<void**>(&values)) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    bool allThere = true;
    try {
        for (size_t k = 0; k < asked.size(); ++k)
            allThere &=
                DeliverValue(bag.Find(PROP_ID(asked[k])), asked[k], flags, sizeLimit, values, values[k]);
    } catch (const std::bad_alloc&) {
        MAPIFreeBuffer(values);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    *count = static_cast<ULONG>(asked.size());
    *props = values;
    return allThere ? S_OK : MAPI_W_ERRORS_RETURNED;
}

HRESULT GetPropListImpl(const PropBag& bag, ULONG flags, LPSPropTagArray* tags) {
    if (!tags) return MAPI_E_INVALID_PARAMETER;
    *tags = nullptr;
    auto n = static_cast<ULONG>(bag.All().size());
    LPSPropTagArray a = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(n ? n : 1)), reinterpret_cast<void**>(&a)) !=
        S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    a->cValues = n;
    for (ULONG k = 0; k < n; ++k)
        a->aulPropTag[k] = ReportedTag(bag.All()[k].tag, flags);
    *tags = a;
    return S_OK;
}

} // namespace qnmapi

// Every provider's store keeps its size limit in its ProviderData.
void QnStoreSetPropSizeLimit(IMsgStore* store, ULONG bytes) {
    if (auto* object = dynamic_cast<qnmapi::ProviderObject*>(store)) object->Provider().sizeLimit = bytes;
}
