// The class libraries and the add-in's portable code over the real Windows API (run under Wine with
// a Polish user locale): text conversions in the ANSI code page, strings and dialogs from the
// resource modules as windres built them, regional formats, system texts, and property values.
#include <gtest/gtest.h>

#include <string>

#include "engine/ValueFormatter.h"
#include "platform/com/OleAuto.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h"

namespace {

// A module beside the test program, as the installation puts the resource modules beside the add-in.
std::string Beside(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

HMODULE LoadResources(const char* name) {
    return LoadLibraryExA(Beside(name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

} // namespace

TEST(WindowsText, TheAnsiCodePageIsThePolishOne) {
    EXPECT_EQ(GetACP(), 1250u);
    const std::string ansi = QnUtf8ToAnsi("Zażółć gęślą jaźń");
    EXPECT_EQ(ansi, "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1");
    EXPECT_EQ(QnAnsiToUtf8(ansi), "Zażółć gęślą jaźń");
    EXPECT_EQ(QnLowerAnsi(QnUtf8ToAnsi("ŻÓŁW")), QnUtf8ToAnsi("żółw"));
    // A character that the code page lacks becomes "?", and the caller is told.
    bool usedDefault = false;
    EXPECT_EQ(QnWideToAnsi(QnUtf8ToWide("日本 €"), CP_ACP, &usedDefault), "?? \x80");
    EXPECT_TRUE(usedDefault);
    QnWideToAnsi(QnUtf8ToWide("ok"), CP_ACP, &usedDefault);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(QnWideToUtf8(QnUtf8ToWide("日本 €")), "日本 €");
}

TEST(WindowsResources, TheResourceModulesHoldTheirStringsAndDialogs) {
    HMODULE english = LoadResources("ResEN.dll");
    ASSERT_NE(english, nullptr) << GetLastError();
    bool found = false;
    EXPECT_EQ(QnLoadStringA(english, IDS_NO_FIELDS, &found), "No fields were selected for export.");
    EXPECT_TRUE(found);
    QnLoadStringA(english, 59999, &found);
    EXPECT_FALSE(found);
    EXPECT_NE(FindResourceA(english, MAKEINTRESOURCEA(IDD_EXPORT), MAKEINTRESOURCEA(5)), nullptr);
    FreeLibrary(english);

    for (const char* name : {"QnRes.dll", "QnResEN.dll"}) {
        HMODULE progress = LoadResources(name);
        ASSERT_NE(progress, nullptr) << name;
        EXPECT_NE(FindResourceA(progress, MAKEINTRESOURCEA(IDD_PROGRESS), MAKEINTRESOURCEA(5)), nullptr)
            << name;
        FreeLibrary(progress);
    }
}

TEST(WindowsModules, TheModuleOfAnAddressAndTheResourceHandle) {
    EXPECT_EQ(QnModuleFromAddress(reinterpret_cast<const void*>(&Beside)), GetModuleHandleA(nullptr));
    EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
    HMODULE english = LoadResources("ResEN.dll");
    AfxSetResourceHandle(english);
    EXPECT_EQ(AfxGetResourceHandle(), english);
    AfxSetResourceHandle(nullptr);
    FreeLibrary(english);
}

TEST(WindowsSystemTexts, ASystemErrorHasItsText) {
    const std::string text = QnSystemMessageText(ERROR_PATH_NOT_FOUND);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Numbers in the file never follow the regional settings; dates do.
TEST(WindowsValues, NumbersKeepThePointAndDatesTakeTheRegionalFormats) {
    const QnRegionalFormats polish = QnGetRegionalFormats(0x0415, LOCALE_NOUSEROVERRIDE);
    EXPECT_EQ(QnWideToUtf8(polish.decimal), ",");
    EXPECT_FALSE(polish.shortDate.empty());
    const CDateFormat dates(polish);

    SPropValue v{};
    v.ulPropTag = PROP_TAG(PT_DOUBLE, 0x8001);
    v.Value.dbl = 187.0;
    std::string out;
    AppendPropValue(out, v, Props::FieldRole::Value, dates);
    EXPECT_EQ(out, "187.0000");

    SYSTEMTIME st{2026, 3, 0, 29, 14, 5, 9, 0};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    v.ulPropTag = PROP_TAG(PT_SYSTIME, 0x8002);
    v.Value.ft = ft;
    out.clear();
    AppendPropValue(out, v, Props::FieldRole::DateOnly, dates);
    EXPECT_NE(out.find("2026"), std::string::npos) << out;
    EXPECT_NE(out.find("29"), std::string::npos) << out;
}
