#include "platform/mapi/PropStore.h"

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
    s.bytes = std::move(ansi);
    return s;
}
StoredValue StoredValue::Wide(QnWideString w) {
    StoredValue s;
    s.type = PT_UNICODE;
    s.wide = std::move(w);
    return s;
}
StoredValue StoredValue::Binary(std::string b) {
    StoredValue s;
    s.type = PT_BINARY;
    s.bytes = std::move(b);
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
    return v.type == PT_UNICODE ? QnWideToAnsi(v.wide) : v.bytes;
}
QnWideString ToWide(const StoredValue& v) {
    return v.type == PT_UNICODE ? v.wide : QnAnsiToWide(v.bytes);
}

size_t ScalarSize(const StoredValue& v, ULONG type) {
    switch (type) {
    case PT_STRING8:
        return ToAnsi(v).size() + 1;
    case PT_UNICODE:
        return (ToWide(v).size() + 1) * 2;
    case PT_BINARY:
        return v.bytes.size();
    case PT_CLSID:
        return sizeof(GUID);
    default:
        return 8;
    }
}

void* More(void* parent, size_t size) {
    void* p = nullptr;
    if (MAPIAllocateMore(static_cast<ULONG>(size ? size : 1), parent, &p) != S_OK) throw std::bad_alloc();
    return p;
}

