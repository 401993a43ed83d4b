// Reading the "MSFT" type-library format.
//
// The file starts with a header (magic "MSFT", the library's attributes, the number of types),
// an optional word, the offsets of the type records, and a directory of 15 segments (offset,
// length): type records, imported types, imported files, implemented-interface references, the
// GUID hash, GUIDs, the name hash, names, strings, type descriptions, array descriptions, values.
// Each type record (0x64 bytes) points at its members: a block that starts with its length,
// holds one record per function and per variable, and is followed by arrays of member ids, name
// offsets and record offsets.
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/TypeLibInternal.h"
#include "platform/win/WinNls.h"

namespace qncom {

HRESULT QnTypeLib::ReadName(const Bytes& b, int32_t offset, std::u16string& out) {
    out.clear();
    if (offset < 0) return S_OK;
    const Seg& s = segs_[kSegName];
    int32_t len = 0;
    if (offset > s.length - 12 || !b.I32(s.offset + offset + 8, len)) return TYPE_E_INVDATAREAD;
    len &= 0xFF;
    if (offset + 12 + len > s.length) return TYPE_E_INVDATAREAD;
    const BYTE* p = b.At(s.offset + offset + 12);
    out.assign(p, p + len); // names are stored in the library's code page; ASCII in practice
    return S_OK;
}

HRESULT QnTypeLib::ReadString(const Bytes& b, int32_t offset, std::u16string& out) {
    out.clear();
    if (offset < 0) return S_OK;
    const Seg& s = segs_[kSegString];
    int16_t len16 = 0;
    if (offset > s.length - 2 || !b.I16(s.offset + offset, len16)) return TYPE_E_INVDATAREAD;
    const int64_t len = static_cast<uint16_t>(len16);
    if (offset + 2 + len > s.length) return TYPE_E_INVDATAREAD;
    const BYTE* p = b.At(s.offset + offset + 2);
    out = QnUtf8ToWide(QnAnsiToUtf8(std::string_view(reinterpret_cast<const char*>(p), len)));
    return S_OK;
}

HRESULT QnTypeLib::ReadGuid(const Bytes& b, int32_t offset, GUID& out) {
    out = GUID_NULL;
    if (offset < 0) return S_OK;
    const Seg& s = segs_[kSegGuid];
    if (offset > s.length - 16) return TYPE_E_INVDATAREAD;
    const BYTE* p = b.At(s.offset + offset);
    out.Data1 = static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24);
    out.Data2 = static_cast<WORD>(p[4] | p[5] << 8);
    out.Data3 = static_cast<WORD>(p[6] | p[7] << 8);
    std::memcpy(out.Data4, p + 8, 8);
    return S_OK;
}

