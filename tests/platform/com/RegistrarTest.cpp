// Registration scripts: what registration writes and unregistration removes, replacements,
// damaged scripts, registries that cannot be written, and a server that registers itself.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ObjBase.h"
#include "platform/com/Registrar.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "server/TestServer.h"
#include "support/TestSupport.h"

namespace {

// Every key under `key`, one line each ("path"), and every value ("path|name=data"; the default
// value's name is "@", texts in quotes, numbers in decimal, bytes in hexadecimal), sorted.
void Dump(HKEY key, const std::string& path, std::vector<std::string>& out) {
    char name[512];
    BYTE data[2048];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof(name), dataSize = sizeof(data), type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
        std::string shown;
        if (type == REG_SZ)
            shown = "'" + std::string(reinterpret_cast<char*>(data)) + "'";
        else if (type == REG_DWORD)
            shown =
                std::to_string(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
        else
            for (DWORD j = 0; j < dataSize; ++j) {
                char hex[3];
                std::snprintf(hex, sizeof(hex), "%02x", data[j]);
                shown += hex;
            }
        out.push_back(path + "|" + (name[0] ? name : "@") + "=" + shown);
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::string sub = path.empty() ? name : path + "\\" + name;
        out.push_back(sub);
        HKEY child = nullptr;
        ASSERT_EQ(RegOpenKeyExA(key, name, 0, KEY_READ, &child), ERROR_SUCCESS);
        Dump(child, sub, out);
        RegCloseKey(child);
    }
}

std::vector<std::string> Tree(HKEY hive) {
    std::vector<std::string> out;
    Dump(hive, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

void SetText(HKEY hive, const std::string& key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// Fresh classes and machine hives in a folder of the test's own.
class RegistrarTest : public ::testing::Test {
protected:
    void SetUp() override {
        QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, dir_.file("classes.reg"));
        QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, dir_.file("machine.reg"));
    }
    void TearDown() override {
        QnRegistrySetReadOnly(HKEY_CLASSES_ROOT, false);
        QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, false);
        QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, "");
        QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, "");
    }
    qntest::TempDir dir_;
};

const char* const kClassScript = R"(HKCR
{
    Qn.Widget.1 = s 'Widget Class'
    {
        CLSID = s '%CLSID%'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'Widget Class'
        {
            ForceRemove Programmable
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
        }
    }
    NoRemove AppID
    {
        '%APPID%' = s 'It''s a widget'
        Qn.Widget.DLL
        {
            val AppID = s '%APPID%'
        }
    }
}
HKLM
{
    NoRemove Software
    {
        Qn
        {
            val Level = d '3'
            val Mask = d '0xFFFFFFFF'
            val Bytes = b '00ff10'
            val Percent = s '100%%'
        }
    }
}
)";

QnRegistrar ClassRegistrar() {
    QnRegistrar r;
    r.AddReplacement("CLSID", "{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}");
    r.AddReplacement("module", "/opt/Bob's {x}/%20/widget.dll");
    r.AddReplacement("APPID", "{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4EA0}");
    return r;
}

