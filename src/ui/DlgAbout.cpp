#include "ui/DlgAbout.h"

#include "resources/resource.h"
#include "ui/FileVersionInfo.h"
#include "ui/ResourceText.h"

CDlgAbout::CDlgAbout(CWnd* parent) : CDialog(IDD_ABOUT, parent) {}

void CDlgAbout::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ABOUT_LINK, link_);
}

BOOL CDlgAbout::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_ABOUT_VERSION, QnCodeFileVersion(3)); // a file without one reads as 0.0.0
    link_.SetLink(LoadStringText(IDS_HOME_URL), "");
    return TRUE;
}
