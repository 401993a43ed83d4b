// The add-in's modules as a user's system meets them: loaded from the add-in's own folder by full
// path and nothing else (a module of the same name in the working folder or beside the host
// program stays out), only after the loader has attached the add-in, and found in a folder whose
// name has letters outside the ANSI code page (the test runs under code page 1252 with a folder
// named in Polish).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "mapi/QnException.h"
#include "mapi/QnFsPath.h"
#include "resources/resource.h"
#include "ui/DlgAbout.h"
#include "ui/FileVersionInfo.h"
#include "ui/QnDialog.h"
#include "ui/ResourceLanguage.h"

namespace {

// "Brantwell Źdźbło Łąka": Ź, ź, ł, Ł and ą are not in code page 1252.
const std::wstring kFolderName = L"Brantwell \u0179d\u017Ab\u0142o \u0141\u0105ka";

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

// A fresh folder under the temporary folder, removed at the end with what was copied into it.
class Folder {
public:
    explicit Folder(const std::wstring& name) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + name + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~Folder() {
        for (const std::wstring& file : files_)
            DeleteFileW((path_ + file).c_str());
        RemoveDirectoryW(path_.c_str());
    }
    // A module of the build, copied in under `as`.
    void Copy(const std::wstring& module, const std::wstring& as) {
        ASSERT_TRUE(CopyFileW((ProgramFolder() + module).c_str(), (path_ + as).c_str(), FALSE))
            << "cannot copy " << std::string(module.begin(), module.end());
        files_.push_back(as);
    }
    void Copy(const std::wstring& module) { Copy(module, module); }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

std::wstring FileOf(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

class ResourceModules : public ::testing::Test {
protected:
    void TearDown() override {
        ResourceLanguage::SetCodeFileForTesting(std::wstring());
        SetCurrentDirectoryW(ProgramFolder().c_str());
    }
};

TEST_F(ResourceModules, OnlyTheAddinsOwnFolderCountsAndItsNameKeepsEveryLetter) {
    ASSERT_NE(GetACP(), 1250u) << "the test needs a code page without the folder's letters";
    Folder addin(kFolderName);
    Folder working(L"working folder");
    // A planted progress module in the host's working folder, and the build's own beside this
    // program: neither may be taken while the add-in's folder has none.
    working.Copy(L"QnResEN.dll", L"QnRes.dll");
    ASSERT_TRUE(SetCurrentDirectoryW(working.Path().c_str()));
    ResourceLanguage::SetCodeFileForTesting(addin.Path() + L"QnFernwickExt.dll");
    try {
        CRefCountPtr<QnResourceModule> module(new QnResourceModule(QnModuleNames{"QnRes.dll"}));
        FAIL() << "loaded from outside the add-in's folder: "
               << std::string(FileOf(module->Handle()).begin(), FileOf(module->Handle()).end());
    } catch (const Error::QnExceptionText& error) {
        EXPECT_EQ(error.GetMessage(), "Failed to load resource from modules: 'QnRes.dll'");
    }

    addin.Copy(L"QnRes.dll");
    {
        CRefCountPtr<QnResourceModule> module(
            new QnResourceModule(QnModuleNames{"QnRes.dll", "QnResEN.dll"}));
        EXPECT_EQ(FileOf(module->Handle()), addin.Path() + L"QnRes.dll");
    }

    // The English module beside the add-in, in the same folder.
    addin.Copy(L"ResEN.dll");
    ResourceLanguage::Instance().Install(addin.Path() + L"QnFernwickExt.dll");
    EXPECT_EQ(ResourceLanguage::Instance().Code(), ResourceLanguage::English);
    ResourceLanguage::Instance().Remove();
    EXPECT_EQ(GetModuleHandleW((addin.Path() + L"ResEN.dll").c_str()), nullptr);
}

// The add-in's version, as the about box and the export dialog show it, read from its file in a
// folder whose name the ANSI code page cannot spell; and the add-in's path from its module
// handle, every letter kept.
UINT_PTR g_aboutTimer = 0;
std::wstring g_aboutVersion;
void CALLBACK ReadAboutVersion(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = GetActiveWindow();
    if (!dialog) return;
    KillTimer(nullptr, g_aboutTimer);
    wchar_t text[64] = {};
    GetDlgItemTextW(dialog, IDC_ABOUT_VERSION, text, 64);
    g_aboutVersion = text;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

TEST_F(ResourceModules, TheVersionAndPathOfAnAddinInAFolderOutsideTheCodePage) {
    ASSERT_NE(GetACP(), 1250u) << "the test needs a code page without the folder's letters";
    Folder addin(kFolderName);
    addin.Copy(L"QnFernwickExt.dll");
    const std::wstring file = addin.Path() + L"QnFernwickExt.dll";
    ResourceLanguage::SetCodeFileForTesting(file);
    const std::string version = std::to_string(QN_VERSION_MAJOR) + "." + std::to_string(QN_VERSION_MINOR) +
                                "." + std::to_string(QN_VERSION_BUILD);
    EXPECT_EQ(QnCodeFileVersion(3), version);

    CDlgAbout about;
    g_aboutTimer = SetTimer(nullptr, 0, 200, ReadAboutVersion);
    ASSERT_NE(about.DoModal(), -1);
    EXPECT_EQ(g_aboutVersion, std::wstring(version.begin(), version.end()));

    HMODULE module = LoadLibraryW(file.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(QnFsPathW(module).Str(), file);
    EXPECT_EQ(QnFsPathW(module).GetFileName().Str(), L"QnFernwickExt.dll");
    EXPECT_EQ(QnFsPath(module).GetFileName().Str(), "QnFernwickExt.dll");
    FreeLibrary(module);
}

// The add-in loads nothing while the loader attaches it: its English module comes at its first
// call, and goes when COM is told that it may unload the add-in.
TEST(AddinModule, LoadsItsEnglishModuleAtTheFirstCallNotWhileAttached) {
    Folder addin(kFolderName);
    addin.Copy(L"QnFernwickExt.dll");
    addin.Copy(L"ResEN.dll");
    const std::wstring english = addin.Path() + L"ResEN.dll";
    HMODULE module = LoadLibraryW((addin.Path() + L"QnFernwickExt.dll").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleW(english.c_str()), nullptr) << "loaded inside DllMain";

    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    auto getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnloadNow);
    const CLSID addinClass = {0x52B2003D, 0x6A23, 0x47C3, {0x81, 0xF4, 0x86, 0xEA, 0x37, 0xEA, 0x58, 0xBA}};
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(addinClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_NE(GetModuleHandleW(english.c_str()), nullptr) << "the English module beside the add-in";
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
    EXPECT_EQ(GetModuleHandleW(english.c_str()), nullptr) << "still loaded when the add-in may go";
    FreeLibrary(module);
}

} // namespace