HRESULT QnTypeLib::ReadTypeDesc(const Bytes& b, int32_t encoded, TYPEDESC& out, int depth) {
    out = TYPEDESC{};
    if (encoded < 0) { // a base type, in the low word
        out.vt = static_cast<VARTYPE>(encoded & VT_TYPEMASK);
        // Types that need a description of their own cannot be written this way.
        if (out.vt == VT_PTR || out.vt == VT_SAFEARRAY || out.vt == VT_CARRAY || out.vt == VT_USERDEFINED)
            return TYPE_E_INVDATAREAD;
        return S_OK;
    }
    if (depth > kMaxTypeDepth) return TYPE_E_INVDATAREAD;
    const Seg& s = segs_[kSegTypeDesc];
    int16_t vt = 0;
    int32_t next = 0;
    if (encoded % 8 != 0 || encoded > s.length - 8 || !b.I16(s.offset + encoded, vt) ||
        !b.I32(s.offset + encoded + 4, next))
        return TYPE_E_INVDATAREAD;
    out.vt = static_cast<VARTYPE>(vt & VT_TYPEMASK);
    switch (out.vt) {
    case VT_PTR:
    case VT_SAFEARRAY: {
        TYPEDESC& target = typeNodes_.emplace_back();
        out.lptdesc = &target;
        return ReadTypeDesc(b, next, target, depth + 1);
    }
    case VT_USERDEFINED:
        out.hreftype = static_cast<HREFTYPE>(next);
        return S_OK;
    case VT_CARRAY: {
        const Seg& a = segs_[kSegArrayDesc];
        int32_t elem = 0;
        int16_t dims = 0;
        if (next < 0 || next > a.length - 8 || !b.I32(a.offset + next, elem) ||
            !b.I16(a.offset + next + 4, dims) || dims < 1 || dims > 64 || next + 8 + dims * 8 > a.length)
            return TYPE_E_INVDATAREAD;
        std::vector<BYTE>& storage =
            arrayNodes_.emplace_back(sizeof(ARRAYDESC) + sizeof(SAFEARRAYBOUND) * (dims - 1));
        auto* desc = new (storage.data()) ARRAYDESC{};
        desc->cDims = static_cast<USHORT>(dims);
        for (int i = 0; i < dims; ++i) {
            int32_t count = 0, lower = 0;
            b.I32(a.offset + next + 8 + i * 8, count);
            b.I32(a.offset + next + 12 + i * 8, lower);
            desc->rgbounds[i].cElements = static_cast<ULONG>(count);
            desc->rgbounds[i].lLbound = lower;
        }
        out.lpadesc = desc;
        return ReadTypeDesc(b, elem, desc->tdescElem, depth + 1);
    }
    default:
        return S_OK;
    }
}

namespace {

// The integer types whose value fits one 32-bit word (and so the 26 bits of the small form).
bool IsWordInteger(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_BOOL:
    case VT_ERROR:
    case VT_HRESULT:
        return true;
    default:
        return false;
    }
}

// A value of one word (an integer type or VT_R4) as the variant holds it; HRESULT as VT_ERROR.
void SetWordValue(VARIANT& out, VARTYPE vt, LONG v) {
    out.vt = vt == VT_HRESULT ? static_cast<VARTYPE>(VT_ERROR) : vt;
    out.lVal = v;
    if (vt == VT_I2 || vt == VT_BOOL) out.iVal = static_cast<SHORT>(v);
}

} // namespace

HRESULT QnTypeLib::ReadValue(const Bytes& b, int32_t encoded, VARIANT& out) {
    VariantInit(&out);
    if (encoded < 0) { // small values are kept in the word itself
        // Only integers (and a null interface) fit in the 26 bits; any other type would make the
        // bits a pointer or a text that the variant's owner releases.
        const auto vt = static_cast<VARTYPE>((encoded & 0x7C000000) >> 26);
        const LONG v = encoded & 0x03FFFFFF;
        if (IsWordInteger(vt)) {
            SetWordValue(out, vt, v);
            return S_OK;
        }
        switch (vt) {
        case VT_UNKNOWN:
        case VT_DISPATCH: // widl writes a null interface default this way; nothing else fits
            if (v != 0) return TYPE_E_INVDATAREAD;
            out.vt = vt;
            out.punkVal = nullptr;
            return S_OK;
        default:
            return TYPE_E_INVDATAREAD;
        }
    }
    const Seg& s = segs_[kSegCustData];
    int16_t vt = 0;
    if (encoded > s.length - 2 || !b.I16(s.offset + encoded, vt)) return TYPE_E_INVDATAREAD;
    const int64_t at = s.offset + encoded + 2;
    const int64_t left = s.length - encoded - 2;
    if (IsWordInteger(static_cast<VARTYPE>(vt)) || vt == VT_R4) {
        int32_t v = 0;
        if (left < 4 || !b.I32(at, v)) return TYPE_E_INVDATAREAD;
        SetWordValue(out, static_cast<VARTYPE>(vt), v);
        return S_OK;
    }
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        out.vt = static_cast<VARTYPE>(vt);
        return S_OK;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8: {
        int32_t lo = 0, hi = 0;
        if (left < 8 || !b.I32(at, lo) || !b.I32(at + 4, hi)) return TYPE_E_INVDATAREAD;
        out.vt = static_cast<VARTYPE>(vt);
        out.ullVal = static_cast<uint32_t>(lo) | static_cast<ULONGLONG>(static_cast<uint32_t>(hi)) << 32;
        return S_OK;
    }
    case VT_BSTR: {
        int32_t len = 0;
        if (left < 4 || !b.I32(at, len)) return TYPE_E_INVDATAREAD;
        out.vt = VT_BSTR;
        if (len == -1) return S_OK;
        if (len < 0 || len > left - 4) return TYPE_E_INVDATAREAD;
        const std::u16string text = QnUtf8ToWide(QnAnsiToUtf8(
            std::string_view(reinterpret_cast<const char*>(b.At(at + 4)), static_cast<size_t>(len))));
        out.bstrVal = Bstr(text);
        return out.bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    default:
        return TYPE_E_INVDATAREAD;
    }
}

