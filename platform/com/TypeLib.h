// Type libraries: the compiled descriptions of a component's interfaces, classes and enumerations
// (the "MSFT" format that widl and midl write), read through ITypeLib and ITypeInfo, registered
// under HKCR\TypeLib and HKCR\Interface, and used to call the members of dual interfaces by name
// (ITypeInfo::GetIDsOfNames and ITypeInfo::Invoke, DispInvoke).
//
// A library is read whole when it is loaded and checked against the bounds of the file at every
// step: a damaged file gives TYPE_E_* or E_* results, never a read outside the file. The
// descriptions that GetTypeAttr, GetFuncDesc and GetVarDesc hand out belong to the library and
// stay valid as long as it does; their Release* members free nothing.
//
// Calls through a vtable (DispCallFunc) follow the x86-64 System V convention for integer and
// pointer arguments (and VARIANTs by value); floating-point arguments and results are refused
// with DISP_E_BADVARTYPE.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#if defined(_WIN32)
#include <oleauto.h>
#endif

#if !defined(_WIN32)
// ---- result codes ------------------------------------------------------------------------------

constexpr HRESULT TYPE_E_BUFFERTOOSMALL = static_cast<HRESULT>(0x80028016);
constexpr HRESULT TYPE_E_FIELDNOTFOUND = static_cast<HRESULT>(0x80028017);
constexpr HRESULT TYPE_E_INVDATAREAD = static_cast<HRESULT>(0x80028018);
constexpr HRESULT TYPE_E_UNSUPFORMAT = static_cast<HRESULT>(0x80028019);
constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801C);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801D);
constexpr HRESULT TYPE_E_UNDEFINEDTYPE = static_cast<HRESULT>(0x80028027);
constexpr HRESULT TYPE_E_INVALIDSTATE = static_cast<HRESULT>(0x80028029);
constexpr HRESULT TYPE_E_WRONGTYPEKIND = static_cast<HRESULT>(0x8002802A);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);
constexpr HRESULT TYPE_E_AMBIGUOUSNAME = static_cast<HRESULT>(0x8002802C);
constexpr HRESULT TYPE_E_BADMODULEKIND = static_cast<HRESULT>(0x800288BD);
constexpr HRESULT TYPE_E_TYPEMISMATCH = static_cast<HRESULT>(0x80028CA0);
constexpr HRESULT TYPE_E_OUTOFBOUNDS = static_cast<HRESULT>(0x80028CA1);
constexpr HRESULT TYPE_E_IOERROR = static_cast<HRESULT>(0x80028CA2);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);
constexpr HRESULT DISP_E_BADCALLEE = static_cast<HRESULT>(0x80020010);

// ---- the types that only descriptions use ------------------------------------------------------

constexpr VARTYPE VT_VOID = 24;
constexpr VARTYPE VT_HRESULT = 25;
constexpr VARTYPE VT_PTR = 26;
constexpr VARTYPE VT_SAFEARRAY = 27;
constexpr VARTYPE VT_CARRAY = 28;
constexpr VARTYPE VT_USERDEFINED = 29;
constexpr VARTYPE VT_LPSTR = 30;
constexpr VARTYPE VT_LPWSTR = 31;
constexpr VARTYPE VT_RECORD = 36;
constexpr VARTYPE VT_INT_PTR = 37;
constexpr VARTYPE VT_UINT_PTR = 38;

using HREFTYPE = DWORD;

enum TYPEKIND {
    TKIND_ENUM = 0,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
    TKIND_MAX
};

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };

enum REGKIND { REGKIND_DEFAULT = 0, REGKIND_REGISTER, REGKIND_NONE };

enum FUNCKIND { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };

enum INVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8
};

enum CALLCONV {
    CC_FASTCALL = 0,
    CC_CDECL = 1,
    CC_MSCPASCAL = 2,
    CC_PASCAL = 2,
    CC_MACPASCAL = 3,
    CC_STDCALL = 4,
    CC_FPFASTCALL = 5,
    CC_SYSCALL = 6,
    CC_MPWCDECL = 7,
    CC_MPWPASCAL = 8,
    CC_MAX = 9
};

