// Class identifiers as text, program identifiers, and objects created through the registry, the
// server library and its class factory; the server's object count and its unloading.
#include <string>

#include <gtest/gtest.h>

#include "platform/com/ComPtr.h"
#include "platform/com/ObjBase.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinReg.h"
#include "server/TestServer.h"
#include "support/TestSupport.h"

namespace {

constexpr GUID kSample = {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

TEST(ClassIdentifiers, TextBothWays) {
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);

    CLSID read{};
    EXPECT_EQ(CLSIDFromString(u"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", &read), S_OK);
    EXPECT_EQ(read, kSample);
    EXPECT_EQ(IIDFromString(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", &read), S_OK);
    EXPECT_EQ(read, kSample);

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    CoTaskMemFree(text);

    // Damaged braced texts are no class string; IIDFromString takes no program identifier.
    for (const char16_t* bad :
         {u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}", u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
          u"{0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9}", u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}",
          u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}x"}) {
        SCOPED_TRACE(std::string(bad, bad + std::char_traits<char16_t>::length(bad)));
        EXPECT_EQ(CLSIDFromString(bad, &read), CO_E_CLASSSTRING);
        EXPECT_EQ(IIDFromString(bad, &read), E_INVALIDARG);
    }
    EXPECT_EQ(IIDFromString(u"Some.Program", &read), E_INVALIDARG);
}

// Every test works on a fresh HKEY_CLASSES_ROOT inside its own apartment; servers are unloaded
// at the end.
class ComRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, dir_.file("classes.reg"));
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        EXPECT_TRUE(QnComLoadedServers().empty());
        QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, "");
    }

    static void SetDefault(const std::string& key, const std::string& value) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    static void RegisterServer(REFCLSID clsid, const std::string& path) {
        SetDefault("CLSID\\" + QnGuidToString(clsid) + "\\InprocServer32", path);
    }
    // The server's own DllCanUnloadNow, through a reference of the test's own.
    static HRESULT ServerCanUnload() {
        HMODULE module = LoadLibraryA(QN_TEST_SERVER);
        auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
        HRESULT hr = canUnload ? canUnload() : E_FAIL;
        FreeLibrary(module);
        return hr;
    }
    static bool ServerLoaded() { return GetModuleHandleA(QN_TEST_SERVER) != nullptr; }

    qntest::TempDir dir_;
};