HRESULT QnTypeLib::ReadHeader(const Bytes& b) {
    if (b.Size() >= 4 && std::memcmp(b.At(0), "SLTG", 4) == 0) return TYPE_E_UNSUPFORMAT;
    if (b.Size() < kHeaderSize || std::memcmp(b.At(0), "MSFT", 4) != 0) return TYPE_E_UNSUPFORMAT;
    int32_t h[21];
    for (int i = 0; i < 21; ++i)
        b.I32(i * 4, h[i]);
    const int32_t varflags = h[5], version = h[6], flags = h[7], count = h[8];
    if (count < 0 || count > 0xFFFF) return TYPE_E_INVDATAREAD;
    int64_t at = kHeaderSize;
    if (varflags & 0x100) at += 4; // the offset of a help-string DLL's name
    typeOffsets_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i, at += 4) {
        if (!b.I32(at, typeOffsets_[i])) return TYPE_E_INVDATAREAD;
    }
    for (int i = 0; i < kSegments; ++i, at += 16) {
        int32_t offset = 0, length = 0;
        if (!b.I32(at, offset) || !b.I32(at + 4, length)) return TYPE_E_INVDATAREAD;
        if (offset == -1) {
            segs_[i] = Seg{0, 0};
            continue;
        }
        if (!b.Has(offset, length)) return TYPE_E_INVDATAREAD;
        segs_[i] = Seg{offset, length};
    }
    const int syskind = varflags & 0xF;
    if (syskind > SYS_WIN64) return TYPE_E_INVDATAREAD;
    libAttr_.syskind = static_cast<SYSKIND>(syskind);
    ptrSize_ = libAttr_.syskind == SYS_WIN64 ? 8 : 4;
    libAttr_.lcid = static_cast<LCID>(h[3]);
    libAttr_.wMajorVerNum = static_cast<WORD>(version & 0xFFFF);
    libAttr_.wMinorVerNum = static_cast<WORD>(static_cast<uint32_t>(version) >> 16);
    libAttr_.wLibFlags = static_cast<WORD>(flags & 0xFFFF);
    helpContext_ = static_cast<DWORD>(h[11]);
    dispatchRef_ = h[19];
    HRESULT hr = ReadGuid(b, h[2], libAttr_.guid);
    if (SUCCEEDED(hr)) hr = ReadName(b, h[14], name_);
    if (SUCCEEDED(hr)) hr = ReadString(b, h[9], doc_);
    if (SUCCEEDED(hr)) hr = ReadString(b, h[15], helpFile_);
    return hr;
}