TEST_F(RegistrarTest, RegistersAndUnregistersWhatTheScriptNames) {
    // What others put beside the script's keys stays; a stale subkey of a ForceRemove key goes.
    SetText(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-000000000001}", nullptr, "Other Class");
    SetText(HKEY_CLASSES_ROOT, "CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}\\Stale", nullptr, "old");
    SetText(HKEY_CLASSES_ROOT, "Qn.Widget.1", "Foreign", "kept");
    QnRegistrar registrar = ClassRegistrar();
    ASSERT_EQ(registrar.StringRegister(kClassScript), S_OK) << registrar.ErrorText();
    ASSERT_EQ(registrar.StringRegister(kClassScript), S_OK) << registrar.ErrorText();

    const std::vector<std::string> classes = {
        "AppID",
        "AppID\\Qn.Widget.DLL",
        "AppID\\Qn.Widget.DLL|AppID='{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4EA0}'",
        "AppID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4EA0}",
        "AppID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4EA0}|@='It's a widget'",
        "CLSID",
        "CLSID\\{00000000-0000-0000-0000-000000000001}",
        "CLSID\\{00000000-0000-0000-0000-000000000001}|@='Other Class'",
        "CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}",
        "CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}\\InprocServer32",
        "CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}\\InprocServer32|@='/opt/Bob's {x}/%20/widget.dll'",
        "CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}\\InprocServer32|ThreadingModel='Apartment'",
        "CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}\\Programmable",
        "CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}|@='Widget Class'",
        "Qn.Widget.1",
        "Qn.Widget.1\\CLSID",
        "Qn.Widget.1\\CLSID|@='{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}'",
        "Qn.Widget.1|@='Widget Class'",
        "Qn.Widget.1|Foreign='kept'",
    };
    EXPECT_EQ(Tree(HKEY_CLASSES_ROOT), classes);
    const std::vector<std::string> machine = {
        "Software",
        "Software\\Qn",
        "Software\\Qn|Bytes=00ff10",
        "Software\\Qn|Level=3",
        "Software\\Qn|Mask=4294967295",
        "Software\\Qn|Percent='100%'",
    };
    EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE), machine);

    // Unregistration keeps the NoRemove keys, others' keys, and a key that holds others' values.
    ASSERT_EQ(registrar.StringUnregister(kClassScript), S_OK) << registrar.ErrorText();
    EXPECT_EQ(Tree(HKEY_CLASSES_ROOT), (std::vector<std::string>{
                                           "AppID",
                                           "CLSID",
                                           "CLSID\\{00000000-0000-0000-0000-000000000001}",
                                           "CLSID\\{00000000-0000-0000-0000-000000000001}|@='Other Class'",
                                           "Qn.Widget.1",
                                           "Qn.Widget.1|Foreign='kept'",
                                       }));
    EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE), std::vector<std::string>{"Software"});
    // Unregistering what is gone is no failure.
    EXPECT_EQ(registrar.StringUnregister(kClassScript), S_OK);
}

TEST_F(RegistrarTest, PlainKeysKeepOthersSubkeysAndDeleteKeysGo) {
    SetText(HKEY_CLASSES_ROOT, "Old.Widget\\CLSID", nullptr, "{...}");
    SetText(HKEY_CLASSES_ROOT, "Shared\\Theirs", nullptr, "x");
    const char* script = "HKCR { Delete Old.Widget Shared = s 'ours' { Mine { val V = s '1' } } }";
    QnRegistrar registrar;
    ASSERT_EQ(registrar.StringRegister(script), S_OK) << registrar.ErrorText();
    EXPECT_EQ(Tree(HKEY_CLASSES_ROOT),
              (std::vector<std::string>{"Shared", "Shared\\Mine", "Shared\\Mine|V='1'", "Shared\\Theirs",
                                        "Shared\\Theirs|@='x'", "Shared|@='ours'"}));
    ASSERT_EQ(registrar.StringUnregister(script), S_OK);
    EXPECT_EQ(Tree(HKEY_CLASSES_ROOT),
              (std::vector<std::string>{"Shared", "Shared\\Theirs", "Shared\\Theirs|@='x'"}));
}

