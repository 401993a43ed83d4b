// Pictures of the dialogs as a person sees them, in Polish and in English. They run when
// QN_SCREENSHOT_DIR names a folder (the suite does so under an X server); elsewhere they skip.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "persist/Settings.h"
#include "platform/gui/Automation.h"
#include "platform/win/WinBase.h"
#include "resources/resource.h"
#include "support/TestSupport.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "src/engine/ItemStoreFixture.h"
#include "ui/DlgAbout.h"
#include "ui/DlgExport.h"
#include "ui/DlgOptions.h"
#include "ui/ListCtrlMappings.h"
#include "ui/QnDlgProgress.h"
#include "ui/ResourceLanguage.h"

namespace fs = std::filesystem;

namespace {

// Saves the window's picture and reads it back: a PNG of the window's size, not of one colour,
// with something drawn where each of its controls shows a text.
void ExpectPicture(HWND window, const std::string& path) {
    fs::remove(path);
    EXPECT_TRUE(QnAuto::Screenshot(window, path)) << path;
    EXPECT_FALSE(QnAuto::TextAreas(window).empty()) << path << ": the window shows no text";
    EXPECT_EQ(QnAuto::ScreenshotFault(window, path), "");
}

class Screenshots : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* out = std::getenv("QN_SCREENSHOT_DIR");
        if (!out) GTEST_SKIP() << "QN_SCREENSHOT_DIR is not set";
        folder_ = out;
        fs::create_directories(folder_);
        ASSERT_TRUE(QnEnsureGuiApplication());
        english_ = std::string(GetParam()) == "en";
        for (const char* m : {"QnRes.dll", "QnResEN.dll"})
            fs::copy_file(fs::path(QN_RESOURCE_MODULE_DIR) / m, dir.path() / m);
        if (english_) {
            fs::copy_file(QN_RESEN_DLL, dir.path() / "ResEN.dll");
            // Outside the add-in the progress window is English only with the English module alone.
            fs::remove(dir.path() / "QnRes.dll");
        }
        DeleteFileA(CSettings::SettingsFilePath().c_str()); // each language from its defaults
        std::string codeFile = (dir.path() / "QnFernwickExt.dll").string();
        ResourceLanguage::SetCodeFileForTesting(codeFile);
        ResourceLanguage::Instance().Install(codeFile);
    }
    void TearDown() override {
        ResourceLanguage::Instance().Remove();
        ResourceLanguage::SetCodeFileForTesting("");
    }
    std::string Shot(const std::string& name) const {
        return (folder_ / (name + (english_ ? "-en" : "-pl") + ".png")).string();
    }
    void ShootModal(CDialog& dialog, UINT id, const std::string& name) {
        std::string path = Shot(name);
        bool shot = false;
        QnAuto::WhenShown(id, [path, &shot](HWND d) {
            QnAuto::Process(100);
            shot = true;
            ExpectPicture(d, path);
            QnAuto::Key(d, VK_ESCAPE);
        });
        dialog.DoModal();
        QnAuto::CancelWhenShown(); // a watch that did not run acts on no later dialog
        EXPECT_TRUE(shot) << name << ": the dialog was not shown";
    }
    qntest::TempDir dir;
    fs::path folder_;
    bool english_ = false;
};

} // namespace

TEST_P(Screenshots, OptionsAboutAndProgress) {
    CDlgOptions options;
    options.m_replaceLineBreaks = 1;
    options.m_replacement = " | ";
    ShootModal(options, IDD_OPTIONS, "options");

    CDlgAbout about;
    ShootModal(about, IDD_ABOUT, "about");

    QnDlgProgressHolder holder(nullptr);
    IQnProgress* progress = holder.Progress();
    progress->SetRange(0, 120);
    progress->SetTitle(english_ ? "Exporting data..." : qntest::Cp1250("Eksportowanie danych..."));
    progress->SetText("48/120");
    progress->SetPos(48);
    QnAuto::Process(100);
    ExpectPicture(holder.Dialog()->m_hWnd, Shot("progress"));
}

TEST_P(Screenshots, FieldListAndTemplatesOfTheNextDialogs) {
    // The export dialog's and the field chooser's templates as they are laid out.
    for (UINT id : {IDD_EXPORT, IDD_AVAIL_FIELDS}) {
        CDialog dialog(id, nullptr);
        ASSERT_TRUE(dialog.Create(id));
        dialog.ShowWindow(SW_SHOW);
        if (id == IDD_EXPORT) {
            auto* list = new CListCtrlMappings;
            list->SubclassDlgItem(IDC_FIELD_LIST, &dialog);
            list->SetUpColumns();
            CExportedPropsMappings mappings;
            CRefCountPtr<Props::CPropTagsNames> names(Props::CreateNamesTable());
            CExportedPropsMappings::AppendDefaultMappings(FolderKind::Mail, *names, mappings);
            list->FillFromMappings(mappings, CPropertyDesc());
            list->EditSubItem(1, 1);
            QnAuto::Process(100);
            ExpectPicture(dialog.m_hWnd, Shot("export-template"));
            dialog.DestroyWindow();
            delete list;
        } else {
            QnAuto::Process(100);
            ExpectPicture(dialog.m_hWnd, Shot("chooser-template"));
            dialog.DestroyWindow();
        }
    }
}

TEST_P(Screenshots, ExportDialogAndFieldChooser) {
    qntest::ItemStore mailbox(qntest::ReadFileBytes(qntest::SourceDir() + "/examples/sample-mailbox.json"));
    std::vector<QnIMessage> items = mailbox.Items("Inbox");
    std::vector<IMessage*> chosen{items[0].Get(), items[1].Get()};
    QnComPtr<Outlook::Selection> selection;
    ASSERT_EQ(QnCreateSelectionOfMessages(chosen, selection.Receive()), S_OK);
    CDlgExport dialog(QnIMsgStore(mailbox.Store()), mailbox.Folder("Inbox"), selection.Get());
    std::string exportShot = Shot("export"), chooserShot = Shot("chooser");
    bool shown = false;
    QnAuto::WhenShown(IDD_EXPORT, [&](HWND d) {
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), "/home/anna/Dokumenty/skrzynka.csv");
        QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
        HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
        ASSERT_TRUE(chooser);
        QnAuto::SelectListRows(QnAuto::Control(chooser, IDC_AVAIL_LIST), {0, 2, 4});
        QnAuto::Click(QnAuto::Control(chooser, IDOK));
        QnAuto::Process(150);
        ExpectPicture(chooser, chooserShot);
        QnAuto::ClickListCell(QnAuto::Control(d, IDC_FIELD_LIST), 1, 1);
        QnAuto::Process(150);
        ExpectPicture(d, exportShot);
        QnAuto::Key(d, VK_ESCAPE);
        QnAuto::Key(d, VK_ESCAPE);
        shown = true;
    });
    dialog.DoModal();
    QnAuto::CancelWhenShown();
    EXPECT_TRUE(shown) << "the export dialog was not shown";
}

INSTANTIATE_TEST_SUITE_P(Languages, Screenshots, ::testing::Values("pl", "en"));