enum VARKIND { VAR_PERINSTANCE = 0, VAR_STATIC, VAR_CONST, VAR_DISPATCH };

enum LIBFLAGS : WORD {
    LIBFLAG_FRESTRICTED = 0x1,
    LIBFLAG_FCONTROL = 0x2,
    LIBFLAG_FHIDDEN = 0x4,
    LIBFLAG_FHASDISKIMAGE = 0x8
};

enum TYPEFLAGS : WORD {
    TYPEFLAG_FAPPOBJECT = 0x1,
    TYPEFLAG_FCANCREATE = 0x2,
    TYPEFLAG_FLICENSED = 0x4,
    TYPEFLAG_FPREDECLID = 0x8,
    TYPEFLAG_FHIDDEN = 0x10,
    TYPEFLAG_FCONTROL = 0x20,
    TYPEFLAG_FDUAL = 0x40,
    TYPEFLAG_FNONEXTENSIBLE = 0x80,
    TYPEFLAG_FOLEAUTOMATION = 0x100,
    TYPEFLAG_FRESTRICTED = 0x200,
    TYPEFLAG_FAGGREGATABLE = 0x400,
    TYPEFLAG_FREPLACEABLE = 0x800,
    TYPEFLAG_FDISPATCHABLE = 0x1000,
    TYPEFLAG_FREVERSEBIND = 0x2000,
    TYPEFLAG_FPROXY = 0x4000
};

enum FUNCFLAGS : WORD {
    FUNCFLAG_FRESTRICTED = 0x1,
    FUNCFLAG_FSOURCE = 0x2,
    FUNCFLAG_FBINDABLE = 0x4,
    FUNCFLAG_FREQUESTEDIT = 0x8,
    FUNCFLAG_FDISPLAYBIND = 0x10,
    FUNCFLAG_FDEFAULTBIND = 0x20,
    FUNCFLAG_FHIDDEN = 0x40,
    FUNCFLAG_FUSESGETLASTERROR = 0x80,
    FUNCFLAG_FDEFAULTCOLLELEM = 0x100,
    FUNCFLAG_FUIDEFAULT = 0x200,
    FUNCFLAG_FNONBROWSABLE = 0x400,
    FUNCFLAG_FREPLACEABLE = 0x800,
    FUNCFLAG_FIMMEDIATEBIND = 0x1000
};

enum VARFLAGS : WORD {
    VARFLAG_FREADONLY = 0x1,
    VARFLAG_FSOURCE = 0x2,
    VARFLAG_FBINDABLE = 0x4,
    VARFLAG_FREQUESTEDIT = 0x8,
    VARFLAG_FDISPLAYBIND = 0x10,
    VARFLAG_FDEFAULTBIND = 0x20,
    VARFLAG_FHIDDEN = 0x40,
    VARFLAG_FRESTRICTED = 0x80
};

constexpr USHORT PARAMFLAG_NONE = 0x0;
constexpr USHORT PARAMFLAG_FIN = 0x1;
constexpr USHORT PARAMFLAG_FOUT = 0x2;
constexpr USHORT PARAMFLAG_FLCID = 0x4;
constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;
constexpr USHORT PARAMFLAG_FHASCUSTDATA = 0x40;

constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;
constexpr INT IMPLTYPEFLAG_FRESTRICTED = 0x4;
constexpr INT IMPLTYPEFLAG_FDEFAULTVTABLE = 0x8;

constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// ---- descriptions ------------------------------------------------------------------------------

struct ARRAYDESC;

struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;  // VT_PTR, VT_SAFEARRAY: the element
        ARRAYDESC* lpadesc; // VT_CARRAY
        HREFTYPE hreftype;  // VT_USERDEFINED: for GetRefTypeInfo
    };
    VARTYPE vt;
};

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct ARRAYDESC {
    TYPEDESC tdescElem;
    USHORT cDims;
    SAFEARRAYBOUND rgbounds[1]; // cDims of them
};

