// Taking the add-in's registration back when there is nothing left to take, and when the machine
// hive cannot be written: by its own DllUnregisterServer and through qnregsvr32 /u.
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "AddinFixture.h"
#include "platform/gui/WinUser.h"
#include "platform/win/WinReg.h"

namespace {

using qntest::CallAddinExport;

constexpr char kClsid[] = "{52B2003D-6A23-47C3-81F4-86EA37EA58BA}";
constexpr char kLibId[] = "{411ABB77-D284-4DDB-89F6-4CC91E755C33}";
constexpr char kAddInKey[] = "Software\\Microsoft\\Office\\Outlook\\AddIns\\QnFernwickExt.QnFernwickAddin";
constexpr char kExchangeKey[] = "Software\\Microsoft\\Exchange\\Client\\Extensions";
constexpr char kSetup[] = "4.0;Outxxx.dll;7;000000000000000;0000000000;OutXXX";

bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The keys of the class side (HKCR) that registration writes.
const std::string kClassKeys[] = {std::string("CLSID\\") + kClsid, "QnFernwickExt.QnFernwickAddin",
                                  "QnFernwickExt.QnFernwickAdd.1", "AppID\\QnFernwickExt.DLL",
                                  std::string("TypeLib\\") + kLibId};

// A REG_SZ value of the Exchange key, or "<missing>".
std::string ExchangeText(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExchangeKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char data[256] = {};
    DWORD size = sizeof data - 1, type = 0;
    const LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::string(data) : "<missing>";
}

struct Outcome {
    int status = -1;
    std::string out;
};

// qnregsvr32 in a process of its own over this test's hives; `environment` goes before it.
Outcome Tool(const std::string& flags, const std::string& environment = "") {
    const std::string command =
        environment + "'" + QN_REGSVR_TOOL + "' " + flags + " '" + QN_ADDIN_DLL + "' 2>&1";
    Outcome r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QnRegistryReset(); // written by another process
    return r;
}

class UnregistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Outlook's Exchange key exists here, with the value unregistration takes away.
        HKEY exchange = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kExchangeKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &exchange, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(exchange);
        ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
        SetExchangeValue("Brantwell Fernwick", "old");
        SetExchangeValue("Outlook Setup Extension", "old");
    }
    void TearDown() override {
        QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, false);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kExchangeKey);
        CallAddinExport("DllRegisterServer"); // the other tests find it registered
    }
    static void SetExchangeValue(const char* name, const char* text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExchangeKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text) + 1));
        RegCloseKey(key);
    }
    void ExpectAllGone() {
        for (const std::string& key : kClassKeys)
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddInKey));
        EXPECT_EQ(ExchangeText("Brantwell Fernwick"), "<missing>");
        EXPECT_EQ(ExchangeText("Outlook Setup Extension"), kSetup);
    }
    qntest::MessageBoxCapture boxes;
};

// An unregistration stopped after the type library went (its process killed) is finished by the
// next: a library no longer registered is no reason to stop, and Outlook's key goes. Once all is
// gone, unregistering again succeeds.
TEST_F(UnregistrationTest, AnUnregistrationStoppedAfterTheTypeLibraryIsFinished) {
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("TypeLib\\") + kLibId).c_str()), ERROR_SUCCESS);
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAddInKey));
    EXPECT_EQ(CallAddinExport("DllUnregisterServer"), S_OK);
    ExpectAllGone();
    EXPECT_EQ(CallAddinExport("DllUnregisterServer"), S_OK);
    ExpectAllGone();
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "AppID"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Office\\Outlook\\AddIns"));
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes().front().text;

    // The same through the registration tool: the library gone, Outlook's key still there.
    ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("TypeLib\\") + kLibId).c_str()), ERROR_SUCCESS);
    for (int run = 0; run < 2; ++run) {
        const Outcome r = Tool("/u");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("DllUnregisterServer in ") + QN_ADDIN_DLL + " succeeded.\n");
        ExpectAllGone();
    }
}

// Without rights to HKLM only the class side can go: Outlook's key stays, and the user is told
// which key could not be removed and why. The call still answers S_OK: the message has told it.
TEST_F(UnregistrationTest, AReadOnlyMachineHiveKeepsOutlooksKeyAndSaysSo) {
    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(CallAddinExport("DllUnregisterServer"), S_OK);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const auto& box = boxes.boxes()[0];
    EXPECT_NE(box.text.find(std::string("Failed to create registry key '") + kAddInKey + "'"),
              std::string::npos)
        << box.text;
    EXPECT_NE(box.text.find("Access is denied."), std::string::npos) << box.text;
    EXPECT_EQ(box.style & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    for (const std::string& key : kClassKeys)
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAddInKey));
    // The Exchange step could not write either, and says nothing.
    EXPECT_EQ(ExchangeText("Brantwell Fernwick"), "old");
    EXPECT_EQ(ExchangeText("Outlook Setup Extension"), "old");

    // A second try goes on past the type library, already gone, to the machine hive, and says
    // again why Outlook's key stays.
    EXPECT_EQ(CallAddinExport("DllUnregisterServer"), S_OK);
    EXPECT_EQ(boxes.boxes().size(), 2u);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAddInKey));

    // With the rights back, registering again and unregistering takes everything away.
    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, false);
    ASSERT_EQ(CallAddinExport("DllRegisterServer"), S_OK);
    EXPECT_EQ(CallAddinExport("DllUnregisterServer"), S_OK);
    EXPECT_EQ(boxes.boxes().size(), 2u);
    ExpectAllGone();
}

TEST_F(UnregistrationTest, TheToolWithAReadOnlyMachineHiveShowsTheAddinsMessage) {
    const Outcome r = Tool("/u", "QNPLATFORM_READONLY=HKLM ");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(std::string("Failed to create registry key '") + kAddInKey + "'"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Access is denied."), std::string::npos) << r.out;
    for (const std::string& key : kClassKeys)
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAddInKey));
    EXPECT_EQ(ExchangeText("Brantwell Fernwick"), "old");
}

} // namespace
