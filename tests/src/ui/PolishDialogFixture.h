// A test of the add-in's dialogs in Polish: the resource modules copied beside a code file of the
// test's own folder, and no remembered settings or window positions.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/gui/Automation.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"
#include "ui/ResourceLanguage.h"
#include "persist/Settings.h"

namespace qntest {

class PolishDialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QnEnsureGuiApplication());
        AfxSetResourceHandle(nullptr);
        for (const char* m : {"QnRes.dll", "QnResEN.dll"})
            std::filesystem::copy_file(std::filesystem::path(QN_RESOURCE_MODULE_DIR) / m, dir.path() / m);
        ResourceLanguage::SetCodeFileForTesting(dir.file("QnFernwickExt.dll"));
        ResourceLanguage::Instance().Install(dir.file("QnFernwickExt.dll")); // Polish
        DeleteFileA(CSettings::SettingsFilePath().c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, CSettings::RegistryKey);
    }
    void TearDown() override {
        ResourceLanguage::Instance().Remove();
        ResourceLanguage::SetCodeFileForTesting("");
        AfxSetResourceHandle(nullptr);
    }

    TempDir dir;
};

} // namespace qntest