HRESULT QnTypeLib::ReadFunc(const Bytes& b, TypeData& t, int64_t at, int64_t end, int32_t memid,
                            int32_t nameOffset, const FuncData* previous, std::unique_ptr<FuncData>& out) {
    int32_t info = 0, dataType = 0, flags = 0, fkccic = 0;
    int16_t vtableOffset = 0, nrargs = 0, nroargs = 0;
    if (!b.I32(at, info)) return TYPE_E_INVDATAREAD;
    const int64_t reclen = info & 0xFFFF;
    if (reclen < 24 || at + reclen > end || !b.I32(at + 4, dataType) || !b.I32(at + 8, flags) ||
        !b.I16(at + 12, vtableOffset) || !b.I32(at + 16, fkccic) || !b.I16(at + 20, nrargs) ||
        !b.I16(at + 22, nroargs))
        return TYPE_E_INVDATAREAD;
    const bool hasDefaults = (fkccic & 0x1000) != 0;
    int64_t optional = reclen - nrargs * 12 - (hasDefaults ? nrargs * 4 : 0);
    if (nrargs < 0 || optional < 24) return TYPE_E_INVDATAREAD;
    const int kind = fkccic & 0x7, invoke = (fkccic >> 3) & 0xF;
    if (kind > FUNC_DISPATCH || (invoke != INVOKE_FUNC && invoke != INVOKE_PROPERTYGET &&
                                 invoke != INVOKE_PROPERTYPUT && invoke != INVOKE_PROPERTYPUTREF))
        return TYPE_E_INVDATAREAD;

    auto f = std::make_unique<FuncData>();
    FUNCDESC& d = f->desc;
    d.memid = memid;
    d.funckind = static_cast<FUNCKIND>(kind);
    d.invkind = static_cast<INVOKEKIND>(invoke);
    d.callconv = static_cast<CALLCONV>((fkccic >> 8) & 0xF);
    d.cParams = nrargs;
    d.cParamsOpt = nroargs;
    d.oVft = static_cast<SHORT>((vtableOffset & ~1) * static_cast<int>(sizeof(void*)) / ptrSize_);
    d.wFuncFlags = static_cast<WORD>(flags & 0xFFFF);
    int32_t helpContext = 0, helpString = -1;
    if (optional > 24) b.I32(at + 24, helpContext);
    if (optional > 28) b.I32(at + 28, helpString);
    f->helpContext = static_cast<DWORD>(helpContext);
    HRESULT hr = ReadString(b, helpString, f->doc);
    if (FAILED(hr)) return hr;
    if (nameOffset == -1 && previous &&
        (previous->desc.invkind & (INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)))
        f->name = previous->name; // the second of a property's pair may leave its name out
    else if (FAILED(hr = ReadName(b, nameOffset, f->name)))
        return hr;
    if (FAILED(hr = ReadTypeDesc(b, dataType, d.elemdescFunc.tdesc, 0))) return hr;

    f->params.resize(static_cast<size_t>(nrargs));
    f->paramNames.resize(static_cast<size_t>(nrargs));
    const int64_t paramsAt = at + reclen - nrargs * 12;
    const int64_t defaultsAt = paramsAt - nrargs * 4;
    for (int j = 0; j < nrargs; ++j) {
        int32_t type = 0, name = 0, pflags = 0;
        b.I32(paramsAt + j * 12, type);
        b.I32(paramsAt + j * 12 + 4, name);
        b.I32(paramsAt + j * 12 + 8, pflags);
        ELEMDESC& e = f->params[j];
        if (FAILED(hr = ReadTypeDesc(b, type, e.tdesc, 0)) ||
            FAILED(hr = ReadName(b, name, f->paramNames[j])))
            return hr;
        e.paramdesc.wParamFlags = static_cast<USHORT>(pflags & 0xFFFF);
        e.paramdesc.pparamdescex = nullptr;
        if (e.paramdesc.wParamFlags & PARAMFLAG_FHASDEFAULT) {
            int32_t value = -1;
            if (hasDefaults && b.I32(defaultsAt + j * 4, value) && value != -1) {
                PARAMDESCEX& ex = defaults_.emplace_back();
                ex.cBytes = sizeof(PARAMDESCEX);
                if (FAILED(hr = ReadValue(b, value, ex.varDefaultValue))) return hr;
                e.paramdesc.pparamdescex = &ex;
            } else {
                e.paramdesc.wParamFlags &= static_cast<USHORT>(~PARAMFLAG_FHASDEFAULT);
            }
        }
    }
    d.lprgelemdescParam = f->params.empty() ? nullptr : f->params.data();
    (void)t;
    out = std::move(f);
    return S_OK;
}

