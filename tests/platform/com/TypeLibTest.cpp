// Type libraries: reading the add-in's library and the tests' own, loading from modules,
// registration and the version rules of LoadRegTypeLib, calls by name through type information,
// event sinks described by a registered library, and damaged files.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispEventSink.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ObjBase.h"
#include "platform/com/TypeLib.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace {

const std::string kTypeLibDir = QN_TYPELIB_DIR;
const std::string kAddinTlb = kTypeLibDir + "/QnFernwickExt.tlb";
const std::string kTestTlb = kTypeLibDir + "/QnTestTypes.tlb";

constexpr GUID kAddinLibid = {0x411ABB77, 0xD284, 0x4DDB, {0x89, 0xF6, 0x4C, 0xC9, 0x1E, 0x75, 0x5C, 0x33}};
constexpr IID kIQnFernwickAddin = {
    0x52820E43, 0xA058, 0x4DCB, {0x8E, 0x20, 0xB9, 0x69, 0xD6, 0x82, 0xFB, 0xA4}};
constexpr CLSID kQnFernwickAddin = {
    0x52B2003D, 0x6A23, 0x47C3, {0x81, 0xF4, 0x86, 0xEA, 0x37, 0xEA, 0x58, 0xBA}};
constexpr GUID kTestLibid = {0x6B1D3E10, 0x5A0C, 0x4C43, {0x9F, 0x7E, 0x2D, 0x4C, 0x1B, 0x7A, 0x9E, 0x00}};
constexpr IID kICalculator = {0x6B1D3E10, 0x5A0C, 0x4C43, {0x9F, 0x7E, 0x2D, 0x4C, 0x1B, 0x7A, 0x9E, 0x01}};
constexpr IID kCalculatorEvents = {
    0x6B1D3E10, 0x5A0C, 0x4C43, {0x9F, 0x7E, 0x2D, 0x4C, 0x1B, 0x7A, 0x9E, 0x02}};

std::u16string W(const std::string& s) {
    return QnUtf8ToWide(s);
}

ITypeLib* Load(const std::string& path) {
    ITypeLib* lib = nullptr;
    EXPECT_EQ(LoadTypeLib(W(path).c_str(), &lib), S_OK) << path;
    return lib;
}

std::string NameOf(ITypeInfo* info, MEMBERID id = MEMBERID_NIL, std::string* doc = nullptr) {
    QnBstr name, text;
    EXPECT_EQ(info->GetDocumentation(id, name.Receive(), text.Receive(), nullptr, nullptr), S_OK);
    if (doc) *doc = text.ToAnsi();
    return name.ToAnsi();
}

std::string GuidText(REFGUID g) {
    OLECHAR buffer[40];
    StringFromGUID2(g, buffer, 40);
    return QnWideToUtf8(buffer);
}

// ---- reading -----------------------------------------------------------------------------------