TEST_F(RegistrarTest, DamagedScriptsNameTheirPlaceAndWriteNothing) {
    struct Case {
        const char* script;
        int line;
        int column;
        const char* says;
    } cases[] = {
        {"HKCR\n{\n  Key = s 'text\n}\n", 3, 11, "quoted text is not closed"},
        {"HKCR\n{\n  Key\n", 4, 1, "expected '}' to close the root key"},
        {"HKCR { A { B", 1, 13, "expected '}' to close the key 'A' opened at line 1"},
        {"HKCR { A { B }", 1, 15, "expected '}' to close the root key 'HKCR'"},
        {"HKXX { }", 1, 1, "expected a root key"},
        {"HKU { }", 1, 1, "not available"},
        {"HKCR Key { }", 1, 6, "expected '{' after the root key 'HKCR'"},
        {"HKCR { val X = s 'y' }", 1, 8, "a value needs a key"},
        {"HKCR { Key = q 'x' }", 1, 14, "unknown value type 'q'"},
        {"HKCR { Key = s }", 1, 16, "expected the value's data"},
        {"HKCR { Key = }", 1, 14, "expected a value type"},
        {"HKCR { Key { val = s 'x' } }", 1, 18, "expected a value name"},
        {"HKCR { Key { val X s 'x' } }", 1, 20, "expected '=' after the value name 'X'"},
        {"HKCR { Key = d '12a' }", 1, 16, "'12a' is no number"},
        {"HKCR { Key = d '4294967296' }", 1, 16, "does not fit in 32 bits"},
        {"HKCR { Key = b 'abc' }", 1, 16, "odd count"},
        {"HKCR { Key = b 'zz' }", 1, 16, "no hexadecimal digit"},
        {"HKCR { Key = s '%NOPE%' }", 1, 16, "no value is given for the replacement '%NOPE%'"},
        {"HKCR { Key = s '50%' }", 1, 16, "'%' without its closing '%'"},
        {"HKCR { Delete Key = s 'x' }", 1, 19, "a key marked Delete takes no value"},
        {"HKCR { 'A\\\\B' }", 1, 8, "holds an empty part"},
        {"HKCR { '' }", 1, 8, "a key name is empty"},
        {"HKCR { } }", 1, 10, "expected a root key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QnRegistrar registrar;
        EXPECT_EQ(registrar.StringRegister(c.script), DISP_E_EXCEPTION);
        std::string where = "line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": ";
        EXPECT_NE(registrar.ErrorText().find(where), std::string::npos) << registrar.ErrorText();
        EXPECT_NE(registrar.ErrorText().find(c.says), std::string::npos) << registrar.ErrorText();
        EXPECT_EQ(registrar.StringUnregister(c.script), DISP_E_EXCEPTION);
    }
    EXPECT_TRUE(Tree(HKEY_CLASSES_ROOT).empty());

    // Nesting has a limit, so a script cannot exhaust the stack.
    std::string deep = "HKCR {";
    for (int i = 0; i < 100000; ++i)
        deep += " K {";
    QnRgsScript script;
    QnRgsError error;
    EXPECT_FALSE(QnParseRegistryScript(deep, {}, script, error));
    EXPECT_NE(error.message.find("nested more than"), std::string::npos);

    // The text is the thread's error information too.
    QnRegistrar registrar;
    ASSERT_EQ(registrar.StringRegister("HKCR {"), DISP_E_EXCEPTION);
    QnComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Receive()), S_OK);
    BSTR description = nullptr;
    ASSERT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(QnBstrToAnsi(description), registrar.ErrorText());
    SysFreeString(description);
}

TEST_F(RegistrarTest, ReadOnlyMachineHiveRefusesAndWhatWasWrittenIsTakenBack) {
    QnRegistrar registrar = ClassRegistrar();
    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(registrar.StringRegister(kClassScript), E_ACCESSDENIED);
    EXPECT_NE(registrar.ErrorText().find("cannot create the key 'HKLM\\Software': Access is denied."),
              std::string::npos)
        << registrar.ErrorText();
    // The classes part went in before the machine part failed, and was taken back.
    EXPECT_EQ(Tree(HKEY_CLASSES_ROOT), (std::vector<std::string>{"AppID", "CLSID"}));

    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, false);
    ASSERT_EQ(registrar.StringRegister(kClassScript), S_OK);
    QnRegistrySetReadOnly(HKEY_CLASSES_ROOT, true);
    std::vector<std::string> before = Tree(HKEY_CLASSES_ROOT);
    EXPECT_EQ(registrar.StringUnregister(kClassScript), E_ACCESSDENIED);
    EXPECT_EQ(Tree(HKEY_CLASSES_ROOT), before);
}

