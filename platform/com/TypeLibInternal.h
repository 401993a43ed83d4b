// Inside the type-library layer: the library as read from the "MSFT" format and the type
// information objects over it, shared by the reader, the type objects and the loader.
// Private to platform/com: only its own sources and tests include this file.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ObjectImpl.h"
#include "platform/com/TypeLib.h"

namespace qncom {

constexpr size_t kHeaderSize = 0x54;
constexpr size_t kTypeRecordSize = 0x64;
constexpr int kSegments = 15;
constexpr int kMaxTypeDepth = 32;
// Hreftypes of this layer's making: the vtable description of a dual interface.
constexpr HREFTYPE kInterfaceView = 0x80000000u;

enum Segment {
    kSegTypeInfo = 0,
    kSegImpInfo,
    kSegImpFiles,
    kSegRefTab,
    kSegGuidHash,
    kSegGuid,
    kSegNameHash,
    kSegName,
    kSegString,
    kSegTypeDesc,
    kSegArrayDesc,
    kSegCustData,
    kSegCdGuids,
};

// Bounds-checked little-endian reads over the file.
class Bytes {
public:
    Bytes(const BYTE* data, size_t size) : data_(data), size_(size) {}
    size_t Size() const { return size_; }
    bool Has(int64_t offset, int64_t length) const {
        return offset >= 0 && length >= 0 && static_cast<uint64_t>(offset) <= size_ &&
               static_cast<uint64_t>(length) <= size_ - static_cast<uint64_t>(offset);
    }
    bool I32(int64_t offset, int32_t& v) const {
        if (!Has(offset, 4)) return false;
        const BYTE* p = data_ + offset;
        v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        return true;
    }
    bool I16(int64_t offset, int16_t& v) const {
        if (!Has(offset, 2)) return false;
        const BYTE* p = data_ + offset;
        v = static_cast<int16_t>(p[0] | p[1] << 8);
        return true;
    }
    const BYTE* At(int64_t offset) const { return data_ + offset; }

private:
    const BYTE* data_;
    size_t size_;
};

struct Seg {
    int64_t offset = 0;
    int64_t length = 0;
};

// The description of one type as read, shared by both views of a dual interface.
struct ParamData {
    std::u16string name;
};

struct FuncData {
    FUNCDESC desc{};
    std::u16string name;
    std::vector<std::u16string> paramNames;
    std::vector<ELEMDESC> params;
    std::u16string doc;
    DWORD helpContext = 0;
};

struct VarData {
    VarData() = default;
    VarData(const VarData&) = delete;
    VarData& operator=(const VarData&) = delete;
    ~VarData() { VariantClear(&value); } // a constant's text
    VARDESC desc{};
    std::u16string name;
    VARIANT value{};
    std::u16string doc;
    DWORD helpContext = 0;
};

struct ImplData {
    HREFTYPE ref = 0;
    INT flags = 0;
};

struct TypeData {
    TYPEATTR attr{};
    HREFTYPE self = 0; // the offset of the record: how other types refer to this one
    std::u16string name;
    std::u16string doc;
    DWORD helpContext = 0;
    std::vector<std::unique_ptr<FuncData>> funcs;
    std::vector<std::unique_ptr<VarData>> vars;
    std::vector<ImplData> impls;
};

inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

inline BSTR Bstr(const std::u16string& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

class QnTypeLib;

class QnTypeInfo final : public QnPartImpl<ITypeInfo> {
public:
    // A type lives as long as its library: it counts there.
    QnTypeInfo(QnTypeLib* lib, const TypeData* data, UINT index, bool interfaceView);
    STDMETHODIMP GetTypeAttr(TYPEATTR** attr) override;
    STDMETHODIMP GetTypeComp(ITypeComp** comp) override;
    STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** desc) override;
    STDMETHODIMP GetVarDesc(UINT index, VARDESC** desc) override;
    STDMETHODIMP GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override;
    STDMETHODIMP GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
    STDMETHODIMP GetImplTypeFlags(UINT index, INT* flags) override;
    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    STDMETHODIMP Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;
    STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext,
                                  BSTR* helpFile) override;
    STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
    STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetMops(MEMBERID, BSTR* mops) override {
        if (mops) *mops = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR*) override {}
    STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC*) override {}
    STDMETHODIMP_(void) ReleaseVarDesc(VARDESC*) override {}

protected:
    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{IID_ITypeInfo, static_cast<ITypeInfo*>(this)}});
    }

private:
    QnTypeLib* lib_;
    const TypeData* data_;
    UINT index_;
    TYPEATTR attr_;
};