HRESULT QnTypeLib::ReadVar(const Bytes& b, int64_t at, int64_t end, int32_t memid, int32_t nameOffset,
                           std::unique_ptr<VarData>& out) {
    int32_t info = 0, dataType = 0, flags = 0, value = 0;
    int16_t varkind = 0;
    if (!b.I32(at, info)) return TYPE_E_INVDATAREAD;
    const int64_t reclen = info & 0xFFFF;
    if (reclen < 20 || at + reclen > end || !b.I32(at + 4, dataType) || !b.I32(at + 8, flags) ||
        !b.I16(at + 12, varkind) || !b.I32(at + 16, value))
        return TYPE_E_INVDATAREAD;
    if (varkind < VAR_PERINSTANCE || varkind > VAR_DISPATCH) return TYPE_E_INVDATAREAD;
    auto v = std::make_unique<VarData>();
    VARDESC& d = v->desc;
    d.memid = memid;
    d.varkind = static_cast<VARKIND>(varkind);
    d.wVarFlags = static_cast<WORD>(flags & 0xFFFF);
    int32_t helpContext = 0, helpString = -1;
    if (reclen > 20) b.I32(at + 20, helpContext);
    if (reclen > 24) b.I32(at + 24, helpString);
    v->helpContext = static_cast<DWORD>(helpContext);
    HRESULT hr = ReadString(b, helpString, v->doc);
    if (SUCCEEDED(hr)) hr = ReadName(b, nameOffset, v->name);
    if (SUCCEEDED(hr)) hr = ReadTypeDesc(b, dataType, d.elemdescVar.tdesc, 0);
    if (FAILED(hr)) return hr;
    if (d.varkind == VAR_CONST) {
        if (FAILED(hr = ReadValue(b, value, v->value))) return hr;
        d.lpvarValue = &v->value;
    } else {
        d.oInst = static_cast<ULONG>(value);
    }
    out = std::move(v);
    return S_OK;
}

HRESULT QnTypeLib::ReadMembers(const Bytes& b, TypeData& t, int32_t memOffset, int cFuncs, int cVars) {
    const int n = cFuncs + cVars;
    if (n == 0) return S_OK;
    int32_t infolen = 0;
    if (memOffset < 0 || !b.I32(memOffset, infolen) || infolen < 0) return TYPE_E_INVDATAREAD;
    const int64_t records = memOffset + 4;
    const int64_t arrays = records + infolen;
    if (!b.Has(records, infolen) || !b.Has(arrays, static_cast<int64_t>(n) * 12)) return TYPE_E_INVDATAREAD;
    const int64_t end = arrays;
    for (int i = 0; i < n; ++i) {
        int32_t memid = 0, name = 0, offset = 0;
        b.I32(arrays + i * 4, memid);
        b.I32(arrays + (n + i) * 4, name);
        b.I32(arrays + (2 * n + i) * 4, offset);
        if (offset < 0 || offset >= infolen) return TYPE_E_INVDATAREAD;
        HRESULT hr;
        if (i < cFuncs) {
            std::unique_ptr<FuncData> f;
            const FuncData* previous = t.funcs.empty() ? nullptr : t.funcs.back().get();
            if (FAILED(hr = ReadFunc(b, t, records + offset, end, memid, name, previous, f))) return hr;
            t.funcs.push_back(std::move(f));
        } else {
            std::unique_ptr<VarData> v;
            if (FAILED(hr = ReadVar(b, records + offset, end, memid, name, v))) return hr;
            t.vars.push_back(std::move(v));
        }
    }
    return S_OK;
}

