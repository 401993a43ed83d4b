// The add-in's registration: exactly the keys its installer writes, taken back at unregistration;
// and a host that finds and creates it through the registry alone.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "AddinFixture.h"
#include "addin/QnFernwickGuids.h"
#include "platform/com/ObjBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

namespace {

using qntest::CallAddinExport;

constexpr char kClsid[] = "{52B2003D-6A23-47C3-81F4-86EA37EA58BA}";
constexpr char kLibId[] = "{411ABB77-D284-4DDB-89F6-4CC91E755C33}";
constexpr char kAppId[] = "{03C3B14B-B2DE-49C2-ACF1-52FA210EDB93}";
constexpr char kAddInKey[] = "Software\\Microsoft\\Office\\Outlook\\AddIns\\QnFernwickExt.QnFernwickAddin";
constexpr char kExchangeKey[] = "Software\\Microsoft\\Exchange\\Client\\Extensions";

bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A value as its type and bytes; type 0 when it is missing.
struct Value {
    DWORD type = 0;
    std::string bytes;
};
Value Read(HKEY root, const std::string& path, const char* name) {
    Value v;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    char data[1024];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS)
        v.bytes.assign(data, size);
    else
        v.type = 0;
    RegCloseKey(key);
    return v;
}
// A REG_SZ value's text, without its terminating zero.
std::string Text(HKEY root, const std::string& path, const char* name = nullptr) {
    Value v = Read(root, path, name);
    if (v.type != REG_SZ) return "<missing>";
    if (!v.bytes.empty() && v.bytes.back() == '\0') v.bytes.pop_back();
    return v.bytes;
}

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        CallAddinExport("DllUnregisterServer");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kExchangeKey);
    }
    void TearDown() override {
        QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, false);
        CallAddinExport("DllRegisterServer"); // the other tests find it registered
    }
    qntest::MessageBoxCapture boxes;
};

TEST_F(RegistrationTest, WritesTheClassTheProgramIdsTheLibraryAndOutlooksKey) {
    ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
    const std::string clsid = std::string("CLSID\\") + kClsid;
    const struct {
        std::string key;
        const char* name;
        std::string text;
    } texts[] = {
        {std::string("AppID\\") + kAppId, nullptr, "QnFernwickExt"},
        {"AppID\\QnFernwickExt.DLL", "AppID", kAppId},
        {"QnFernwickExt.QnFernwickAdd.1", nullptr, "QnFernwickAddin Class"},
        {"QnFernwickExt.QnFernwickAdd.1\\CLSID", nullptr, kClsid},
        {"QnFernwickExt.QnFernwickAddin", nullptr, "QnFernwickAddin Class"},
        {"QnFernwickExt.QnFernwickAddin\\CLSID", nullptr, kClsid},
        {"QnFernwickExt.QnFernwickAddin\\CurVer", nullptr, "QnFernwickExt.QnFernwickAdd.1"},
        {clsid, nullptr, "QnFernwickAddin Class"},
        {clsid + "\\ProgID", nullptr, "QnFernwickExt.QnFernwickAdd.1"},
        {clsid + "\\VersionIndependentProgID", nullptr, "QnFernwickExt.QnFernwickAddin"},
        {clsid + "\\InprocServer32", nullptr, QN_ADDIN_DLL},
        {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {clsid + "\\TypeLib", nullptr, kLibId},
        {std::string("TypeLib\\") + kLibId + "\\1.0", nullptr, "QnFernwickExt 1.0 Type Library"},
        {std::string("TypeLib\\") + kLibId + "\\1.0\\0\\win64", nullptr, QN_ADDIN_DLL},
    };
    for (const auto& t : texts)
        EXPECT_EQ(Text(HKEY_CLASSES_ROOT, t.key, t.name), t.text) << t.key;
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, clsid + "\\Programmable"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::string("TypeLib\\") + kLibId + "\\1.0\\HELPDIR"));

    const Value load = Read(HKEY_LOCAL_MACHINE, kAddInKey, "LoadBehavior");
    EXPECT_EQ(load.type, REG_DWORD);
    EXPECT_EQ(load.bytes, std::string("\3\0\0\0", 4));
    for (const char* name : {"Description", "FriendlyName"}) {
        const Value v = Read(HKEY_LOCAL_MACHINE, kAddInKey, name);
        EXPECT_EQ(v.type, REG_SZ);
        EXPECT_EQ(v.bytes, std::string("Brantwell Fernwick", 19)) << "written with its terminating zero";
    }
    // The Exchange client extensions key is only opened, never made.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kExchangeKey));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesOneFreshClassKey) {
    ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
    const std::string clsid = std::string("CLSID\\") + kClsid;
    HKEY stray = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (clsid + "\\Stray").c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &stray, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(stray);
    ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsid + "\\Stray"));
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, clsid + "\\InprocServer32"), QN_ADDIN_DLL);
}