TEST(TypeLibRead, AddinLibraryDescribesItsInterfaceAndClass) {
    QnComPtr<ITypeLib> lib;
    lib.Attach(Load(kAddinTlb));
    ASSERT_TRUE(lib);
    TLIBATTR* la = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
    EXPECT_EQ(la->guid, kAddinLibid);
    EXPECT_EQ(la->wMajorVerNum, 1);
    EXPECT_EQ(la->wMinorVerNum, 0);
    EXPECT_EQ(la->syskind, SYS_WIN64);
    lib->ReleaseTLibAttr(la);
    QnBstr name, doc;
    ASSERT_EQ(lib->GetDocumentation(-1, name.Receive(), doc.Receive(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.ToAnsi(), "QnFernwickExtLib");
    EXPECT_EQ(doc.ToAnsi(), "QnFernwickExt 1.0 Type Library");

    QnComPtr<ITypeInfo> addin;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kIQnFernwickAddin, addin.Receive()), S_OK);
    std::string help;
    EXPECT_EQ(NameOf(addin.Get(), MEMBERID_NIL, &help), "IQnFernwickAddin");
    EXPECT_EQ(help, "IQnFernwickAddin Interface");
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(addin->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_DISPATCH);
    EXPECT_EQ(ta->wTypeFlags,
              TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    EXPECT_EQ(ta->cFuncs, 3);
    EXPECT_EQ(ta->cImplTypes, 1);
    EXPECT_EQ(ta->cbSizeVft, 10 * sizeof(void*));

    // Slot order, dispatch ids, vtable offsets after IDispatch's seven members.
    const char* names[] = {"OnRibbonLoad", "OnExportButtonClicked", "GetExportBtnImage"};
    for (UINT i = 0; i < 3; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(addin->GetFuncDesc(i, &f), S_OK);
        EXPECT_EQ(f->memid, static_cast<MEMBERID>(i + 1));
        EXPECT_EQ(NameOf(addin.Get(), f->memid), names[i]);
        EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
        EXPECT_EQ(f->invkind, INVOKE_FUNC);
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
        EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_DISPATCH);
        EXPECT_EQ(f->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
        EXPECT_EQ(f->cParams, i == 2 ? 2 : 1);
        addin->ReleaseFuncDesc(f);
    }
    // GetExportBtnImage([in] IDispatch* pControl, [out, retval] IPictureDisp** ppdispImage)
    FUNCDESC* image = nullptr;
    ASSERT_EQ(addin->GetFuncDesc(2, &image), S_OK);
    const ELEMDESC& out = image->lprgelemdescParam[1];
    EXPECT_EQ(out.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    ASSERT_EQ(out.tdesc.vt, VT_PTR);
    ASSERT_EQ(out.tdesc.lptdesc->vt, VT_PTR);
    ASSERT_EQ(out.tdesc.lptdesc->lptdesc->vt, VT_USERDEFINED);
    QnComPtr<ITypeInfo> picture;
    ASSERT_EQ(addin->GetRefTypeInfo(out.tdesc.lptdesc->lptdesc->hreftype, picture.Receive()), S_OK);
    EXPECT_EQ(NameOf(picture.Get()), "IPictureDisp");
    // The system's interfaces are not the library's own: they come from the system's stdole
    // (here the one the emulation carries, registered nowhere), and the library holds only its
    // interface and its class.
    EXPECT_EQ(lib->GetTypeInfoCount(), 2u);
    constexpr GUID kStdOle = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    QnComPtr<ITypeLib> container;
    UINT index = 0;
    ASSERT_EQ(picture->GetContainingTypeLib(container.Receive(), &index), S_OK);
    TLIBATTR* ca = nullptr;
    ASSERT_EQ(container->GetLibAttr(&ca), S_OK);
    EXPECT_EQ(ca->guid, kStdOle);
    EXPECT_EQ(ca->wMajorVerNum, 2);
    container->ReleaseTLibAttr(ca);
    VARTYPE vt = 0;
    EXPECT_EQ(QnAutomationTypeOf(addin.Get(), out.tdesc, &vt), S_OK);
    EXPECT_EQ(vt, VT_BYREF | VT_DISPATCH);
    BSTR all[3] = {};
    UINT got = 0;
    ASSERT_EQ(addin->GetNames(3, all, 3, &got), S_OK);
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(QnBstrToAnsi(all[1]), "pControl");
    EXPECT_EQ(QnBstrToAnsi(all[2]), "ppdispImage");
    for (BSTR b : all)
        SysFreeString(b);

    // The dual interface's two halves: the base is IDispatch, -1 is the vtable description.
    HREFTYPE ref = 0;
    QnComPtr<ITypeInfo> base, vtable;
    ASSERT_EQ(addin->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(addin->GetRefTypeInfo(ref, base.Receive()), S_OK);
    EXPECT_EQ(NameOf(base.Get()), "IDispatch");
    ASSERT_EQ(addin->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ASSERT_EQ(addin->GetRefTypeInfo(ref, vtable.Receive()), S_OK);
    TYPEATTR* va = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&va), S_OK);
    EXPECT_EQ(va->typekind, TKIND_INTERFACE);
    EXPECT_EQ(va->guid, kIQnFernwickAddin);

    // The class.
    QnComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kQnFernwickAddin, coclass.Receive()), S_OK);
    EXPECT_EQ(NameOf(coclass.Get(), MEMBERID_NIL, &help), "QnFernwickAddin");
    EXPECT_EQ(help, "QnFernwickAddin Class");
    ASSERT_EQ(coclass->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_COCLASS);
    EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FCANCREATE);
    INT implFlags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &implFlags), S_OK);
    EXPECT_EQ(implFlags, IMPLTYPEFLAG_FDEFAULT);
    QnComPtr<ITypeInfo> implemented;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, implemented.Receive()), S_OK);
    EXPECT_EQ(NameOf(implemented.Get()), "IQnFernwickAddin");
    EXPECT_EQ(coclass->GetRefTypeOfImplType(1, &ref), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeLibRead, EnumerationsPropertiesAndNames) {
    QnComPtr<ITypeLib> lib;
    lib.Attach(Load(kTestTlb));
    ASSERT_TRUE(lib);
    ITypeInfo* infos[4] = {};
    MEMBERID ids[4] = {};
    USHORT found = 4;
    OLECHAR name[] = u"calcmode_negate";
    ASSERT_EQ(lib->FindName(name, 0, infos, ids, &found), S_OK);
    ASSERT_EQ(found, 1);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(infos[0]->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_ENUM);
    ASSERT_EQ(ta->cVars, 3);
    VARDESC* v = nullptr;
    ASSERT_EQ(infos[0]->GetVarDesc(2, &v), S_OK);
    EXPECT_EQ(v->varkind, VAR_CONST);
    EXPECT_EQ(v->lpvarValue->vt, VT_I4);
    EXPECT_EQ(v->lpvarValue->lVal, 7);
    EXPECT_EQ(v->memid, ids[0]);
    infos[0]->Release();
    BOOL isName = FALSE;
    OLECHAR spelled[] = u"DESCRIBE";
    ASSERT_EQ(lib->IsName(spelled, 0, &isName), S_OK);
    EXPECT_TRUE(isName);
    EXPECT_EQ(std::u16string(spelled), u"Describe");

    // A property's get and put share the id and the name.
    QnComPtr<ITypeInfo> calc;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kICalculator, calc.Receive()), S_OK);
    FUNCDESC* get = nullptr;
    FUNCDESC* put = nullptr;
    ASSERT_EQ(calc->GetFuncDesc(3, &get), S_OK);
    ASSERT_EQ(calc->GetFuncDesc(4, &put), S_OK);
    EXPECT_EQ(get->invkind, INVOKE_PROPERTYGET);
    EXPECT_EQ(put->invkind, INVOKE_PROPERTYPUT);
    EXPECT_EQ(get->memid, put->memid);
    std::string doc;
    EXPECT_EQ(NameOf(calc.Get(), 1, &doc), "Add");
    EXPECT_EQ(doc, "Adds two numbers");
    EXPECT_EQ(calc->GetFuncDesc(10, &get), TYPE_E_ELEMENTNOTFOUND);
}