TEST_F(ComRegistryTest, ProgramIdentifiers) {
    SetDefault("Qn.Widget.1\\CLSID", QnGuidToString(kSample));
    SetDefault("CLSID\\" + QnGuidToString(kSample) + "\\ProgID", "Qn.Widget.1");
    SetDefault("Qn.Broken\\CLSID", "not an identifier");

    CLSID read{};
    EXPECT_EQ(CLSIDFromProgID(u"qn.widget.1", &read), S_OK);
    EXPECT_EQ(read, kSample);
    read = GUID_NULL;
    EXPECT_EQ(CLSIDFromString(u"Qn.Widget.1", &read), S_OK);
    EXPECT_EQ(read, kSample);
    EXPECT_EQ(CLSIDFromProgID(u"Qn.Missing", &read), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Qn.Broken", &read), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"Qn.Missing", &read), CO_E_CLASSSTRING);

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kSample, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Qn.Widget.1");
    CoTaskMemFree(progId);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_QnTestWidget, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

TEST_F(ComRegistryTest, CreatesThroughTheServerAndCountsItsObjects) {
    RegisterServer(CLSID_QnTestWidget, QN_TEST_SERVER);
    QnComPtr<IQnTestWidget> widget;
    ASSERT_EQ(CoCreateInstance(CLSID_QnTestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IQnTestWidget,
                               reinterpret_cast<void**>(widget.Receive())),
              S_OK);
    LONG kind = 0;
    EXPECT_EQ(widget->GetKind(&kind), S_OK);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(QnComLoadedServers(), std::vector<std::string>{QN_TEST_SERVER});

    // A live object keeps the server loaded; so does a factory that a client holds, and a lock.
    EXPECT_EQ(ServerCanUnload(), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());
    QnComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_QnTestWidget, CLSCTX_ALL, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(factory.Receive())),
              S_OK);
    widget.Release();
    EXPECT_EQ(ServerCanUnload(), S_FALSE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Release();
    EXPECT_EQ(ServerCanUnload(), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());

    // The same factory again (kept by the module), unlocked: the server can go.
    ASSERT_EQ(CoGetClassObject(CLSID_QnTestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(factory.Receive())),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Release();
    EXPECT_EQ(ServerCanUnload(), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
    EXPECT_TRUE(QnComLoadedServers().empty());

    // And it loads again for the next request.
    ASSERT_EQ(CoCreateInstance(CLSID_QnTestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(widget.Receive())),
              S_OK);
    widget.Release();
}

TEST_F(ComRegistryTest, ClassesOutsideTheMapComeFromItsFallback) {
    RegisterServer(CLSID_QnTestFallback, QN_TEST_SERVER);
    QnComPtr<IQnTestWidget> widget;
    ASSERT_EQ(CoCreateInstance(CLSID_QnTestFallback, nullptr, CLSCTX_INPROC_SERVER, IID_IQnTestWidget,
                               reinterpret_cast<void**>(widget.Receive())),
              S_OK);
    LONG kind = 0;
    EXPECT_EQ(widget->GetKind(&kind), S_OK);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(ServerCanUnload(), S_FALSE);
    widget.Release();
    EXPECT_EQ(ServerCanUnload(), S_OK);
}

// An outer object that aggregates the server's object and hands out its interface as its own.
class Outer final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        if (riid == IID_IQnTestWidget && inner) return inner->QueryInterface(riid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
    IUnknown* inner = nullptr;
};

TEST_F(ComRegistryTest, AggregatedObjectDelegatesToItsOuterObject) {
    RegisterServer(CLSID_QnTestAggregatable, QN_TEST_SERVER);
    Outer outer;
    ASSERT_EQ(CoCreateInstance(CLSID_QnTestAggregatable, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    EXPECT_EQ(outer.refs, 1u); // the inner unknown holds no reference on the outer object

    IQnTestWidget* widget = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IQnTestWidget, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(outer.refs, 2u); // the aggregated interface counts on the outer object
    LONG kind = 0;
    EXPECT_EQ(widget->GetKind(&kind), S_OK);
    EXPECT_EQ(kind, 2);
    IUnknown* identity = nullptr;
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, &outer);
    identity->Release();
    widget->Release();
    EXPECT_EQ(outer.refs, 1u);

    EXPECT_EQ(ServerCanUnload(), S_FALSE);
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(ServerCanUnload(), S_OK);
}

TEST_F(ComRegistryTest, FailuresAsWindowsGivesThem) {
    qntest::WriteFileBytes(dir_.file("text.dll"), "not a library\n");
    RegisterServer(CLSID_QnTestWidget, QN_TEST_SERVER);
    RegisterServer(CLSID_QnTestAggregatable, QN_TEST_SERVER);
    RegisterServer(CLSID_QnTestFailing, QN_TEST_SERVER);
    RegisterServer(CLSID_QnTestThrowing, QN_TEST_SERVER);
    RegisterServer(CLSID_QnTestUnknown, QN_TEST_SERVER);
    const GUID missingFile = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    const GUID textFile = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    const GUID notServer = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
    const GUID emptyPath = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
    const GUID noServerKey = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};
    const GUID unregistered = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 6}};
    RegisterServer(missingFile, dir_.file("missing.dll"));
    RegisterServer(textFile, dir_.file("text.dll"));
    RegisterServer(notServer, QN_NOT_SERVER);
    RegisterServer(emptyPath, "");
    SetDefault("CLSID\\" + QnGuidToString(noServerKey), "A class without a server");

    Outer outer;
    struct Case {
        const char* what;
        GUID clsid;
        IUnknown* outer;
        const IID* iid;
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {"unregistered class", unregistered, nullptr, &IID_IUnknown, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
        {"class key without InprocServer32", noServerKey, nullptr, &IID_IUnknown, CLSCTX_ALL,
         REGDB_E_CLASSNOTREG},
        {"no in-process context", CLSID_QnTestWidget, nullptr, &IID_IUnknown, CLSCTX_LOCAL_SERVER,
         REGDB_E_CLASSNOTREG},
        {"empty server path", emptyPath, nullptr, &IID_IUnknown, CLSCTX_ALL, CO_E_DLLNOTFOUND},
        {"missing file", missingFile, nullptr, &IID_IUnknown, CLSCTX_ALL,
         HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"file that is no library", textFile, nullptr, &IID_IUnknown, CLSCTX_ALL,
         HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
        {"library that serves nothing", notServer, nullptr, &IID_IUnknown, CLSCTX_ALL, CO_E_ERRORINDLL},
        {"class the server does not serve", CLSID_QnTestUnknown, nullptr, &IID_IUnknown, CLSCTX_ALL,
         CLASS_E_CLASSNOTAVAILABLE},
        {"interface the object lacks", CLSID_QnTestWidget, nullptr, &IID_IClassFactory, CLSCTX_ALL,
         E_NOINTERFACE},
        {"aggregation of a class that refuses it", CLSID_QnTestWidget, &outer, &IID_IUnknown, CLSCTX_ALL,
         CLASS_E_NOAGGREGATION},
        {"aggregation asking for another interface", CLSID_QnTestAggregatable, &outer, &IID_IQnTestWidget,
         CLSCTX_ALL, CLASS_E_NOAGGREGATION},
        {"construction that fails", CLSID_QnTestFailing, nullptr, &IID_IUnknown, CLSCTX_ALL, E_ACCESSDENIED},
        {"server that throws", CLSID_QnTestThrowing, nullptr, &IID_IUnknown, CLSCTX_ALL, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* object = &outer;
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, *c.iid, &object), c.expected);
        EXPECT_EQ(object, nullptr);
    }
    // Nothing was left alive by the failures.
    EXPECT_EQ(ServerCanUnload(), S_OK);

    // The class object itself: an interface the factory lacks.
    void* object = nullptr;
    EXPECT_EQ(CoGetClassObject(CLSID_QnTestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IQnTestWidget, &object),
              E_NOINTERFACE);

    // Outside an apartment nothing is created.
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_QnTestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
}

} // namespace
