// The "Opcje" dialog: the CSV options of the settings (separator, text qualifier, line-break
// replacement), edited for the export dialog, which owns it for its whole life.
#pragma once

#include <string>

#include "platform/win/WinNls.h"
#include "ui/QnDialog.h"

// The name of the ANSI code page as the system gives it ("1250 (ANSI - Central Europe)"), its
// padding spaces taken out; the bare number when the system has no name for it.
std::string QnAnsiCodePageName();

class CDlgOptions : public QnDialog {
public:
    CDlgOptions();

    // The four values: written by the export dialog before the dialog is shown, read back when it
    // stores its state.
    char m_qualifier = '"';
    char m_separator = ';';
    int m_replaceLineBreaks = 0;
    std::string m_replacement;
    // The code page of the CSV file: CP_ACP (the ANSI code page) or CP_UTF8. Not one of the
    // settings file's options: the export dialog keeps it in the registry.
    UINT m_fileCodePage = CP_ACP;

    // The combos' indices; they live as long as the object and are recomputed from the characters
    // each time the window opens.
    int m_separatorIndex = 0;
    int m_qualifierIndex = 0;
    int m_encodingIndex = 0; // 0 the ANSI code page, 1 UTF-8

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnReplaceClicked();
    DECLARE_MESSAGE_MAP()

private:
    void EnableReplacement();

    // The values as the window opened with them; Cancel puts them back, undoing what a click on
    // the check box copied.
    int openedReplaceLineBreaks_ = 0;
    std::string openedReplacement_;
    int openedSeparatorIndex_ = 0;
    int openedQualifierIndex_ = 0;
    int openedEncodingIndex_ = 0;

    CComboBox separatorCombo_;
    CComboBox qualifierCombo_;
    CComboBox encodingCombo_;
};