// ---- loading from modules and files ------------------------------------------------------------

TEST(TypeLibLoad, ModulePathPicksResourceOneOrTheNumberedOne) {
    struct Case {
        std::string path;
        HRESULT expected;
        const char* libraryName;
    };
    const std::string server = QN_TEST_SERVER;
    const Case cases[] = {
        {server, S_OK, "QnTestTypesLib"},
        {server + "\\1", S_OK, "QnTestTypesLib"},
        {server + "\\2", S_OK, "QnFernwickExtLib"},
        {server + "\\3", TYPE_E_CANTLOADLIBRARY, nullptr},
        {QN_NOT_SERVER, TYPE_E_CANTLOADLIBRARY, nullptr},
        {kTestTlb + "\\2", TYPE_E_CANTLOADLIBRARY, nullptr},
        {kTypeLibDir + "/missing.tlb", TYPE_E_CANTLOADLIBRARY, nullptr},
        {kTestTlb, S_OK, "QnTestTypesLib"},
    };
    for (const Case& c : cases) {
        QnComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadTypeLib(W(c.path).c_str(), lib.Receive()), c.expected) << c.path;
        if (!c.libraryName || !lib) continue;
        QnBstr name;
        lib->GetDocumentation(-1, name.Receive(), nullptr, nullptr, nullptr);
        EXPECT_EQ(name.ToAnsi(), c.libraryName) << c.path;
    }
}

// ---- registration ------------------------------------------------------------------------------

void Dump(HKEY key, const std::string& path, std::vector<std::string>& out) {
    char name[512];
    BYTE data[2048];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof(name), dataSize = sizeof(data), type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
        out.push_back(path + "|" + (name[0] ? name : "@") + "=" + reinterpret_cast<char*>(data));
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::string sub = path.empty() ? name : path + "\\" + name;
        out.push_back(sub);
        HKEY child = nullptr;
        ASSERT_EQ(RegOpenKeyExA(key, name, 0, KEY_READ, &child), ERROR_SUCCESS);
        Dump(child, sub, out);
        RegCloseKey(child);
    }
}