class QnTypeLib final : public QnObjectImpl<ITypeLib> {
public:
    QnTypeLib() = default;
    ~QnTypeLib() {
        for (PARAMDESCEX& d : defaults_)
            VariantClear(&d.varDefaultValue);
    }
    // Reads the whole library.
    HRESULT Load(const BYTE* data, size_t size);

    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{IID_ITypeLib, static_cast<ITypeLib*>(this)}});
    }
    STDMETHODIMP_(UINT) GetTypeInfoCount() override { return static_cast<UINT>(types_.size()); }
    STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (index >= types_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *info = infos_[index].get();
        (*info)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_INVALIDARG;
        if (index >= types_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = types_[index]->attr.typekind;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        for (size_t i = 0; i < types_.size(); ++i) {
            if (types_[i]->attr.guid == guid && !(guid == GUID_NULL))
                return GetTypeInfo(static_cast<UINT>(i), info);
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    STDMETHODIMP GetLibAttr(TLIBATTR** attr) override {
        if (!attr) return E_INVALIDARG;
        *attr = &libAttr_;
        return S_OK;
    }
    STDMETHODIMP GetTypeComp(ITypeComp** comp) override {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                  BSTR* helpFile) override {
        if (index == -1) {
            if (name) *name = Bstr(name_);
            if (doc) *doc = doc_.empty() ? nullptr : Bstr(doc_);
            if (helpContext) *helpContext = helpContext_;
            if (helpFile) *helpFile = helpFile_.empty() ? nullptr : Bstr(helpFile_);
            return S_OK;
        }
        if (index < 0 || static_cast<size_t>(index) >= types_.size()) return TYPE_E_ELEMENTNOTFOUND;
        return infos_[index]->GetDocumentation(MEMBERID_NIL, name, doc, helpContext, helpFile);
    }
    STDMETHODIMP IsName(LPOLESTR name, ULONG, BOOL* found) override {
        if (!name || !found) return E_INVALIDARG;
        *found = FALSE;
        const std::u16string* match = MatchName(name);
        if (match) {
            std::memcpy(name, match->data(), match->size() * sizeof(char16_t));
            *found = TRUE;
        }
        return S_OK;
    }
    // The library's spelling of a type, member or parameter name.
    const std::u16string* MatchName(const OLECHAR* name) const {
        const std::u16string_view wanted(name);
        for (const auto& t : types_) {
            if (EqualNoCase(t->name, wanted)) return &t->name;
            for (const auto& f : t->funcs) {
                if (EqualNoCase(f->name, wanted)) return &f->name;
                for (const auto& p : f->paramNames)
                    if (EqualNoCase(p, wanted)) return &p;
            }
            for (const auto& v : t->vars)
                if (EqualNoCase(v->name, wanted)) return &v->name;
        }
        return nullptr;
    }
    STDMETHODIMP FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* found) override {
        if (!name || !infos || !ids || !found || *found == 0) return E_INVALIDARG;
        const USHORT max = *found;
        USHORT n = 0;
        for (size_t i = 0; i < types_.size() && n < max; ++i) {
            const TypeData& t = *types_[i];
            MEMBERID id = MEMBERID_NIL;
            bool hit = EqualNoCase(t.name, name);
            for (size_t f = 0; !hit && f < t.funcs.size(); ++f) {
                if (EqualNoCase(t.funcs[f]->name, name)) hit = true, id = t.funcs[f]->desc.memid;
            }
            for (size_t v = 0; !hit && v < t.vars.size(); ++v) {
                if (EqualNoCase(t.vars[v]->name, name)) hit = true, id = t.vars[v]->desc.memid;
            }
            if (!hit) continue;
            infos[n] = infos_[i].get();
            infos[n]->AddRef();
            ids[n] = id;
            ++n;
        }
        *found = n;
        return S_OK;
    }
    STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR*) override {}

    // ---- for the type descriptions ----
    HRESULT RefTypeInfo(HREFTYPE ref, ITypeInfo** info);
    const TypeData* TypeAt(UINT index) const { return types_[index].get(); }
    const std::u16string& HelpFile() const { return helpFile_; }

private:
    HRESULT ReadHeader(const Bytes& b);
    HRESULT ReadType(const Bytes& b, UINT index, int64_t recordOffset);
    HRESULT ReadMembers(const Bytes& b, TypeData& t, int32_t memOffset, int cFuncs, int cVars);
    HRESULT ReadFunc(const Bytes& b, TypeData& t, int64_t at, int64_t end, int32_t memid, int32_t nameOffset,
                     const FuncData* previous, std::unique_ptr<FuncData>& out);
    HRESULT ReadVar(const Bytes& b, int64_t at, int64_t end, int32_t memid, int32_t nameOffset,
                    std::unique_ptr<VarData>& out);
    HRESULT ReadTypeDesc(const Bytes& b, int32_t encoded, TYPEDESC& out, int depth);
    HRESULT ReadValue(const Bytes& b, int32_t encoded, VARIANT& out);
    HRESULT ReadName(const Bytes& b, int32_t offset, std::u16string& out);
    HRESULT ReadString(const Bytes& b, int32_t offset, std::u16string& out);
    HRESULT ReadGuid(const Bytes& b, int32_t offset, GUID& out);
    HRESULT ResolveImport(HREFTYPE ref, ITypeInfo** info);

    Seg segs_[kSegments];
    std::vector<int32_t> typeOffsets_;
    int ptrSize_ = 8;
    int32_t dispatchRef_ = -1;
    TLIBATTR libAttr_{};
    std::u16string name_, doc_, helpFile_;
    DWORD helpContext_ = 0;
    std::vector<std::unique_ptr<TypeData>> types_;
    std::vector<std::unique_ptr<QnTypeInfo>> infos_;     // one per type
    std::vector<std::unique_ptr<QnTypeInfo>> dualViews_; // vtable views of dual interfaces, by type
    std::deque<TYPEDESC> typeNodes_;                     // what TYPEDESC.lptdesc points at
    std::deque<std::vector<BYTE>> arrayNodes_;           // what TYPEDESC.lpadesc points at
    std::deque<PARAMDESCEX> defaults_;
    std::vector<BYTE> importData_; // the import tables, for late resolution
    Seg importInfo_, importFiles_, guids_;
};

} // namespace qncom