TEST_F(RegistrationTest, UnregistrationTakesBackItsKeysAndKeepsTheSharedOnes) {
    // Outlook's Exchange key exists on this machine: both directions set the setup entry.
    HKEY exchange = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kExchangeKey, 0, nullptr, 0, KEY_WRITE, nullptr, &exchange,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(exchange, "Brantwell Fernwick", 0, REG_SZ, reinterpret_cast<const BYTE*>("old"), 4);
    RegCloseKey(exchange);

    ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kExchangeKey, "Brantwell Fernwick").type, 0u);
    const std::string setup = "4.0;Outxxx.dll;7;000000000000000;0000000000;OutXXX";
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kExchangeKey, "Outlook Setup Extension").bytes, setup + '\0');

    ASSERT_EQ(CallAddinExport("DllUnregisterServer"), S_OK);
    for (const std::string& key :
         {std::string("AppID\\") + kAppId, std::string("AppID\\QnFernwickExt.DLL"),
          std::string("QnFernwickExt.QnFernwickAdd.1"), std::string("QnFernwickExt.QnFernwickAddin"),
          std::string("CLSID\\") + kClsid, std::string("TypeLib\\") + kLibId})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "AppID"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddInKey));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Office\\Outlook\\AddIns"));
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kExchangeKey, "Outlook Setup Extension").bytes, setup + '\0');

    EXPECT_TRUE(boxes.boxes().empty());

    // Outlook's add-in key already gone: still S_OK, and nothing to tell.
    ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAddInKey), ERROR_SUCCESS);
    EXPECT_EQ(CallAddinExport("DllUnregisterServer"), S_OK);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(RegistrationTest, WithoutRightsToTheMachineHiveRegistrationFailsWithItsMessage) {
    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(CallAddinExport("DllRegisterServer"), E_FAIL);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_NE(boxes.boxes()[0].text.find(std::string("Failed to create registry key '") + kAddInKey + "'"),
              std::string::npos)
        << boxes.boxes()[0].text;
    EXPECT_NE(boxes.boxes()[0].text.find("Access is denied."), std::string::npos) << boxes.boxes()[0].text;
    EXPECT_EQ(boxes.boxes()[0].style & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    // What was written before the failure is taken back: no class that no installation backs.
    for (const std::string& key :
         {std::string("AppID\\") + kAppId, std::string("QnFernwickExt.QnFernwickAddin"),
          std::string("QnFernwickExt.QnFernwickAdd.1"), std::string("CLSID\\") + kClsid,
          std::string("TypeLib\\") + kLibId})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
}

// An add-in installed in a folder whose name has Polish letters registers whole: the type library
// is found at the module's own path, and every key names that path in the ANSI code page.
TEST_F(RegistrationTest, AFolderWithPolishLettersRegistersWhole) {
    qntest::TempDir dir;
    const std::filesystem::path folder = dir.path() / std::filesystem::u8path("Dodatki żółw");
    std::filesystem::create_directories(folder);
    const std::filesystem::path dll = folder / "QnFernwickExt.dll";
    std::filesystem::copy_file(QN_ADDIN_DLL, dll);
    const std::string tool = std::string("'") + QN_REGSVR_TOOL + "' ";
    ASSERT_EQ(std::system((tool + "/s '" + dll.string() + "'").c_str()), 0);
    QnRegistryReset(); // written by another process
    const std::string ansi = QnUtf8ToAnsi(dll.string());
    const std::string clsid = std::string("CLSID\\") + kClsid;
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, clsid + "\\InprocServer32"), ansi);
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::string("TypeLib\\") + kLibId + "\\1.0\\0\\win64"), ansi);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAddInKey));
    ASSERT_EQ(std::system((tool + "/u /s '" + dll.string() + "'").c_str()), 0);
    QnRegistryReset();
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsid));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::string("TypeLib\\") + kLibId));
}

TEST_F(RegistrationTest, TheRegistrationToolRegistersAndUnregistersTheAddin) {
    const std::string clsid = std::string("CLSID\\") + kClsid;
    const std::string tool = std::string("'") + QN_REGSVR_TOOL + "' ";
    ASSERT_EQ(std::system((tool + "/s '" + QN_ADDIN_DLL + "'").c_str()), 0);
    QnRegistryReset(); // written by another process
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, clsid + "\\InprocServer32"), QN_ADDIN_DLL);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAddInKey));
    ASSERT_EQ(std::system((tool + "/u /s '" + QN_ADDIN_DLL + "'").c_str()), 0);
    QnRegistryReset();
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsid));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddInKey));
}

TEST(AddinServer, IsFoundAndCreatedThroughTheRegistryAndCountsItsObjects) {
    qntest::StartHostProcess();
    ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(u"QnFernwickExt.QnFernwickAdd.1"), &clsid), S_OK);
    QnComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(object.Receive())),
              S_OK);
    const struct {
        const IID* iid;
        HRESULT expected;
    } answers[] = {
        {&IID_IDispatch, S_OK},
        {&AddInDesignerObjects::_IDTExtensibility2::iid, S_OK},
        {&Office::IRibbonExtensibility::iid, S_OK},
        {&IID_IQnFernwickAddin, E_NOINTERFACE}, // the callbacks are reached by name only
        {&Office::IRibbonUI::iid, E_NOINTERFACE},
    };
    for (const auto& a : answers) {
        QnComPtr<IUnknown> asked;
        EXPECT_EQ(object->QueryInterface(*a.iid, reinterpret_cast<void**>(asked.Receive())), a.expected);
    }

    // The library stays while the object lives.
    EXPECT_EQ(CallAddinExport("DllCanUnloadNow"), S_FALSE);
    object.Release();
    EXPECT_EQ(CallAddinExport("DllCanUnloadNow"), S_OK);

    // Aggregated: the outer object controls the inner one's identity.
    struct Outer : IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
    } outer;
    QnComPtr<IUnknown> inner;
    ASSERT_EQ(CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(inner.Receive())),
              S_OK);
    QnComPtr<IUnknown> dispatch;
    ASSERT_EQ(inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Receive())), S_OK);
    IUnknown* identity = nullptr;
    EXPECT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), E_NOINTERFACE)
        << "asked through the outer object";
    dispatch.Release();
    inner.Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(qntest::AddinLoaded());
    CoUninitialize();
}

} // namespace