struct PARAMDESCEX {
    ULONG cBytes;
    VARIANTARG varDefaultValue;
};

struct PARAMDESC {
    PARAMDESCEX* pparamdescex; // with PARAMFLAG_FHASDEFAULT
    USHORT wParamFlags;
};

struct IDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias; // TKIND_ALIAS
    IDLDESC idldescType;
};

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam; // cParams of them
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft; // byte offset of the member in the vtable
    SHORT cScodes;
    ELEMDESC elemdescFunc; // the result
    WORD wFuncFlags;
};

struct VARDESC {
    MEMBERID memid;
    LPOLESTR lpstrSchema;
    union {
        ULONG oInst;         // VAR_PERINSTANCE
        VARIANT* lpvarValue; // VAR_CONST
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};

// ---- the interfaces ----------------------------------------------------------------------------

inline constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeComp = {0x00020403, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Binding by name at compile time; no member of this layer hands one out (E_NOTIMPL).
struct ITypeComp;
struct ITypeLib;

struct ITypeInfo : IUnknown {
    STDMETHOD(GetTypeAttr)(TYPEATTR** attr) = 0;
    STDMETHOD(GetTypeComp)(ITypeComp** comp) = 0;
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** desc) = 0;
    STDMETHOD(GetVarDesc)(UINT index, VARDESC** desc) = 0;
    // The member's name, then its parameters' names.
    STDMETHOD(GetNames)(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) = 0;
    // Index -1 of a dual interface's dispatch description: its vtable description.
    STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* ref) = 0;
    STDMETHOD(GetImplTypeFlags)(UINT index, INT* flags) = 0;
    STDMETHOD(GetIDsOfNames)(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    STDMETHOD(Invoke)
    (void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
     UINT* argError) = 0;
    // MEMBERID_NIL: the type itself.
    STDMETHOD(GetDocumentation)
    (MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
    STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) = 0;
    STDMETHOD(GetRefTypeInfo)(HREFTYPE ref, ITypeInfo** info) = 0;
    STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND kind, void** address) = 0;
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) = 0;
    STDMETHOD(GetMops)(MEMBERID memid, BSTR* mops) = 0;
    STDMETHOD(GetContainingTypeLib)(ITypeLib** lib, UINT* index) = 0;
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* attr) = 0;
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* desc) = 0;
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC* desc) = 0;

protected:
    ~ITypeInfo() = default;
};
using LPTYPEINFO = ITypeInfo*;

struct ITypeLib : IUnknown {
    STDMETHOD_(UINT, GetTypeInfoCount)() = 0;
    STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** info) = 0;
    STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* kind) = 0;
    STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** info) = 0;
    STDMETHOD(GetLibAttr)(TLIBATTR** attr) = 0;
    STDMETHOD(GetTypeComp)(ITypeComp** comp) = 0;
    // Index -1: the library itself.
    STDMETHOD(GetDocumentation)(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
    // Whether a type or member of the library has the name (compared without regard to case);
    // when it does, the name is overwritten with the library's spelling. `hash` is ignored.
    STDMETHOD(IsName)(LPOLESTR name, ULONG hash, BOOL* found) = 0;
    STDMETHOD(FindName)
    (LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, USHORT* found) = 0;
    STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* attr) = 0;

protected:
    ~ITypeLib() = default;
};
using LPTYPELIB = ITypeLib*;

// ---- loading and registration ------------------------------------------------------------------

// A ".tlb" file, or the TYPELIB resource of a module: "<module>" is resource 1, "<module>\N"
// resource N. TYPE_E_CANTLOADLIBRARY when the file is missing or holds no such resource,
// TYPE_E_UNSUPFORMAT for a file in another format, TYPE_E_INVDATAREAD for a damaged one.
HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib);
// REGKIND_REGISTER also registers the library under the path given (made absolute).
// REGKIND_DEFAULT and REGKIND_NONE leave the registry alone.
HRESULT LoadTypeLibEx(LPCOLESTR path, REGKIND kind, ITypeLib** lib);

