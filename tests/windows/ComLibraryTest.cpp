// The COM class libraries against Wine's ole32, oleaut32 and registry: the registration script
// runner, class identifiers as text, error information, and finding a registered type library.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ObjBase.h"
#include "platform/com/Registrar.h"
#include "platform/com/TypeLib.h"
#include "platform/win/WinReg.h"

namespace {

std::string ReadText(HKEY hive, const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char data[256] = {};
    DWORD size = sizeof data, type = 0;
    const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_SZ ? std::string(data) : "<no value>";
}

bool KeyExists(HKEY hive, const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

} // namespace

TEST(WindowsRegistrar, RegistersAndUnregistersInTheSystemsRegistry) {
    // Scripts are ANSI text, as the resource compiler keeps them.
    const char* script = "HKCU { NoRemove Software { ForceRemove QnWineTest = s 'Fernwick %MODULE%' {"
                         " val Level = d '3' Child { val Name = s '\xBF\xF3\xB3w' } } } }";
    QnRegistrar registrar;
    registrar.AddReplacement("MODULE", "C:\\Program Files\\QnFernwick\\QnFernwickExt.dll");
    ASSERT_EQ(registrar.StringRegister(script), S_OK) << registrar.ErrorText();
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\QnWineTest", nullptr),
              "Fernwick C:\\Program Files\\QnFernwick\\QnFernwickExt.dll");
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\QnWineTest\\Child", "Name"), "\xBF\xF3\xB3w");
    ASSERT_EQ(registrar.StringUnregister(script), S_OK) << registrar.ErrorText();
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\QnWineTest"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software"));

    // A damaged script says where, and writes nothing.
    EXPECT_TRUE(FAILED(registrar.StringRegister("HKCU { Software { QnWineTest = s 'x' ")));
    EXPECT_FALSE(registrar.ErrorText().empty());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\QnWineTest"));
}

TEST(WindowsGuids, TextAndBack) {
    const GUID stdole = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(QnGuidToString(stdole), "{00020430-0000-0000-C000-000000000046}");
    GUID read{};
    ASSERT_TRUE(QnGuidFromString("{00020430-0000-0000-c000-000000000046}", read));
    EXPECT_TRUE(IsEqualGUID(read, stdole));
    for (const char* bad :
         {"", "00020430-0000-0000-C000-000000000046", "{00020430-0000-0000-C000-00000000004G}",
          "{00020430-0000-0000-C000-0000000000461}"})
        EXPECT_FALSE(QnGuidFromString(bad, read)) << bad;
}

TEST(WindowsErrorInfo, TheThreadsErrorInformationCarriesSourceAndDescription) {
    ASSERT_EQ(QnSetErrorInfo(GUID_NULL, OLESTR("Registrar"), OLESTR("Nie można zapisać klucza")), S_OK);
    QnComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Receive()), S_OK);
    ASSERT_TRUE(info);
    QnBstr source, description;
    info->GetSource(source.Receive());
    info->GetDescription(description.Receive());
    EXPECT_EQ(source.ToAnsi(), "Registrar");
    EXPECT_EQ(description.ToAnsi(), "Nie mo\xBFna zapisa\xE6 klucza");
    // Taken once: the thread has none left.
    QnComPtr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, again.Receive()), S_FALSE);
}

// The highest registered version of a library, as the event sinks load Outlook's.
TEST(WindowsTypeLibraries, TheHighestRegisteredVersionLoads) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        const GUID stdole = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
        QnComPtr<ITypeLib> lib;
        ASSERT_EQ(QnLoadHighestRegTypeLib(stdole, 0, lib.Receive()), S_OK);
        TLIBATTR* attr = nullptr;
        ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
        EXPECT_EQ(attr->wMajorVerNum, 2);
        lib->ReleaseTLibAttr(attr);
        const GUID unknown = {0x5E0C2A61, 0x7B1D, 0x4C4E, {0x9A, 0x7F, 0x2F, 0x6B, 0x1C, 0x3D, 0x4E, 0x99}};
        QnComPtr<ITypeLib> none;
        EXPECT_EQ(QnLoadHighestRegTypeLib(unknown, 0, none.Receive()), TYPE_E_LIBNOTREGISTERED);
    }
    CoUninitialize();
}

// Late-bound calls against an Automation object that Wine implements (Scripting.Dictionary):
// properties and methods by name, arguments in their natural order, and a member's exception
// raised with its own code.
TEST(WindowsDispatchDriver, CallsAnAutomationObjectByName) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(OLESTR("Scripting.Dictionary"), &clsid), S_OK);
        QnComPtr<IDispatch> dictionary;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(dictionary.Receive())),
                  S_OK);
        EXPECT_EQ(QnDispatchGet(dictionary.Get(), OLESTR("Count")).ToLong(), 0);
        QnBstr key(SysAllocString(OLESTR("klucz"))), value(SysAllocString(OLESTR("wartość")));
        VARIANT k, v;
        VariantInit(&k);
        VariantInit(&v);
        k.vt = VT_BSTR;
        k.bstrVal = key.Get();
        v.vt = VT_BSTR;
        v.bstrVal = value.Get();
        QnDispatchCall(dictionary.Get(), OLESTR("Add"), {k, v});
        EXPECT_EQ(QnDispatchGet(dictionary.Get(), OLESTR("Count")).ToLong(), 1);
        const QnVariant item = QnDispatchCall(dictionary.Get(), OLESTR("Item"), {k});
        ASSERT_EQ(item.Get().vt, VT_BSTR);
        EXPECT_EQ(QnBstrToAnsi(item.Get().bstrVal), "warto\x9C\xE6");
        // The same key again: the member raises its own error, not DISP_E_EXCEPTION.
        try {
            QnDispatchCall(dictionary.Get(), OLESTR("Add"), {k, v});
            ADD_FAILURE() << "no error";
        } catch (const QnComError& e) {
            EXPECT_TRUE(FAILED(e.Error()));
            EXPECT_NE(e.Error(), DISP_E_EXCEPTION);
        }
        QnComError error(S_OK);
        EXPECT_EQ(
            QnDispatchTry(dictionary.Get(), OLESTR("NoSuchMember"), DISPATCH_METHOD, {}, nullptr, &error),
            DISP_E_UNKNOWNNAME);
        EXPECT_EQ(error.Error(), DISP_E_UNKNOWNNAME);
    }
    CoUninitialize();
}