HRESULT QnTypeLib::ReadType(const Bytes& b, UINT index, int64_t recordOffset) {
    const Seg& s = segs_[kSegTypeInfo];
    if (recordOffset < 0 || recordOffset > s.length - static_cast<int64_t>(kTypeRecordSize))
        return TYPE_E_INVDATAREAD;
    const int64_t at = s.offset + recordOffset;
    int32_t r[25];
    for (int i = 0; i < 25; ++i)
        b.I32(at + i * 4, r[i]);
    auto t = std::make_unique<TypeData>();
    t->self = static_cast<HREFTYPE>(recordOffset);
    TYPEATTR& a = t->attr;
    const int kind = r[0] & 0xF;
    if (kind >= TKIND_MAX) return TYPE_E_INVDATAREAD;
    a.typekind = static_cast<TYPEKIND>(kind);
    a.cbAlignment = static_cast<WORD>((r[0] >> 11) & 0x1F);
    a.lcid = libAttr_.lcid;
    a.memidConstructor = MEMBERID_NIL;
    a.memidDestructor = MEMBERID_NIL;
    const int cFuncs = r[6] & 0xFFFF, cVars = (static_cast<uint32_t>(r[6]) >> 16) & 0xFFFF;
    a.cFuncs = static_cast<WORD>(cFuncs);
    a.cVars = static_cast<WORD>(cVars);
    a.wTypeFlags = static_cast<WORD>(r[12] & 0xFFFF);
    a.wMajorVerNum = static_cast<WORD>(r[14] & 0xFFFF);
    a.wMinorVerNum = static_cast<WORD>(static_cast<uint32_t>(r[14]) >> 16);
    t->helpContext = static_cast<DWORD>(r[17]);
    const int16_t cImplTypes = static_cast<int16_t>(r[19] & 0xFFFF);
    const int16_t cbSizeVft = static_cast<int16_t>(static_cast<uint32_t>(r[19]) >> 16);
    if (cImplTypes < 0 || cbSizeVft < 0) return TYPE_E_INVDATAREAD;
    a.cbSizeVft = static_cast<WORD>(cbSizeVft * static_cast<int>(sizeof(void*)) / ptrSize_);
    a.cbSizeInstance = static_cast<ULONG>(r[20]);
    const int32_t datatype1 = r[21];
    HRESULT hr = ReadGuid(b, r[11], a.guid);
    if (SUCCEEDED(hr)) hr = ReadName(b, r[13], t->name);
    if (SUCCEEDED(hr)) hr = ReadString(b, r[15], t->doc);
    if (FAILED(hr)) return hr;

    if (a.typekind == TKIND_COCLASS) {
        const Seg& refs = segs_[kSegRefTab];
        int32_t next = datatype1;
        for (int i = 0; i < cImplTypes; ++i) {
            int32_t ref = 0, flags = 0;
            if (next < 0 || next > refs.length - 16 || !b.I32(refs.offset + next, ref) ||
                !b.I32(refs.offset + next + 4, flags) || !b.I32(refs.offset + next + 12, next))
                return TYPE_E_INVDATAREAD;
            t->impls.push_back(ImplData{static_cast<HREFTYPE>(ref), flags});
        }
    } else if (a.typekind == TKIND_ALIAS) {
        if (FAILED(hr = ReadTypeDesc(b, datatype1, a.tdescAlias, 0))) return hr;
    } else if (cImplTypes > 0) {
        if (datatype1 != -1)
            t->impls.push_back(ImplData{static_cast<HREFTYPE>(datatype1), 0});
        else if (a.typekind == TKIND_DISPATCH && dispatchRef_ != -1)
            t->impls.push_back(ImplData{static_cast<HREFTYPE>(dispatchRef_), 0}); // IDispatch
    }
    a.cImplTypes = static_cast<WORD>(t->impls.size());
    if (FAILED(hr = ReadMembers(b, *t, r[1], cFuncs, cVars))) return hr;
    types_.push_back(std::move(t));
    (void)index;
    return S_OK;
}

