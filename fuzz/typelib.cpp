// Type libraries: any bytes load or are refused with an error; a library that loads can be walked
// whole (attributes, members, names, parameter types to their ends, referenced types, constants)
// and asked for ids by name without a read outside what it holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/TypeLib.h"
#include "platform/win/WinReg.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==qnfuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void WalkType(ITypeInfo* owner, const TYPEDESC& d, int depth) {
    if (depth > 64) Fail("type description deeper than the reader allows");
    VARTYPE vt = 0;
    QnAutomationTypeOf(owner, d, &vt);
    switch (d.vt) {
    case VT_PTR:
    case VT_SAFEARRAY:
        if (!d.lptdesc) Fail("pointer without a target");
        WalkType(owner, *d.lptdesc, depth + 1);
        break;
    case VT_CARRAY:
        if (!d.lpadesc || d.lpadesc->cDims == 0) Fail("array without dimensions");
        for (USHORT i = 0; i < d.lpadesc->cDims; ++i)
            (void)d.lpadesc->rgbounds[i].cElements;
        WalkType(owner, d.lpadesc->tdescElem, depth + 1);
        break;
    case VT_USERDEFINED: {
        QnComPtr<ITypeInfo> ref;
        if (SUCCEEDED(owner->GetRefTypeInfo(d.hreftype, ref.Receive())) && !ref)
            Fail("success without a type");
        break;
    }
    default:
        break;
    }
}

void Names(ITypeInfo* info, MEMBERID id, int params) {
    BSTR names[40] = {};
    UINT count = 0;
    if (SUCCEEDED(info->GetNames(id, names, 40, &count)) && count > 40) Fail("more names than room");
    for (UINT i = 0; i < count && i < 40; ++i) {
        SysStringLen(names[i]);
        SysFreeString(names[i]);
    }
    QnBstr name, doc, file;
    DWORD context = 0;
    info->GetDocumentation(id, name.Receive(), doc.Receive(), &context, file.Receive());
    (void)params;
}

void WalkInfo(ITypeInfo* info) {
    TYPEATTR* a = nullptr;
    if (FAILED(info->GetTypeAttr(&a)) || !a) Fail("a type without attributes");
    if (a->typekind >= TKIND_MAX) Fail("type kind out of range");
    const TYPEATTR attr = *a;
    info->ReleaseTypeAttr(a);
    Names(info, MEMBERID_NIL, 0);
    if (attr.typekind == TKIND_ALIAS) WalkType(info, attr.tdescAlias, 0);
    for (UINT i = 0; i < attr.cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f)) || !f) Fail("a counted function is missing");
        if (f->cParams > 0 && !f->lprgelemdescParam) Fail("parameters without descriptions");
        WalkType(info, f->elemdescFunc.tdesc, 0);
        for (SHORT p = 0; p < f->cParams; ++p) {
            const ELEMDESC& e = f->lprgelemdescParam[p];
            WalkType(info, e.tdesc, 0);
            if ((e.paramdesc.wParamFlags & PARAMFLAG_FHASDEFAULT) && !e.paramdesc.pparamdescex)
                Fail("a default without a value");
        }
        Names(info, f->memid, f->cParams);
        info->ReleaseFuncDesc(f);
    }
    for (UINT i = 0; i < attr.cVars; ++i) {
        VARDESC* v = nullptr;
        if (FAILED(info->GetVarDesc(i, &v)) || !v) Fail("a counted variable is missing");
        WalkType(info, v->elemdescVar.tdesc, 0);
        if (v->varkind == VAR_CONST && !v->lpvarValue) Fail("a constant without a value");
        Names(info, v->memid, 0);
        info->ReleaseVarDesc(v);
    }
    for (UINT i = 0; i < attr.cImplTypes; ++i) {
        HREFTYPE ref = 0;
        INT flags = 0;
        if (FAILED(info->GetRefTypeOfImplType(i, &ref)) || FAILED(info->GetImplTypeFlags(i, &flags)))
            Fail("a counted implemented type is missing");
        QnComPtr<ITypeInfo> base;
        info->GetRefTypeInfo(ref, base.Receive());
    }
    HREFTYPE view = 0;
    QnComPtr<ITypeInfo> vtable;
    if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &view)) &&
        FAILED(info->GetRefTypeInfo(view, vtable.Receive())))
        Fail("a dual interface without its vtable half");
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Invoke"), const_cast<LPOLESTR>(u"x")};
    MEMBERID ids[2];
    info->GetIDsOfNames(names, 2, ids);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Imported types are looked for in a registry that holds nothing.
    QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, "/nonexistent/qnfuzz/classes.reg");
    QnRegistrySetReadOnly(HKEY_CLASSES_ROOT, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QnComPtr<ITypeLib> lib;
    const HRESULT hr = QnLoadTypeLibFromMemory(data, size, lib.Receive());
    if (FAILED(hr)) {
        if (lib) Fail("a refused library was handed out");
        return 0;
    }
    TLIBATTR* attr = nullptr;
    if (FAILED(lib->GetLibAttr(&attr)) || !attr) Fail("a library without attributes");
    lib->ReleaseTLibAttr(attr);
    QnBstr name, doc, file;
    lib->GetDocumentation(-1, name.Receive(), doc.Receive(), nullptr, file.Receive());
    const UINT count = lib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        QnComPtr<ITypeInfo> info;
        if (FAILED(lib->GetTypeInfo(i, info.Receive())) || !info) Fail("a counted type is missing");
        WalkInfo(info.Get());
    }
    OLECHAR probe[] = u"idispatch";
    BOOL found = FALSE;
    lib->IsName(probe, 0, &found);
    return 0;
}