LPSTR CopyAnsi(void* parent, const std::string& s) {
    auto* p = static_cast<char*>(More(parent, s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

LPWSTR CopyWide(void* parent, const QnWideString& s) {
    auto* p = static_cast<WCHAR*>(More(parent, (s.size() + 1) * sizeof(WCHAR)));
    std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
    p[s.size()] = u'\0';
    return p;
}

SBinary CopyBinary(void* parent, const std::string& b) {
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
        out.lpszA = CopyAnsi(parent, ToAnsi(v));
        break;
    case PT_UNICODE:
        out.lpszW = CopyWide(parent, ToWide(v));
        break;
    case PT_BINARY:
        out.bin = CopyBinary(parent, v.bytes);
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
            a[k] = CopyAnsi(parent, ToAnsi(v.values[k]));
        out.MVszA = {n, a};
        break;
    }
    case PT_UNICODE: {
        auto* a = Array<LPWSTR>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = CopyWide(parent, ToWide(v.values[k]));
        out.MVszW = {n, a};
        break;
    }
    case PT_BINARY: {
        auto* a = Array<SBinary>(parent, n);
        for (ULONG k = 0; k < n; ++k)
            a[k] = CopyBinary(parent, v.values[k].bytes);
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
    ULONG type = DeliveredType(PROP_TYPE(prop->tag), PROP_TYPE(askedTag), flags);
    if (type == 0) {
        SetError(out, askedTag, MAPI_E_NOT_FOUND);
        return false;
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
        QnWideString w = ToWide(v);
        out.resize(w.size() * 2);
        for (size_t k = 0; k < w.size(); ++k) {
            out[2 * k] = static_cast<char>(w[k] & 0xFF);
            out[2 * k + 1] = static_cast<char>(w[k] >> 8);
        }
        return true;
    }
    case PT_BINARY:
        out = v.bytes;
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

// ---- named properties ---------------------------------------------------------------------------

ULONG NameMap::Lookup(const GUID& guid, ULONG kind, LONG id, const QnWideString& name, bool create) {
    for (size_t k = 0; k < entries_.size(); ++k) {
        const auto& e = entries_[k];
        if (e.kind != kind || !IsEqualGUID(e.guid, guid)) continue;
        if (kind == MNID_ID ? e.id == id : e.name == name) return static_cast<ULONG>(0x8000 + k);
    }
    if (!create || entries_.size() >= 0x7FFE) return 0;
    entries_.push_back(NamedEntry{guid, kind, kind == MNID_ID ? id : 0, kind == MNID_STRING ? name : QnWideString()});
    return static_cast<ULONG>(0x8000 + entries_.size() - 1);
}

const NamedEntry* NameMap::ById(ULONG propId) const {
    if (propId < 0x8000 || propId - 0x8000 >= entries_.size()) return nullptr;
    return &entries_[propId - 0x8000];
}

HRESULT GetIDsFromNamesImpl(NameMap& map, ULONG count, LPMAPINAMEID* names, ULONG flags,
                            LPSPropTagArray* tags) {
    if (!tags) return MAPI_E_INVALID_PARAMETER;
    *tags = nullptr;
    if (flags & ~(MAPI_CREATE)) return MAPI_E_UNKNOWN_FLAGS;
    bool all = count == 0 || !names;
    auto n = all ? static_cast<ULONG>(map.All().size()) : count;
    LPSPropTagArray a = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(n ? n : 1)), reinterpret_cast<void**>(&a)) !=
        S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    a->cValues = n;
    bool allFound = true;
    for (ULONG k = 0; k < n; ++k) {
        if (all) {
            a->aulPropTag[k] = PROP_TAG(PT_UNSPECIFIED, 0x8000 + k);
            continue;
        }
        const MAPINAMEID* nm = names[k];
        ULONG id = 0;
        if (nm && nm->lpguid &&
            (nm->ulKind == MNID_ID || (nm->ulKind == MNID_STRING && nm->Kind.lpwstrName))) {
            QnWideString name = nm->ulKind == MNID_STRING ? QnWideString(nm->Kind.lpwstrName) : QnWideString();
            id = map.Lookup(*nm->lpguid, nm->ulKind, nm->ulKind == MNID_ID ? nm->Kind.lID : 0, name,
                            (flags & MAPI_CREATE) != 0);
        }
        if (id) {
            a->aulPropTag[k] = PROP_TAG(PT_UNSPECIFIED, id);
        } else {
            a->aulPropTag[k] = PROP_TAG(PT_ERROR, 0);
            allFound = false;
        }
    }
    *tags = a;
    return allFound ? S_OK : MAPI_W_ERRORS_RETURNED;
}

HRESULT GetNamesFromIDsImpl(const NameMap& map, LPSPropTagArray* tags, LPGUID propSet, ULONG flags,
                            ULONG* count, LPMAPINAMEID** names) {
    if (!tags || !count || !names) return MAPI_E_INVALID_PARAMETER;
    *count = 0;
    *names = nullptr;
    if (flags & ~(MAPI_NO_IDS | MAPI_NO_STRINGS)) return MAPI_E_UNKNOWN_FLAGS;
    auto wanted = [&](const NamedEntry& e) {
        if (propSet && !IsEqualGUID(*propSet, e.guid)) return false;
        if ((flags & MAPI_NO_IDS) && e.kind == MNID_ID) return false;
        if ((flags & MAPI_NO_STRINGS) && e.kind == MNID_STRING) return false;
        return true;
    };
    std::vector<ULONG> ids;
    bool listAll = *tags == nullptr;
    if (listAll) {
        for (size_t k = 0; k < map.All().size(); ++k)
            if (wanted(map.All()[k])) ids.push_back(static_cast<ULONG>(0x8000 + k));
    } else {
        for (ULONG k = 0; k < (*tags)->cValues; ++k)
            ids.push_back(PROP_ID((*tags)->aulPropTag[k]));
    }
    auto n = static_cast<ULONG>(ids.size());
    LPMAPINAMEID* out = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(LPMAPINAMEID) * (n ? n : 1)),
                           reinterpret_cast<void**>(&out)) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    bool allNamed = true;
    try {
        for (ULONG k = 0; k < n; ++k) {
            const NamedEntry* e = map.ById(ids[k]);
            if (!e || !wanted(*e)) {
                out[k] = nullptr;
                allNamed = false;
                continue;
            }
            auto* nm = static_cast<LPMAPINAMEID>(More(out, sizeof(MAPINAMEID)));
            nm->lpguid = static_cast<LPGUID>(More(out, sizeof(GUID)));
            *nm->lpguid = e->guid;
            nm->ulKind = e->kind;
            if (e->kind == MNID_ID)
                nm->Kind.lID = e->id;
            else
                nm->Kind.lpwstrName = CopyWide(out, e->name);
            out[k] = nm;
        }
        if (listAll) {
            LPSPropTagArray a = nullptr;
            if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(n ? n : 1)),
                                   reinterpret_cast<void**>(&a)) != S_OK)
                throw std::bad_alloc();
            a->cValues = n;
            for (ULONG k = 0; k < n; ++k)
                a->aulPropTag[k] = PROP_TAG(PT_UNSPECIFIED, ids[k]);
            *tags = a;
        }
    } catch (const std::bad_alloc&) {
        MAPIFreeBuffer(out);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    *count = n;
    *names = out;
    return allNamed ? S_OK : MAPI_W_ERRORS_RETURNED;
}

// ---- entry identifiers ----------------------------------------------------------------------------

std::string MakeEntryId(const MAPIUID& uid, ULONG node) {
    std::string id(24, '\0');
    std::memcpy(&id[4], uid.ab, 16);
    for (int k = 0; k < 4; ++k)
        id[20 + k] = static_cast<char>((node >> (8 * k)) & 0xFF);
    return id;
}

bool ParseEntryId(ULONG size, const ENTRYID* id, MAPIUID& uid, ULONG& node) {
    if (!id || size != 24) return false;
    const BYTE* b = reinterpret_cast<const BYTE*>(id);
    std::memcpy(uid.ab, b + 4, 16);
    node = static_cast<ULONG>(b[20]) | (static_cast<ULONG>(b[21]) << 8) | (static_cast<ULONG>(b[22]) << 16) |
           (static_cast<ULONG>(b[23]) << 24);
    return true;
}

MAPIUID HashUid(const std::string& text) {
    std::uint64_t h1 = 0xcbf29ce484222325ULL, h2 = 0x84222325cbf29ce4ULL;
    for (unsigned char c : text) {
        h1 = (h1 ^ c) * 0x100000001b3ULL;
        h2 = (h2 ^ c) * 0x100000001b3ULL + 7;
    }
    MAPIUID uid{};
    std::memcpy(uid.ab, &h1, 8);
    std::memcpy(uid.ab + 8, &h2, 8);
    return uid;
}

