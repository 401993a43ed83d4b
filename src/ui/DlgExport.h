// The export dialog: which items go (the folder's or the selection's), where the CSV file goes,
// the exported fields with their CSV names; the field chooser, the options, definition files,
// and the export run under a progress window.
#pragma once

#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "catalogue/PropTagsNames.h"
#include "mapi/QnMAPIWrappers.h"
#include "persist/Settings.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "ui/DlgOptions.h"
#include "ui/ListCtrlMappings.h"
#include "ui/QnDialog.h"
#include "ui/QnHyperLink.h"
#include "ui/XPStyleButtonST.h"

class CDlgAvailFields;

class CDlgExport : public QnDialog {
public:
    // Fails with QnComError: E_POINTER without a selection, the failure code of its Count.
    // `owner`: Outlook's window, which the dialog disables while it is open (none: the active window).
    CDlgExport(const QnIMsgStore& store, const QnIMAPIFolder& folder, IDispatch* selection,
               CWnd* owner = nullptr);
    ~CDlgExport() override;

    // The field chooser's inserted fields join the list.
    void InsertChosenFields();

    ULONG GetFolderKind() const { return folderKind_; }
    LONG SelectedCount() const { return selectedCount_; }
    LONG FolderCount() const { return folderCount_; }
    const std::string& VersionText() const { return versionText_; }
    CSettings& Settings() { return settings_; }
    CDlgAvailFields* FieldChooser() const { return chooser_; }
    // True while an export runs (its progress window pumps this dialog's messages).
    bool IsRunning() const { return running_; }
    // Whether commands are refused now: a run or a rescan goes on, or a modal window is over it.
    bool Busy() const;
    // The "(n word)" text for n items.
    static std::string CountText(long long n);
    // The result text of an export of n items to `path`.
    static std::string ResultText(long long n, const std::string& path);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnScopeChanged();
    afx_msg void OnBrowse();
    afx_msg void OnAddFields();
    afx_msg void OnRemoveFields();
    afx_msg void OnMoveUp();
    afx_msg void OnMoveDown();
    afx_msg void OnOptions();
    afx_msg void OnSaveDefinition();
    afx_msg void OnLoadDefinition();
    afx_msg void OnListKeyDown(NMHDR* header, LRESULT* result);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void RestoreState();
    // Stores the dialog's state into the settings and saves them; a save that fails is told
    // (once, until a save succeeds again).
    void StoreState();
    // Whether the path may be written: never the open data file or the settings file, and a file
    // that exists only when the user chose it in a file dialog here or answers yes.
    bool MayWriteTo(const std::string& path);
    void UpdateItemCount();
    void GiveChooserItsFields();
    void Export();
    std::vector<int> SelectedRows() const; // ascending

    QnComPtr<IDispatch> selection_;
    QnIMsgStore store_;
    QnIMAPIFolder folder_;
    CSettings settings_;
    CListCtrlMappings list_;
    std::string csvPath_;
    CComboBox scopeCombo_;
    QnHyperLink homeLink_, sharingLink_, downloadsLink_;
    int scopeIndex_ = 0;
    std::string versionText_;
    ULONG folderKind_ = 1;
    CDlgAvailFields* chooser_ = nullptr;
    CDlgOptions options_;
    CXPStyleButtonST upButton_, downButton_, removeButton_, addButton_, exportButton_, optionsButton_,
        saveButton_, loadButton_;
    CRefCountPtr<Props::CPropTagsNames> names_;
    LONG selectedCount_ = 0;
    LONG folderCount_ = 0;
    bool running_ = false;
    bool saveFailureTold_ = false;
    // The fields the settings file could not hold, as last told (told again only when they change).
    std::vector<QnWideString> unstorableTold_;
    std::string browsedPath_; // the path the user chose through "Przeglądaj..." in this dialog's life
    HICON icon_ = nullptr;    // the window's large icon, freed with the dialog
};