std::vector<std::string> Tree() {
    std::vector<std::string> out;
    Dump(HKEY_CLASSES_ROOT, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

void SetText(const std::string& key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

class TypeLibRegistry : public ::testing::Test {
protected:
    void SetUp() override { QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, dir_.file("classes.reg")); }
    void TearDown() override { QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, ""); }
    void Register(const std::string& path) {
        QnComPtr<ITypeLib> lib;
        ASSERT_EQ(LoadTypeLibEx(W(path).c_str(), REGKIND_REGISTER, lib.Receive()), S_OK);
    }
    qntest::TempDir dir_;
};

TEST_F(TypeLibRegistry, RegistrationWritesThePublishedKeysAndUnregistrationTakesThemBack) {
    const std::string lib = "TypeLib\\" + GuidText(kTestLibid);
    const std::string calc = "Interface\\" + GuidText(kICalculator);
    const std::string events = "Interface\\" + GuidText(kCalculatorEvents);
    const std::string automation = "{00020424-0000-0000-C000-000000000046}";
    const std::string dispatch = "{00020420-0000-0000-C000-000000000046}";
    // A foreign interface and library stay whatever happens.
    SetText("Interface\\{11111111-2222-3333-4444-555555555555}\\TypeLib", "",
            "{99999999-2222-3333-4444-555555555555}");
    const std::vector<std::string> before = Tree();

    std::vector<std::string> expected = before;
    const std::vector<std::string> written = {
        "Interface",
        calc,
        calc + "|@=ICalculator",
        calc + "\\ProxyStubClsid",
        calc + "\\ProxyStubClsid|@=" + automation,
        calc + "\\ProxyStubClsid32",
        calc + "\\ProxyStubClsid32|@=" + automation,
        calc + "\\TypeLib",
        calc + "\\TypeLib|@=" + GuidText(kTestLibid),
        calc + "\\TypeLib|Version=1.2",
        events,
        events + "|@=_CalculatorEvents",
        events + "\\ProxyStubClsid",
        events + "\\ProxyStubClsid|@=" + dispatch,
        events + "\\ProxyStubClsid32",
        events + "\\ProxyStubClsid32|@=" + dispatch,
        events + "\\TypeLib",
        events + "\\TypeLib|@=" + GuidText(kTestLibid),
        events + "\\TypeLib|Version=1.2",
        "TypeLib",
        lib,
        lib + "\\1.2",
        lib + "\\1.2|@=Qn test types 1.2",
        lib + "\\1.2\\0",
        lib + "\\1.2\\0\\win64",
        lib + "\\1.2\\0\\win64|@=" + kTestTlb,
        lib + "\\1.2\\FLAGS",
        lib + "\\1.2\\FLAGS|@=0",
    };
    expected.insert(expected.end(), written.begin(), written.end());
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

    Register(kTestTlb);
    EXPECT_EQ(Tree(), expected);
    QnRegistryReset(); // as the file holds them
    EXPECT_EQ(Tree(), expected);
    // Again: the same keys, and the file is not written again (a write would replace it).
    const std::string hive = dir_.file("classes.reg");
    std::filesystem::create_hard_link(hive, hive + ".seen");
    Register(kTestTlb);
    EXPECT_EQ(Tree(), expected);
    EXPECT_TRUE(std::filesystem::equivalent(hive, hive + ".seen"));
    std::filesystem::remove(hive + ".seen");

    // An interface key taken over by another library stays with it.
    SetText(events + "\\TypeLib", "", "{99999999-2222-3333-4444-555555555555}");
    EXPECT_EQ(UnRegisterTypeLib(kTestLibid, 1, 2, 0, SYS_WIN64), S_OK);
    std::vector<std::string> left = Tree();
    EXPECT_TRUE(std::find(left.begin(), left.end(), events) != left.end());
    EXPECT_TRUE(std::find(left.begin(), left.end(), calc) == left.end());
    EXPECT_TRUE(std::find(left.begin(), left.end(), lib) == left.end());
    EXPECT_EQ(UnRegisterTypeLib(kTestLibid, 1, 2, 0, SYS_WIN64), TYPE_E_REGISTRYACCESS);

    // With a help folder, it is written and removed too; the other version stays.
    SetText(lib + "\\1.0\\0\\win64", "", "elsewhere.tlb");
    QnComPtr<ITypeLib> loaded;
    loaded.Attach(Load(kTestTlb));
    ASSERT_EQ(RegisterTypeLib(loaded.Get(), W(kTestTlb).c_str(), u"/help"), S_OK);
    left = Tree();
    EXPECT_TRUE(std::find(left.begin(), left.end(), lib + "\\1.2\\HELPDIR|@=/help") != left.end());
    EXPECT_EQ(UnRegisterTypeLib(kTestLibid, 1, 2, 0, SYS_WIN64), S_OK);
    left = Tree();
    EXPECT_TRUE(std::find(left.begin(), left.end(), lib + "\\1.0\\0\\win64|@=elsewhere.tlb") != left.end());
    EXPECT_TRUE(std::find(left.begin(), left.end(), lib + "\\1.2") == left.end());
}

// A registration whose keys cannot be written says so, and leaves none behind.
TEST_F(TypeLibRegistry, ARegistrationThatCannotBeWrittenFails) {
    qntest::WriteFileBytes(dir_.file("plain"), "not a folder");
    QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, dir_.file("plain/classes.reg"));
    QnComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLibEx(W(kTestTlb).c_str(), REGKIND_REGISTER, lib.Receive()), TYPE_E_REGISTRYACCESS);
    EXPECT_TRUE(Tree().empty());
}

TEST_F(TypeLibRegistry, LoadRegTypeLibTakesTheSameMajorAndTheHighestMinorAtLeastAsked) {
    const std::string lib = "TypeLib\\" + GuidText(kTestLibid);
    SetText(lib + "\\1.2\\0\\win64", "", "one-two");
    SetText(lib + "\\1.a\\0\\win64", "", "one-ten"); // versions are hexadecimal
    SetText(lib + "\\1.5\\409\\win64", "", "one-five-english");
    SetText(lib + "\\2.0\\0\\win64", "", "two");
    struct Case {
        WORD major, minor;
        LCID lcid;
        HRESULT expected;
        const char* path;
    };
    const Case cases[] = {
        {1, 0, 0, S_OK, "one-ten"},
        {1, 10, 0, S_OK, "one-ten"},
        {1, 11, 0, TYPE_E_LIBNOTREGISTERED, nullptr},
        {2, 0, 0x409, S_OK, "two"},
        {3, 0, 0, TYPE_E_LIBNOTREGISTERED, nullptr},
    };
    for (const Case& c : cases) {
        QnBstr path;
        EXPECT_EQ(QueryPathOfRegTypeLib(kTestLibid, c.major, c.minor, c.lcid, path.Receive()), c.expected)
            << c.major << "." << c.minor;
        if (c.path) {
            EXPECT_EQ(path.ToAnsi(), c.path);
        }
    }
    // The highest version, and a registered path that loads.
    SetText(lib + "\\2.1\\0\\win64", "", kTestTlb);
    QnComPtr<ITypeLib> highest;
    ASSERT_EQ(QnLoadHighestRegTypeLib(kTestLibid, 0, highest.Receive()), S_OK);
    QnComPtr<ITypeLib> missing;
    EXPECT_EQ(LoadRegTypeLib(kTestLibid, 1, 0, 0, missing.Receive()), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadRegTypeLib(kAddinLibid, 1, 0, 0, missing.Receive()), TYPE_E_LIBNOTREGISTERED);
}

