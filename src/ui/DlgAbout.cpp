#include "ui/DlgAbout.h"

#include "resources/resource.h"
#include "ui/FileVersionInfo.h"
#include "ui/ResourceLanguage.h"
#include "ui/ResourceText.h"

CDlgAbout::CDlgAbout(CWnd* parent) : CDialog(IDD_ABOUT, parent) {}

void CDlgAbout::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ABOUT_LINK, link_);
}

BOOL CDlgAbout::OnInitDialog() {
    CDialog::OnInitDialog();
    CFileVersionInfo version;
    version.Open(ResourceLanguage::CodeFilePath()); // a file without one reads as 0.0.0
    std::string text;
    version.AppendFileVersion(text, 3);
    SetDlgItemText(IDC_ABOUT_VERSION, text);
    link_.SetLink(LoadStringText(IDS_HOME_URL), "");
    return TRUE;
}
