#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/RefCounted.h"
#include "catalogue/PropTagsNames.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h"
#include "support/TestSupport.h"
#include "ui/ResourceLanguage.h"

namespace fs = std::filesystem;

namespace {

const std::string kPolishNoPath = "Proszę podać scieżkę do pliku CSV!";
const std::string kEnglishNoPath = "Please enter the path of the CSV file!";

// Every test starts and ends with the Polish resources of the program in force.
class ResourceLanguageTest : public ::testing::Test {
protected:
    void SetUp() override { AfxSetResourceHandle(nullptr); }
    void TearDown() override {
        ResourceLanguage::Instance().Remove();
        AfxSetResourceHandle(nullptr);
    }
    ResourceLanguage& language = ResourceLanguage::Instance();
    qntest::TempDir dir;
};

std::string NameOfSentDate() {
    CRefCountPtr<Props::CPropTagsNames> names(Props::CreateNamesTable());
    return names->NameOf(Props::MailDateSent);
}

} // namespace

TEST_F(ResourceLanguageTest, PolishWithoutTheEnglishModule) {
    language.Install(dir.file("QnFernwickExt.dll"));
    EXPECT_EQ(language.Code(), ResourceLanguage::Polish);
    EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
    EXPECT_EQ(LoadStringText(IDS_NO_CSV_PATH), qntest::Cp1250(kPolishNoPath));
    EXPECT_EQ(NameOfSentDate(), qntest::Cp1250("Data wysłania"));
}

TEST_F(ResourceLanguageTest, EnglishModuleBesideTheCodeFile) {
    fs::copy_file(QN_RESEN_DLL, dir.file("ResEN.dll"));
    // Both separators end the folder part of the code file's path.
    for (const std::string& codeFile :
         {dir.str() + "/QnFernwickExt.dll", dir.str() + "\\QnFernwickExt.dll"}) {
        language.Install(codeFile);
        EXPECT_EQ(language.Code(), ResourceLanguage::English) << codeFile;
        EXPECT_NE(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
        EXPECT_EQ(LoadStringText(IDS_NO_CSV_PATH), kEnglishNoPath);
        EXPECT_EQ(LoadStringText(AFX_IDS_APP_TITLE), "Brantwell Fernwick");
        EXPECT_EQ(NameOfSentDate(), "Date Sent");

        language.Remove();
        EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
        EXPECT_EQ(LoadStringText(IDS_NO_CSV_PATH), qntest::Cp1250(kPolishNoPath));
    }
    // The next start without the module is Polish again.
    fs::remove(dir.file("ResEN.dll"));
    language.Install(dir.file("QnFernwickExt.dll"));
    EXPECT_EQ(language.Code(), ResourceLanguage::Polish);
    EXPECT_EQ(NameOfSentDate(), qntest::Cp1250("Data wysłania"));
}

TEST_F(ResourceLanguageTest, OnlyTheModuleBesideTheCodeFileCounts) {
    // Already loaded from elsewhere, so a look-up by bare name would find it.
    HMODULE elsewhere = LoadLibraryA(QN_RESEN_DLL);
    ASSERT_NE(elsewhere, nullptr);
    language.Install(dir.file("QnFernwickExt.dll"));
    EXPECT_EQ(language.Code(), ResourceLanguage::Polish);
    EXPECT_EQ(LoadStringText(IDS_NO_CSV_PATH), qntest::Cp1250(kPolishNoPath));
    FreeLibrary(elsewhere);

    // A code file path without a folder gives nowhere to look.
    language.Install("QnFernwickExt.dll");
    EXPECT_EQ(language.Code(), ResourceLanguage::Polish);
}

TEST_F(ResourceLanguageTest, UnloadableModuleIsIgnored) {
    qntest::WriteFileBytes(dir.file("ResEN.dll"), "not a library");
    language.Install(dir.file("QnFernwickExt.dll"));
    EXPECT_EQ(language.Code(), ResourceLanguage::Polish);
    EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
    EXPECT_EQ(LoadStringText(IDS_NO_CSV_PATH), qntest::Cp1250(kPolishNoPath));
}

TEST_F(ResourceLanguageTest, RemoveGivesBackTheHandleThatWasCurrent) {
    HMODULE other = LoadLibraryA(QN_RESEN_DLL);
    ASSERT_NE(other, nullptr);
    AfxSetResourceHandle(other);
    fs::copy_file(QN_RESEN_DLL, dir.file("ResEN.dll"));
    language.Install(dir.file("QnFernwickExt.dll"));
    ASSERT_EQ(language.Code(), ResourceLanguage::English);
    language.Remove();
    EXPECT_EQ(AfxGetResourceHandle(), other);
    language.Remove(); // nothing left to undo
    EXPECT_EQ(AfxGetResourceHandle(), other);
    FreeLibrary(other);
}

// The code of these tests is built into the test program, so that is where the module belongs.
TEST_F(ResourceLanguageTest, LooksBesideTheFileThatHoldsTheCode) {
    char program[MAX_PATH + 1];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    EXPECT_EQ(ResourceLanguage::EnglishModulePath(),
              (fs::path(program).parent_path() / "ResEN.dll").string());
    EXPECT_EQ(ResourceLanguage::EnglishModulePath("C:\\Program Files\\Fernwick\\QnFernwickExt.dll"),
              "C:\\Program Files\\Fernwick\\ResEN.dll");
    // The add-in's own resources stay reachable there, also while the English module is current.
    EXPECT_NE(FindResourceA(ResourceLanguage::CodeModule(), MAKEINTRESOURCEA(1), RT_VERSION), nullptr);
    if (!fs::exists(ResourceLanguage::EnglishModulePath())) {
        language.Install();
        EXPECT_EQ(language.Code(), ResourceLanguage::Polish);
    }
}

TEST(ResourceText, MissingStringsAreEmpty) {
    std::string text = "left";
    EXPECT_FALSE(TryLoadStringText(6001, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(LoadStringText(6001), "");
    EXPECT_TRUE(TryLoadStringText(IDS_ITEM_ONE, text));
    EXPECT_EQ(text, "element");
}
