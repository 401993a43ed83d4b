// The type information objects: one per type of a library, and a vtable view of each dual
// interface. Their descriptions live in the library, which counts their references.
#include "platform/com/ComPtr.h"
#include "platform/com/TypeInfoDispatch.h"
#include "platform/com/TypeLibInternal.h"

namespace qncom {

namespace {

// Bounds the walk from a type to its bases, which a damaged library may make circular.
class BaseWalk {
public:
    BaseWalk() { ++depth_; }
    ~BaseWalk() { --depth_; }
    BaseWalk(const BaseWalk&) = delete;
    BaseWalk& operator=(const BaseWalk&) = delete;
    bool TooDeep() const { return depth_ > 16; }

private:
    static thread_local int depth_;
};
thread_local int BaseWalk::depth_ = 0;

} // namespace

QnTypeInfo::QnTypeInfo(QnTypeLib* lib, const TypeData* data, UINT index, bool interfaceView)
    : QnPartImpl(lib), lib_(lib), data_(data), index_(index), attr_(data->attr) {
    if (interfaceView) attr_.typekind = TKIND_INTERFACE;
}

STDMETHODIMP QnTypeInfo::GetTypeAttr(TYPEATTR** attr) {
    if (!attr) return E_INVALIDARG;
    *attr = &attr_;
    return S_OK;
}

STDMETHODIMP QnTypeInfo::GetTypeComp(ITypeComp** comp) {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP QnTypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
    if (!desc) return E_INVALIDARG;
    *desc = nullptr;
    if (index >= data_->funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &data_->funcs[index]->desc;
    return S_OK;
}

STDMETHODIMP QnTypeInfo::GetVarDesc(UINT index, VARDESC** desc) {
    if (!desc) return E_INVALIDARG;
    *desc = nullptr;
    if (index >= data_->vars.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &data_->vars[index]->desc;
    return S_OK;
}

STDMETHODIMP QnTypeInfo::GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    for (const auto& f : data_->funcs) {
        if (f->desc.memid != memid) continue;
        if (maxNames == 0) return S_OK;
        names[(*count)++] = Bstr(f->name);
        for (size_t i = 0; i < f->paramNames.size() && *count < maxNames; ++i)
            names[(*count)++] = Bstr(f->paramNames[i]);
        return S_OK;
    }
    for (const auto& v : data_->vars) {
        if (v->desc.memid != memid) continue;
        if (maxNames > 0) names[(*count)++] = Bstr(v->name);
        return S_OK;
    }
    // A member of a base interface.
    BaseWalk walk;
    if (!walk.TooDeep() && !data_->impls.empty() && attr_.typekind != TKIND_COCLASS) {
        QnComPtr<ITypeInfo> base;
        if (SUCCEEDED(GetRefTypeInfo(data_->impls[0].ref, base.Receive())))
            return base->GetNames(memid, names, maxNames, count);
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

STDMETHODIMP QnTypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
    if (!ref) return E_INVALIDARG;
    if (index == static_cast<UINT>(-1)) {
        if (attr_.typekind == TKIND_DISPATCH && (attr_.wTypeFlags & TYPEFLAG_FDUAL)) {
            *ref = data_->self | kInterfaceView;
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    if (index >= data_->impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ref = data_->impls[index].ref;
    return S_OK;
}

STDMETHODIMP QnTypeInfo::GetImplTypeFlags(UINT index, INT* flags) {
    if (!flags) return E_INVALIDARG;
    if (index >= data_->impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = data_->impls[index].flags;
    return S_OK;
}

STDMETHODIMP QnTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
    return QnTypeInfoGetIDsOfNames(this, names, count, ids);
}

STDMETHODIMP QnTypeInfo::Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    return QnTypeInfoInvoke(this, instance, memid, flags, params, result, exception, argError);
}

STDMETHODIMP QnTypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext,
                                          BSTR* helpFile) {
    const std::u16string* n = nullptr;
    const std::u16string* d = nullptr;
    DWORD context = 0;
    if (memid == MEMBERID_NIL) {
        n = &data_->name;
        d = &data_->doc;
        context = data_->helpContext;
    }
    for (size_t i = 0; !n && i < data_->funcs.size(); ++i) {
        const FuncData& f = *data_->funcs[i];
        if (f.desc.memid == memid) n = &f.name, d = &f.doc, context = f.helpContext;
    }
    for (size_t i = 0; !n && i < data_->vars.size(); ++i) {
        const VarData& v = *data_->vars[i];
        if (v.desc.memid == memid) n = &v.name, d = &v.doc, context = v.helpContext;
    }
    if (!n) {
        BaseWalk walk;
        if (!walk.TooDeep() && !data_->impls.empty() && attr_.typekind != TKIND_COCLASS) {
            QnComPtr<ITypeInfo> base;
            if (SUCCEEDED(GetRefTypeInfo(data_->impls[0].ref, base.Receive())))
                return base->GetDocumentation(memid, name, doc, helpContext, helpFile);
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    if (name) *name = Bstr(*n);
    if (doc) *doc = d->empty() ? nullptr : Bstr(*d);
    if (helpContext) *helpContext = context;
    if (helpFile) *helpFile = lib_->HelpFile().empty() ? nullptr : Bstr(lib_->HelpFile());
    return S_OK;
}

STDMETHODIMP QnTypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
    return lib_->RefTypeInfo(ref, info);
}

STDMETHODIMP QnTypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (lib) {
        *lib = lib_;
        lib_->AddRef();
    }
    if (index) *index = index_;
    return S_OK;
}

} // namespace qncom