HRESULT QnTypeLib::Load(const BYTE* data, size_t size) {
    if (size > 0x7FFFFFFF) return TYPE_E_INVDATAREAD;
    Bytes b(data, size);
    HRESULT hr = ReadHeader(b);
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < typeOffsets_.size(); ++i) {
        if (FAILED(hr = ReadType(b, static_cast<UINT>(i), typeOffsets_[i]))) return hr;
    }
    // The import tables are kept for types that other libraries define.
    importInfo_ = segs_[kSegImpInfo];
    importFiles_ = segs_[kSegImpFiles];
    guids_ = segs_[kSegGuid];
    importData_.assign(data, data + size);
    for (size_t i = 0; i < types_.size(); ++i) {
        infos_.push_back(std::make_unique<QnTypeInfo>(this, types_[i].get(), static_cast<UINT>(i), false));
        const TYPEATTR& a = types_[i]->attr;
        const bool dual = a.typekind == TKIND_DISPATCH && (a.wTypeFlags & TYPEFLAG_FDUAL);
        dualViews_.push_back(
            dual ? std::make_unique<QnTypeInfo>(this, types_[i].get(), static_cast<UINT>(i), true) : nullptr);
    }
    return S_OK;
}

HRESULT QnTypeLib::ResolveImport(HREFTYPE ref, ITypeInfo** info) {
    // An imported type: its record names the type by GUID (or index) in an imported library. The
    // type is looked for in this library first (the base interfaces travel with each library),
    // then in the registered library.
    Bytes b(importData_.data(), importData_.size());
    const int64_t offset = ref & ~3u;
    int32_t flags = 0, file = 0, guidOffset = 0;
    if (offset > importInfo_.length - 12 || !b.I32(importInfo_.offset + offset, flags) ||
        !b.I32(importInfo_.offset + offset + 4, file) || !b.I32(importInfo_.offset + offset + 8, guidOffset))
        return TYPE_E_ELEMENTNOTFOUND;
    if (!(flags & 0x10000)) return TYPE_E_ELEMENTNOTFOUND;
    GUID guid{};
    if (FAILED(ReadGuid(b, guidOffset, guid))) return TYPE_E_ELEMENTNOTFOUND;
    if (SUCCEEDED(GetTypeInfoOfGuid(guid, info))) return S_OK;
    int32_t libGuidOffset = 0, lcid = 0, version = 0;
    if (file < 0 || file > importFiles_.length - 12 || !b.I32(importFiles_.offset + file, libGuidOffset) ||
        !b.I32(importFiles_.offset + file + 4, lcid) || !b.I32(importFiles_.offset + file + 8, version))
        return TYPE_E_ELEMENTNOTFOUND;
    GUID libid{};
    if (FAILED(ReadGuid(b, libGuidOffset, libid))) return TYPE_E_ELEMENTNOTFOUND;
    QnComPtr<ITypeLib> other;
    HRESULT hr = LoadRegTypeLib(libid, static_cast<WORD>(version & 0xFFFF),
                                static_cast<WORD>(static_cast<uint32_t>(version) >> 16),
                                static_cast<LCID>(lcid), other.Receive());
    if (FAILED(hr)) return hr;
    return other->GetTypeInfoOfGuid(guid, info);
}

HRESULT QnTypeLib::RefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (ref & kInterfaceView) {
        const HREFTYPE self = ref & ~kInterfaceView;
        for (size_t i = 0; i < types_.size(); ++i) {
            if (types_[i]->self == self && dualViews_[i]) {
                *info = dualViews_[i].get();
                (*info)->AddRef();
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    if (ref & 1) return ResolveImport(ref, info);
    for (size_t i = 0; i < types_.size(); ++i) {
        if (types_[i]->self == ref) return GetTypeInfo(static_cast<UINT>(i), info);
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

} // namespace qncom