// ---- calls through type information ------------------------------------------------------------

enum CalcMode { CalcMode_Plain = 0, CalcMode_Double = 1, CalcMode_Negate = 7 };

struct ICalculator : IDispatch {
    STDMETHOD(Add)(LONG a, LONG b, LONG* sum) = 0;
    STDMETHOD(Describe)(BSTR name, VARIANT_BOOL loud, BSTR* text) = 0;
    STDMETHOD(Fail)(LONG code) = 0;
    STDMETHOD(get_Total)(LONG* value) = 0;
    STDMETHOD(put_Total)(LONG value) = 0;
    STDMETHOD(Echo)(VARIANT value, VARIANT* copy) = 0;
    STDMETHOD(Flip)(VARIANT_BOOL* flag) = 0;
    STDMETHOD(Many)(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g, LONG* sum) = 0;
    STDMETHOD(Choose)(CalcMode mode, VARIANT extra, LONG* value) = 0;
    STDMETHOD(Partner)(IDispatch** partner) = 0;

protected:
    ~ICalculator() = default;
};

// A C++ object that answers IDispatch through the library's description of its dual interface.
class Calculator final : public ICalculator, public ISupportErrorInfo {
public:
    explicit Calculator(ITypeInfo* info) : info_(info) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kICalculator)
            *object = static_cast<ICalculator*>(this);
        else if (riid == IID_ISupportErrorInfo)
            *object = static_cast<ISupportErrorInfo*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        *info = info_.Copy();
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return info_->GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        return info_->Invoke(static_cast<ICalculator*>(this), member, flags, params, result, exception,
                             argError);
    }
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == kICalculator ? S_OK : S_FALSE;
    }

    STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
        *sum = a + b;
        return S_OK;
    }
    STDMETHODIMP Describe(BSTR name, VARIANT_BOOL loud, BSTR* text) override {
        std::u16string t = u"name " + QnBstrToWide(name) + (loud == VARIANT_TRUE ? u"!" : u".");
        *text = QnBstrFromWide(t);
        return S_OK;
    }
    STDMETHODIMP Fail(LONG code) override {
        QnSetErrorInfo(kICalculator, u"Calculator", u"The calculator broke");
        return static_cast<HRESULT>(code);
    }
    STDMETHODIMP get_Total(LONG* value) override {
        *value = total_;
        return S_OK;
    }
    STDMETHODIMP put_Total(LONG value) override {
        total_ = value;
        return S_OK;
    }
    STDMETHODIMP Echo(VARIANT value, VARIANT* copy) override { return VariantCopy(copy, &value); }
    STDMETHODIMP Flip(VARIANT_BOOL* flag) override {
        *flag = *flag ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP Many(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g, LONG* sum) override {
        *sum = a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f + 1000000 * g;
        return S_OK;
    }
    STDMETHODIMP Choose(CalcMode mode, VARIANT extra, LONG* value) override {
        *value = static_cast<LONG>(mode) * 10 +
                 (extra.vt == VT_ERROR && extra.scode == DISP_E_PARAMNOTFOUND ? 1 : 2);
        return S_OK;
    }
    STDMETHODIMP Partner(IDispatch** partner) override {
        *partner = this;
        AddRef();
        return S_OK;
    }

    ULONG refs_ = 1;
    LONG total_ = 0;

private:
    QnComPtr<ITypeInfo> info_;
};

VARIANT I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT Str(const char16_t* s) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(s);
    return x;
}

class TypeInfoDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        lib_.Attach(Load(kTestTlb));
        ASSERT_TRUE(lib_);
        ASSERT_EQ(lib_->GetTypeInfoOfGuid(kICalculator, info_.Receive()), S_OK);
        calc_ = std::make_unique<Calculator>(info_.Get());
    }
    // Calls by name with arguments given first-to-last (they are passed last-first).
    HRESULT Call(const char16_t* name, std::vector<VARIANT> args, VARIANT* result,
                 WORD flags = DISPATCH_METHOD, EXCEPINFO* exception = nullptr, UINT* argError = nullptr) {
        DISPID id = 0;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        HRESULT hr = calc_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
        if (FAILED(hr)) return hr;
        std::reverse(args.begin(), args.end());
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        DISPID put = DISPID_PROPERTYPUT;
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &put;
            params.cNamedArgs = 1;
        }
        hr = calc_->Invoke(id, GUID_NULL, 0, flags, &params, result, exception, argError);
        for (VARIANT& v : args)
            VariantClear(&v);
        return hr;
    }
    QnComPtr<ITypeLib> lib_;
    QnComPtr<ITypeInfo> info_;
    std::unique_ptr<Calculator> calc_;
};