// A registration of the user's own writes the script's HKCR into HKCU\Software\Classes and its
// HKLM into HKCU, so that it works with the machine's hives closed to the user; the module's path
// given as wide text comes out whole.
TEST_F(RegistrarTest, PerUserRegistrationWritesOnlyTheUsersHive) {
    QnRegistrySetHiveFile(HKEY_CURRENT_USER, dir_.file("user.reg"));
    QnRegistrySetReadOnly(HKEY_CLASSES_ROOT, true);
    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, true);
    const std::vector<std::string> classes = Tree(HKEY_CLASSES_ROOT), machine = Tree(HKEY_LOCAL_MACHINE);
    QnRegistrar registrar = ClassRegistrar();
    registrar.AddReplacement("MODULE", QnUtf8ToWide("C:\\Program Files\\Łąka\\widget.dll"));
    registrar.SetPerUser(true);
    ASSERT_EQ(registrar.StringRegister(kClassScript), S_OK) << registrar.ErrorText();
    const std::vector<std::string> user = Tree(HKEY_CURRENT_USER);
    const std::string inproc =
        "Software\\Classes\\CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}\\InprocServer32|@='" +
        QnUtf8ToAnsi("C:\\Program Files\\Łąka\\widget.dll") + "'";
    EXPECT_NE(std::find(user.begin(), user.end(), inproc), user.end()) << ::testing::PrintToString(user);
    EXPECT_NE(std::find(user.begin(), user.end(), "Software\\Qn|Level=3"), user.end())
        << ::testing::PrintToString(user);
    EXPECT_EQ(Tree(HKEY_CLASSES_ROOT), classes);
    EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE), machine);

    ASSERT_EQ(registrar.StringUnregister(kClassScript), S_OK) << registrar.ErrorText();
    EXPECT_EQ(Tree(HKEY_CURRENT_USER),
              (std::vector<std::string>{"Software", "Software\\Classes", "Software\\Classes\\AppID",
                                        "Software\\Classes\\CLSID"}));
    QnRegistrySetHiveFile(HKEY_CURRENT_USER, "");
}

TEST_F(RegistrarTest, ServerRegistersItselfAndIsCreatedThroughTheRegistry) {
    HMODULE server = LoadLibraryA(QN_TEST_SERVER);
    ASSERT_NE(server, nullptr);
    auto registerServer = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(server, "DllRegisterServer"));
    auto unregisterServer =
        reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(server, "DllUnregisterServer"));
    ASSERT_TRUE(registerServer && unregisterServer);

    ASSERT_EQ(registerServer(), S_OK);
    std::vector<std::string> tree = Tree(HKEY_CLASSES_ROOT);
    auto has = [&](const std::string& line) {
        return std::find(tree.begin(), tree.end(), line) != tree.end();
    };
    EXPECT_TRUE(has("CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}\\InprocServer32|@='" +
                    std::string(QN_TEST_SERVER) + "'"));
    EXPECT_TRUE(
        has("CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}|AppID='{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4EA0}'"));
    EXPECT_TRUE(has("QnTest.Widget\\CurVer|@='QnTest.Widget.1'"));
    EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE),
              (std::vector<std::string>{"Software", "Software\\QnTest", "Software\\QnTest|Level=3"}));

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"QnTest.Widget", &clsid), S_OK);
    QnComPtr<IQnTestWidget> widget;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQnTestWidget,
                               reinterpret_cast<void**>(widget.Receive())),
              S_OK);
    widget.Release();
    CoUninitialize();

    // Without rights on the machine hive the server's registration fails as the registry does.
    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(unregisterServer(), E_ACCESSDENIED);
    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, false);
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(Tree(HKEY_CLASSES_ROOT), std::vector<std::string>{"CLSID"});
    EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE), std::vector<std::string>{"Software"});
    FreeLibrary(server);
}

} // namespace