// The registered library with the same major version and the highest minor version at least
// `minor`, for the locale `lcid`, its primary language or the neutral locale (0), in that order.
// TYPE_E_LIBNOTREGISTERED when there is none.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);
// The path under which LoadRegTypeLib would find the library.
HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, BSTR* path);

// Writes, in HKCR:
//   TypeLib\{libid}\<maj.min>            (default) the library's help string (else its name)
//   TypeLib\{libid}\<maj.min>\0\win64    (default) fullPath
//   TypeLib\{libid}\<maj.min>\FLAGS      (default) the library flags, in hexadecimal
//   TypeLib\{libid}\<maj.min>\HELPDIR    (default) helpDir, only when one is given
// and for every dual, oleautomation or dispatch interface:
//   Interface\{iid}                      (default) its name
//   Interface\{iid}\ProxyStubClsid       (default) the universal marshaler for oleautomation and
//   Interface\{iid}\ProxyStubClsid32       dual interfaces, the dispatch one for dispinterfaces
//   Interface\{iid}\TypeLib              (default) {libid}, "Version" maj.min
// Versions are written in hexadecimal, as Windows does. TYPE_E_REGISTRYACCESS when a key cannot
// be written.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);
// Removes what RegisterTypeLib wrote for that version: an Interface key only when its TypeLib key
// names this library, the {libid} key only when no other version is left under it.
// TYPE_E_REGISTRYACCESS when the version is not registered.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

// ---- calls through type information ------------------------------------------------------------

// Calls the member at byte offset `vtableOffset` of the vtable of `instance`, which gets the
// object as its first argument. Arguments are given by type and value: integer types, BSTR,
// VT_BOOL, VT_ERROR, interface pointers and every VT_BYREF type (the pointer is passed) go in
// registers or on the stack as integers; VT_VARIANT passes the VARIANT by value (on the stack).
// The result has type `returnType` (VT_EMPTY and VT_VOID: none). DISP_E_BADVARTYPE for a type
// this layer cannot pass (floating point, records), DISP_E_BADCALLEE for a null object or
// vtable, E_INVALIDARG for more arguments than fit in 24 stack slots. Only CC_STDCALL and
// CC_CDECL are taken; both mean the platform's one convention.
HRESULT DispCallFunc(void* instance, ULONG_PTR vtableOffset, CALLCONV callConv, VARTYPE returnType,
                     UINT argCount, VARTYPE* argTypes, VARIANTARG** args, VARIANT* result);

// IDispatch members for an object that implements a dual interface described by `info`.
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID member, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError);
// An IDispatch for `object` (the dual or vtable interface `instance` described by `info`) that
// forwards to DispGetIDsOfNames and DispInvoke; it is aggregated by `outer` (its QueryInterface,
// AddRef and Release go there) and answers IID_IDispatch and IID_IUnknown.
HRESULT CreateStdDispatch(IUnknown* outer, void* instance, ITypeInfo* info, IUnknown** dispatch);

// A library read from memory (the bytes are copied).
HRESULT QnLoadTypeLibFromMemory(const void* bytes, size_t size, ITypeLib** lib);
#endif // !_WIN32

// The highest version registered for the library, whatever its major version.
HRESULT QnLoadHighestRegTypeLib(REFGUID libid, LCID lcid, ITypeLib** lib);

// The automation type that a parameter of type `desc` takes in a VARIANT: VT_DISPATCH or
// VT_UNKNOWN for interface pointers, VT_I4 for enumerations, VT_BYREF|T for other pointers,
// VT_ARRAY|T for safe arrays. DISP_E_BADVARTYPE for what a VARIANT cannot hold.
HRESULT QnAutomationTypeOf(ITypeInfo* owner, const TYPEDESC& desc, VARTYPE* vt);