TEST_F(TypeInfoDispatch, NamesAreFoundWithoutRegardToCaseWithTheirParameters) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"many"), const_cast<LPOLESTR>(u"G"), const_cast<LPOLESTR>(u"a"),
                        const_cast<LPOLESTR>(u"nope")};
    DISPID ids[4] = {};
    EXPECT_EQ(calc_->GetIDsOfNames(GUID_NULL, names, 4, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], 6);
    EXPECT_EQ(ids[2], 0);
    EXPECT_EQ(ids[3], DISPID_UNKNOWN);
    // Members of the base interface are found too.
    LPOLESTR inherited[] = {const_cast<LPOLESTR>(u"GetTypeInfoCount")};
    EXPECT_EQ(calc_->GetIDsOfNames(GUID_NULL, inherited, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 0x60010000);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Subtract")};
    EXPECT_EQ(calc_->GetIDsOfNames(GUID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
}

TEST_F(TypeInfoDispatch, ArgumentsAreConvertedAndResultsReturned) {
    VARIANT r;
    VariantInit(&r);
    // Text and small integers convert to LONG; the retval comes back.
    VARIANT shortTwo;
    VariantInit(&shortTwo);
    shortTwo.vt = VT_I2;
    shortTwo.iVal = 2;
    ASSERT_EQ(Call(u"Add", {Str(u" 40 "), shortTwo}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 42);
    // A number converts to BSTR, a LONG to VARIANT_BOOL; a BSTR result.
    ASSERT_EQ(Call(u"Describe", {I4(12), I4(1)}, &r), S_OK);
    ASSERT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(QnBstrToWide(r.bstrVal), u"name 12!");
    VariantClear(&r);
    // Seven arguments: five in registers after the object, the rest on the stack.
    ASSERT_EQ(Call(u"Many", {I4(1), I4(2), I4(3), I4(4), I4(5), I4(6), I4(7)}, &r), S_OK);
    EXPECT_EQ(r.lVal, 7654321);
    // A VARIANT by value and a VARIANT result.
    ASSERT_EQ(Call(u"Echo", {Str(u"echo")}, &r), S_OK);
    ASSERT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(QnBstrToWide(r.bstrVal), u"echo");
    VariantClear(&r);
    // An enumeration, an optional argument left out or given.
    ASSERT_EQ(Call(u"Choose", {I4(CalcMode_Negate)}, &r), S_OK);
    EXPECT_EQ(r.lVal, 71);
    ASSERT_EQ(Call(u"Choose", {I4(CalcMode_Double), I4(5)}, &r), S_OK);
    EXPECT_EQ(r.lVal, 12);
    // An interface result.
    ASSERT_EQ(Call(u"Partner", {}, &r), S_OK);
    ASSERT_EQ(r.vt, VT_DISPATCH);
    EXPECT_EQ(r.pdispVal, static_cast<IDispatch*>(calc_.get()));
    VariantClear(&r);
    // Properties.
    ASSERT_EQ(Call(u"Total", {I4(9)}, nullptr, DISPATCH_PROPERTYPUT), S_OK);
    ASSERT_EQ(Call(u"Total", {}, &r, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(r.lVal, 9);
    // In and out through a reference.
    VARIANT_BOOL flag = VARIANT_FALSE;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BOOL;
    ref.byref = &flag;
    ASSERT_EQ(Call(u"Flip", {ref}, nullptr), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(calc_->refs_, 1u);
}

TEST_F(TypeInfoDispatch, WrongCallsAndFailingMembers) {
    VARIANT r;
    VariantInit(&r);
    UINT argError = 99;
    EXPECT_EQ(Call(u"Add", {I4(1)}, &r), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(u"Add", {I4(1), I4(2), I4(3)}, &r), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(u"Add", {I4(1), Str(u"two")}, &r, DISPATCH_METHOD, nullptr, &argError),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);                                    // the last argument is rgvarg[0]
    EXPECT_EQ(Call(u"Flip", {I4(1)}, &r), DISP_E_TYPEMISMATCH); // an [in, out] needs a reference
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(calc_->Invoke(77, GUID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(calc_->Invoke(1, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &none, &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    EXCEPINFO e{};
    ASSERT_EQ(Call(u"Fail", {I4(static_cast<LONG>(E_ACCESSDENIED))}, &r, DISPATCH_METHOD, &e),
              DISP_E_EXCEPTION);
    EXPECT_EQ(e.scode, E_ACCESSDENIED);
    EXPECT_EQ(QnBstrToWide(e.bstrDescription), u"The calculator broke");
    EXPECT_EQ(QnBstrToWide(e.bstrSource), u"Calculator");
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrHelpFile);
}

TEST_F(TypeInfoDispatch, StandardDispatchCallsThroughTheDescription) {
    QnComPtr<IUnknown> inner;
    ASSERT_EQ(CreateStdDispatch(static_cast<ICalculator*>(calc_.get()),
                                static_cast<ICalculator*>(calc_.get()), info_.Get(), inner.Receive()),
              S_OK);
    QnComPtr<IDispatch> dispatch;
    ASSERT_EQ(dispatch.QueryFrom(inner.Get(), IID_IDispatch), S_OK);
    EXPECT_EQ(calc_->refs_, 2u); // the outer object counts the dispatch interface
    std::vector<VARIANT> args = {I4(5), I4(6)};
    DISPPARAMS params{args.data(), nullptr, 2, 0};
    VARIANT r;
    VariantInit(&r);
    ASSERT_EQ(dispatch->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, &r, nullptr, nullptr), S_OK);
    EXPECT_EQ(r.lVal, 11);
    dispatch.Release();
    EXPECT_EQ(calc_->refs_, 1u);
}

TEST(DispCallFunc, RefusesWhatItCannotPass) {
    VARIANT d;
    VariantInit(&d);
    d.vt = VT_R8;
    VARIANTARG* args[] = {&d};
    VARTYPE types[] = {VT_R8};
    void* vtable[1] = {nullptr};
    void* object = vtable;
    VARIANT r;
    EXPECT_EQ(DispCallFunc(&object, 0, CC_STDCALL, VT_ERROR, 1, types, args, &r), DISP_E_BADVARTYPE);
    EXPECT_EQ(DispCallFunc(nullptr, 0, CC_STDCALL, VT_ERROR, 0, nullptr, nullptr, &r), DISP_E_BADCALLEE);
    EXPECT_EQ(DispCallFunc(&object, 0, CC_STDCALL, VT_R8, 0, nullptr, nullptr, &r), DISP_E_BADVARTYPE);
}

// ---- event sinks -------------------------------------------------------------------------------

// An object with the calculator's events.
class EventSource final : public IConnectionPointContainer {
public:
    EventSource() { points_.Add(kCalculatorEvents); }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IConnectionPointContainer) {
            *object = static_cast<IConnectionPointContainer*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return points_.EnumConnectionPoints(points);
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return points_.FindConnectionPoint(iid, point);
    }
    int Fire(DISPID id, std::vector<VARIANT> args) {
        std::reverse(args.begin(), args.end());
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        const int answered = points_.Find(kCalculatorEvents)->FireDispatch(id, &params);
        for (VARIANT& v : args)
            VariantClear(&v);
        return answered;
    }
    QnConnectionPoints points_{this};
};

class CalculatorSink : public QnDispEventSink<CalculatorSink> {
public:
    CalculatorSink(WORD major = kHighestVersion) : QnDispEventSink(kTestLibid, kCalculatorEvents, major, 0) {
        SinkEntry(1, &CalculatorSink::OnComputed);
        SinkEntry(3, &CalculatorSink::OnChanged);
    }
    HRESULT OnComputed(LONG result, BSTR label, VARIANT_BOOL* cancel) {
        seen.push_back("computed " + std::to_string(result) + " " + QnBstrToAnsi(label));
        *cancel = VARIANT_TRUE;
        return S_OK;
    }
    void OnChanged(IDispatch* source, const VARIANT& value, CalcMode mode) {
        seen.push_back("changed " + std::to_string(source != nullptr) + " " + std::to_string(value.vt) + " " +
                       std::to_string(mode));
    }
    std::vector<std::string> seen;
};

TEST_F(TypeLibRegistry, EventSinkGetsTypedArgumentsFromTheRegisteredDescription) {
    EventSource source;
    {
        CalculatorSink unregistered;
        EXPECT_EQ(unregistered.DispEventAdvise(&source), TYPE_E_LIBNOTREGISTERED);
    }
    Register(kTestTlb);
    CalculatorSink wrongVersion(3);
    EXPECT_EQ(wrongVersion.DispEventAdvise(&source), TYPE_E_LIBNOTREGISTERED);

    CalculatorSink sink;
    ASSERT_EQ(sink.DispEventAdvise(&source), S_OK);
    EXPECT_TRUE(sink.IsAdvised());
    EXPECT_EQ(sink.DispEventAdvise(&source), E_UNEXPECTED);

    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BOOL;
    ref.byref = &cancel;
    VARIANT small;
    VariantInit(&small);
    small.vt = VT_I2;
    small.iVal = 5;
    EXPECT_EQ(source.Fire(1, {small, I4(12), ref}), 1); // a number for the label: converted
    EXPECT_EQ(cancel, VARIANT_TRUE);
    EXPECT_EQ(source.Fire(2, {}), 1); // no handler: accepted
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_DISPATCH;
    self.pdispVal = &sink;
    sink.AddRef();
    EXPECT_EQ(source.Fire(3, {self, Str(u"x"), I4(CalcMode_Double)}), 1);
    EXPECT_EQ(source.Fire(1, {I4(1), Str(u"y")}), 0);             // too few arguments
    EXPECT_EQ(source.Fire(1, {Str(u"many"), Str(u"y"), ref}), 0); // not a number
    EXPECT_EQ(sink.seen, (std::vector<std::string>{"computed 5 12", "changed 1 8 1"}));

    EXPECT_EQ(sink.DispEventUnadvise(), S_OK);
    EXPECT_EQ(sink.DispEventUnadvise(), S_FALSE);
    EXPECT_EQ(source.Fire(2, {}), 0);
}

// ---- damaged files -----------------------------------------------------------------------------

std::vector<BYTE> Bytes(const std::string& path) {
    const std::string text = qntest::ReadFileBytes(path);
    return std::vector<BYTE>(text.begin(), text.end());
}

int32_t Get32(const std::vector<BYTE>& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put32(std::vector<BYTE>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * i));
}

HRESULT LoadBytes(const std::vector<BYTE>& b) {
    QnComPtr<ITypeLib> lib;
    return QnLoadTypeLibFromMemory(b.data(), b.size(), lib.Receive());
}

TEST(TypeLibDamage, TruncatedAndOutOfRangeFilesGiveErrors) {
    const std::vector<BYTE> good = Bytes(kTestTlb);
    ASSERT_GT(good.size(), 0x200u);
    ASSERT_EQ(LoadBytes(good), S_OK);
    // Every cut before the last table fails cleanly.
    for (size_t size = 0; size < good.size() - 16; size += 13) {
        std::vector<BYTE> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_TRUE(FAILED(LoadBytes(cut))) << size;
    }
    const int32_t count = Get32(good, 0x20);
    const size_t segments = 0x54 + 4 * static_cast<size_t>(count); // no help-DLL word in these files
    const size_t typeTable = static_cast<size_t>(Get32(good, segments));
    struct Case {
        const char* what;
        size_t at;
        int32_t value;
        HRESULT expected;
    };
    const Case cases[] = {
        {"magic", 0, 0x47544C53, TYPE_E_UNSUPFORMAT}, // "SLTG"
        {"type count", 0x20, 0x10000, TYPE_E_INVDATAREAD},
        {"segment beyond the file", segments + 16 * 7, 0x7FFFFF00, TYPE_E_INVDATAREAD},
        {"segment length", segments + 16 * 8 + 4, 0x7FFFFFFF, TYPE_E_INVDATAREAD},
        {"type record offset", 0x54, 0x7FFF0000, TYPE_E_INVDATAREAD},
        {"member block", typeTable + 4, 0x7FFFFFF0, TYPE_E_INVDATAREAD},
        {"type name", typeTable + 0x34, 0x00FFFFF0, TYPE_E_INVDATAREAD},
        {"type kind", typeTable, 0x0F, TYPE_E_INVDATAREAD},
        {"syskind", 0x14, 0x0F, TYPE_E_INVDATAREAD},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> b = good;
        Put32(b, c.at, c.value);
        EXPECT_EQ(LoadBytes(b), c.expected) << c.what;
    }
    // A type description that points at itself.
    std::vector<BYTE> loop = good;
    const size_t typeDescs = static_cast<size_t>(Get32(good, segments + 16 * 9));
    loop[typeDescs] = VT_PTR;
    loop[typeDescs + 1] = 0;
    Put32(loop, typeDescs + 4, 0);
    EXPECT_TRUE(FAILED(LoadBytes(loop)));
}

// A constant small enough is kept in its record's word: the top bit, five bits of variant type
// and 26 bits of value. Only integers fit; a damaged type there must not become a pointer or a
// text that the variant's owner later frees.
TEST(TypeLibDamage, SmallConstantsTakeOnlyIntegerTypes) {
    const std::vector<BYTE> good = Bytes(kTestTlb);
    const uint32_t seven = 0x80000000u | VT_I4 << 26 | 7u; // CalcMode_Negate = 7
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 <= good.size(); i += 4) { // records are made of aligned words
        if (static_cast<uint32_t>(Get32(good, i)) == seven) at.push_back(i);
    }
    ASSERT_EQ(at.size(), 1u);
    struct Case {
        VARTYPE vt;
        uint32_t value;
        HRESULT expected;
    };
    const Case cases[] = {
        {VT_UI2, 7, S_OK},
        {VT_UINT, 7, S_OK},
        {VT_BOOL, 7, S_OK},
        {VT_HRESULT, 7, S_OK},
        {VT_UNKNOWN, 0, S_OK},
        {VT_DISPATCH, 0, S_OK},
        {VT_BSTR, 7, TYPE_E_INVDATAREAD},
        {VT_UNKNOWN, 7, TYPE_E_INVDATAREAD},
        {VT_DISPATCH, 0x3FFFFFF, TYPE_E_INVDATAREAD},
        {VT_VARIANT, 7, TYPE_E_INVDATAREAD},
        {VT_R8, 7, TYPE_E_INVDATAREAD},
        {VT_DATE, 7, TYPE_E_INVDATAREAD},
        {VT_RECORD, 7, TYPE_E_INVDATAREAD},
        {VT_LPSTR, 7, TYPE_E_INVDATAREAD},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> b = good;
        for (size_t i : at)
            Put32(b, i, static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(c.vt) << 26 | c.value));
        EXPECT_EQ(LoadBytes(b), c.expected) << "variant type " << c.vt;
    }
}

// The input that once made the reader free 26 bits of a constant as an interface pointer.
TEST(TypeLibDamage, FuzzFindingOfAConstantsTypeLoadsAsAnError) {
    const std::vector<BYTE> b =
        Bytes(std::string(QN_SOURCE_DIR) + "/fuzz/corpus/typelib/damaged-constant-type");
    ASSERT_GT(b.size(), 0u);
    EXPECT_EQ(LoadBytes(b), TYPE_E_INVDATAREAD);
}

} // namespace