// ---- names ----------------------------------------------------------------------------------------

namespace {

struct TagName {
    const char* name;
    ULONG tag;
};
const TagName kTagNames[] = {
#define QN_MAPI_TAG(name, value) {#name, value},
#include "platform/mapi/MAPITags.def"
#include "platform/mapi/MAPITagsOutlook.def"
#undef QN_MAPI_TAG
};

struct TypeName {
    const char* name;
    ULONG type;
};
const TypeName kTypeNames[] = {
    {"PT_UNSPECIFIED", PT_UNSPECIFIED},
    {"PT_NULL", PT_NULL},
    {"PT_I2", PT_I2},
    {"PT_SHORT", PT_I2},
    {"PT_LONG", PT_LONG},
    {"PT_I4", PT_LONG},
    {"PT_R4", PT_R4},
    {"PT_FLOAT", PT_R4},
    {"PT_DOUBLE", PT_DOUBLE},
    {"PT_R8", PT_DOUBLE},
    {"PT_CURRENCY", PT_CURRENCY},
    {"PT_APPTIME", PT_APPTIME},
    {"PT_ERROR", PT_ERROR},
    {"PT_BOOLEAN", PT_BOOLEAN},
    {"PT_OBJECT", PT_OBJECT},
    {"PT_I8", PT_I8},
    {"PT_LONGLONG", PT_I8},
    {"PT_STRING8", PT_STRING8},
    {"PT_UNICODE", PT_UNICODE},
    {"PT_SYSTIME", PT_SYSTIME},
    {"PT_CLSID", PT_CLSID},
    {"PT_BINARY", PT_BINARY},
    {"PT_MV_I2", PT_MV_I2},
    {"PT_MV_SHORT", PT_MV_I2},
    {"PT_MV_LONG", PT_MV_LONG},
    {"PT_MV_R4", PT_MV_R4},
    {"PT_MV_DOUBLE", PT_MV_DOUBLE},
    {"PT_MV_CURRENCY", PT_MV_CURRENCY},
    {"PT_MV_APPTIME", PT_MV_APPTIME},
    {"PT_MV_SYSTIME", PT_MV_SYSTIME},
    {"PT_MV_STRING8", PT_MV_STRING8},
    {"PT_MV_BINARY", PT_MV_BINARY},
    {"PT_MV_UNICODE", PT_MV_UNICODE},
    {"PT_MV_CLSID", PT_MV_CLSID},
    {"PT_MV_I8", PT_MV_I8},
};

struct SetName {
    const char* name;
    const GUID* guid;
};
const SetName kSetNames[] = {
    {"PS_PUBLIC_STRINGS", &PS_PUBLIC_STRINGS},
    {"PS_MAPI", &PS_MAPI},
    {"PS_INTERNET_HEADERS", &PS_INTERNET_HEADERS},
    {"PSETID_Appointment", &PSETID_Appointment},
    {"PSETID_Task", &PSETID_Task},
    {"PSETID_Address", &PSETID_Address},
    {"PSETID_Common", &PSETID_Common},
    {"PSETID_Log", &PSETID_Log},
    {"PSETID_Note", &PSETID_Note},
};

} // namespace

ULONG PropTypeFromName(const std::string& name) {
    for (auto& t : kTypeNames)
        if (name == t.name) return t.type;
    return 0xFFFFFFFFu;
}

ULONG TagFromName(const std::string& name) {
    for (auto& t : kTagNames)
        if (name == t.name) return t.tag;
    return 0;
}

const char* NameOfTag(ULONG tag) {
    for (auto& t : kTagNames)
        if (t.tag == tag) return t.name;
    return nullptr;
}

bool PropSetFromName(const std::string& name, GUID& guid) {
    for (auto& s : kSetNames)
        if (name == s.name) {
            guid = *s.guid;
            return true;
        }
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (name.size() != 38 || name.front() != '{' || name.back() != '}') return false;
    unsigned d1, d2, d3, b[8];
    char tail = 0;
    int n = std::sscanf(name.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &d1, &d2, &d3, &b[0],
                        &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail);
    if (n != 11) return false;
    for (size_t k = 1; k < name.size() - 1; ++k) {
        char c = name[k];
        bool dash = k == 9 || k == 14 || k == 19 || k == 24;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    guid.Data1 = d1;
    guid.Data2 = static_cast<std::uint16_t>(d2);
    guid.Data3 = static_cast<std::uint16_t>(d3);
    for (int k = 0; k < 8; ++k)
        guid.Data4[k] = static_cast<std::uint8_t>(b[k]);
    return true;
}

} // namespace qnmapi

// Every provider's store keeps its size limit in its ProviderData.
void QnStoreSetPropSizeLimit(IMsgStore* store, ULONG bytes) {
    if (auto* object = dynamic_cast<qnmapi::ProviderObject*>(store)) object->Provider().sizeLimit = bytes;
}
