#include "ui/DlgOptions.h"

#include "resources/resource.h"
#include "ui/ResourceText.h"

BEGIN_MESSAGE_MAP(CDlgOptions, QnDialog)
ON_BN_CLICKED(IDC_REPLACE_LINE_BREAKS, &CDlgOptions::OnReplaceClicked)
END_MESSAGE_MAP()

std::string QnAnsiCodePageName() {
    CPINFOEXA info{};
    if (!GetCPInfoExA(CP_ACP, 0, &info)) return std::to_string(GetACP());
    std::string name;
    for (const char* c = info.CodePageName; *c; ++c)
        if (*c != ' ' || (!name.empty() && name.back() != ' ')) name += *c;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name.empty() ? std::to_string(GetACP()) : name;
}

CDlgOptions::CDlgOptions() : QnDialog(IDD_OPTIONS, nullptr) {}

void CDlgOptions::DoDataExchange(CDataExchange* dx) {
    QnDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_SEPARATOR, separatorCombo_);
    DDX_Control(dx, IDC_QUALIFIER, qualifierCombo_);
    DDX_Control(dx, IDC_FILE_ENCODING, encodingCombo_);
    DDX_CBIndex(dx, IDC_SEPARATOR, m_separatorIndex);
    DDX_CBIndex(dx, IDC_QUALIFIER, m_qualifierIndex);
    DDX_CBIndex(dx, IDC_FILE_ENCODING, m_encodingIndex);
    DDX_Check(dx, IDC_REPLACE_LINE_BREAKS, m_replaceLineBreaks);
    DDX_Text(dx, IDC_LINE_BREAK_REPLACEMENT, m_replacement);
}

BOOL CDlgOptions::OnInitDialog() {
    QnDialog::OnInitDialog(); // binds the controls (and pushes the values once)

    separatorCombo_.ResetContent();
    separatorCombo_.AddString(LoadStringText(IDS_SEPARATOR_SEMICOLON));
    separatorCombo_.AddString(LoadStringText(IDS_SEPARATOR_COMMA));
    separatorCombo_.AddString(" | ");
    separatorCombo_.AddString(LoadStringText(IDS_SEPARATOR_TAB));
    qualifierCombo_.ResetContent();
    qualifierCombo_.AddString(LoadStringText(IDS_QUALIFIER_APOSTROPHE));
    qualifierCombo_.AddString(LoadStringText(IDS_QUALIFIER_QUOTE));
    encodingCombo_.ResetContent();
    encodingCombo_.AddString(QnAnsiCodePageName());
    encodingCombo_.AddString("UTF-8");
    m_encodingIndex = m_fileCodePage == CP_UTF8 ? 1 : 0;

    // Another character keeps the index the combo had before.
    if (m_qualifier == '"')
        m_qualifierIndex = 1;
    else if (m_qualifier == '\'')
        m_qualifierIndex = 0;
    if (m_separator == '\t')
        m_separatorIndex = 3;
    else if (m_separator == ',')
        m_separatorIndex = 1;
    else if (m_separator == ';')
        m_separatorIndex = 0;
    else if (m_separator == '|')
        m_separatorIndex = 2;

    openedReplaceLineBreaks_ = m_replaceLineBreaks;
    openedReplacement_ = m_replacement;
    openedSeparatorIndex_ = m_separatorIndex;
    openedQualifierIndex_ = m_qualifierIndex;
    openedEncodingIndex_ = m_encodingIndex;
    UpdateData(FALSE);
    EnableReplacement();
    return TRUE;
}

void CDlgOptions::EnableReplacement() {
    if (CWnd* edit = GetDlgItem(IDC_LINE_BREAK_REPLACEMENT)) edit->EnableWindow(m_replaceLineBreaks != 0);
}

void CDlgOptions::OnReplaceClicked() {
    UpdateData(TRUE);
    EnableReplacement();
}

void CDlgOptions::OnOK() {
    UpdateData(TRUE);
    m_qualifier = m_qualifierIndex == 1 ? '"' : '\'';
    static constexpr char separators[] = {';', ',', '|', '\t'};
    if (m_separatorIndex >= 0 && m_separatorIndex < 4) m_separator = separators[m_separatorIndex];
    m_fileCodePage = m_encodingIndex == 1 ? CP_UTF8 : CP_ACP;
    EndDialog(IDOK);
}

void CDlgOptions::OnCancel() {
    // A click on the check box copies the controls into the members; Cancel leaves the options as
    // they were when the window opened.
    m_replaceLineBreaks = openedReplaceLineBreaks_;
    m_replacement = openedReplacement_;
    m_separatorIndex = openedSeparatorIndex_;
    m_qualifierIndex = openedQualifierIndex_;
    m_encodingIndex = openedEncodingIndex_;
    QnDialog::OnCancel();
}
