// The "Wybór pól" window: the fields of the folder kind that are not in the export list yet, to
// insert into it; a rescan of the folder for user-defined fields; a typed user-defined field.
// Modeless; hidden when closed; destroyed with the export dialog, deleting itself.
#pragma once

#include <vector>

#include "base/RefCounted.h"
#include "catalogue/AvailPropertiesContainer.h"
#include "catalogue/PropTagsNames.h"
#include "mapi/QnMAPIWrappers.h"
#include "ui/QnDialog.h"

class CDlgAvailFields : public QnDialog {
public:
    CDlgAvailFields(const QnIMAPIFolder& folder, CWnd* parent);

    // Rebuilds the rows from the field set and the chosen fields.
    void RefreshList();

    CAvailPropertiesContainer m_fields;          // every field offered
    std::vector<CPropertyDesc> m_chosenFields;   // already in the export list
    std::vector<CPropertyDesc> m_fieldsToInsert; // read by the export dialog
    const std::vector<CPropertyDesc>& ShownFields() const { return shownFields_; }
    // True while a rescan runs (its progress window pumps this window's messages).
    bool IsRunning() const { return running_; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;     // insert the selected fields
    void OnCancel() override; // hide
    void PostNcDestroy() override;

    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnNameChanged();
    afx_msg void OnNameFocused();
    afx_msg void OnNameLeft();
    afx_msg void OnAddUserField();
    afx_msg void OnListDoubleClick(NMHDR* header, LRESULT* result);
    afx_msg void OnRescan();
    afx_msg void OnHide();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateAddButton();
    void InsertSelected();

    QnIMAPIFolder folder_;
    std::vector<CPropertyDesc> shownFields_;
    CListCtrl list_;
    CImageList images_;
    CEdit nameEdit_;
    CRefCountPtr<Props::CPropTagsNames> names_;
    bool running_ = false;
};
