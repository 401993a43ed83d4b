#include "ui/DlgAvailFields.h"

#include "persist/Settings.h"
#include "resources/resource.h"
#include "ui/DlgExport.h"
#include "ui/QnDlgProgress.h"
#include "ui/ResourceLanguage.h"
#include "ui/ResourceText.h"
#include "ui/WindowPosition.h"

BEGIN_MESSAGE_MAP(CDlgAvailFields, QnDialog)
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
ON_EN_CHANGE(IDC_USER_FIELD_NAME, &CDlgAvailFields::OnNameChanged)
ON_EN_SETFOCUS(IDC_USER_FIELD_NAME, &CDlgAvailFields::OnNameFocused)
ON_EN_KILLFOCUS(IDC_USER_FIELD_NAME, &CDlgAvailFields::OnNameLeft)
ON_BN_CLICKED(IDC_ADD_USER_FIELD, &CDlgAvailFields::OnAddUserField)
ON_NOTIFY(NM_DBLCLK, IDC_AVAIL_LIST, &CDlgAvailFields::OnListDoubleClick)
ON_BN_CLICKED(IDC_RESCAN, &CDlgAvailFields::OnRescan)
ON_BN_CLICKED(IDC_HIDE_CHOOSER, &CDlgAvailFields::OnHide)
END_MESSAGE_MAP()

CDlgAvailFields::CDlgAvailFields(const QnIMAPIFolder& folder, CWnd* parent)
    : QnDialog(IDD_AVAIL_FIELDS, parent), folder_(folder),
      names_(Props::CreateNamesTable(ResourceLanguage::Instance().Code())) {
    images_.Create(16, 16, ILC_COLOR8 | ILC_MASK, 1, 1);
    for (UINT id : {IDB_STANDARD_FIELD, IDB_USER_FIELD}) {
        CBitmap bitmap;
        if (bitmap.LoadBitmap(id)) images_.Add(&bitmap, RGB(255, 0, 255));
    }
}

void CDlgAvailFields::DoDataExchange(CDataExchange* dx) {
    QnDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_AVAIL_LIST, list_);
    DDX_Control(dx, IDC_USER_FIELD_NAME, nameEdit_);
}

BOOL CDlgAvailFields::OnInitDialog() {
    QnDialog::OnInitDialog();
    list_.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    CRect client;
    list_.GetClientRect(&client);
    list_.InsertColumn(0, LoadStringText(IDS_FIELD_NAME_COLUMN), LVCFMT_LEFT, client.Width() - 17);
    list_.SetImageList(&images_, LVSIL_SMALL);
    QnRestoreWindowPosition(*this, CSettings::FieldChooserPosValue);
    UpdateAddButton();
    return TRUE;
}

void CDlgAvailFields::RefreshList() {
    int firstSelected = std::max(0, list_.GetNextItem(-1, LVNI_SELECTED));
    int lastVisible = list_.GetTopIndex() + list_.GetCountPerPage() - 1;
    list_.DeleteAllItems();
    shownFields_.clear();

    CAvailPropertiesContainer offered = m_fields;
    for (const CPropertyDesc& chosen : m_chosenFields)
        offered.erase(chosen);
    for (const CPropertyDesc& field : offered)
        shownFields_.push_back(field);

    for (size_t i = 0; i < shownFields_.size(); ++i) {
        const CPropertyDesc& field = shownFields_[i];
        bool user = field.IsUserDefined();
        std::string text = user ? field.name : names_->NameOf(field.id);
        if (text.empty()) continue; // a field without a name is never listed
        int row = list_.InsertItem(list_.GetItemCount(), text, user ? 1 : 0);
        list_.SetItemData(row, DWORD_PTR(i));
    }
    int count = list_.GetItemCount();
    if (count > 0) {
        int select = std::min(firstSelected, count - 1);
        list_.SetItemState(select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list_.EnsureVisible(std::min(std::max(lastVisible, 0), count - 1), FALSE);
    }
    list_.SetFocus();
}

void CDlgAvailFields::OnShowWindow(BOOL show, UINT) {
    Default();
    if (show) {
        RefreshList();
        UpdateAddButton();
    }
}

void CDlgAvailFields::UpdateAddButton() {
    std::string text = nameEdit_.GetWindowText();
    size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (CWnd* add = GetDlgItem(IDC_ADD_USER_FIELD)) add->EnableWindow(first != std::string::npos);
}

void CDlgAvailFields::OnNameChanged() {
    UpdateAddButton();
}

// While the name edit has the focus, Enter means "Dodaj": the add button is the default then, and
// "Wstaw" again once the focus leaves the edit.
void CDlgAvailFields::OnNameFocused() {
    SendMessage(DM_SETDEFID, IDC_ADD_USER_FIELD);
}

void CDlgAvailFields::OnNameLeft() {
    SendMessage(DM_SETDEFID, IDOK);
}

void CDlgAvailFields::OnAddUserField() {
    std::string name = nameEdit_.GetWindowText(); // as typed, blanks included
    for (const CPropertyDesc& shown : shownFields_) {
        if (shown.id == Props::UserDefined && shown.name == name) {
            AfxMessageBox(LoadStringText(IDS_FIELD_EXISTS), MB_OK);
            return;
        }
    }
    CPropertyDesc field(Props::UserDefined, name);
    shownFields_.push_back(field);
    int row = list_.InsertItem(list_.GetItemCount(), name, 1);
    list_.SetItemData(row, DWORD_PTR(shownFields_.size() - 1));
    list_.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    list_.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list_.EnsureVisible(row, FALSE);
    nameEdit_.SetWindowText("");
    m_fields.insert(field);
}

void CDlgAvailFields::InsertSelected() {
    if (running_) return;
    if (auto* owner = dynamic_cast<CDlgExport*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
        owner && owner->IsRunning())
        return;
    m_fieldsToInsert.clear();
    for (int row = list_.GetNextItem(-1, LVNI_SELECTED); row >= 0;
         row = list_.GetNextItem(row, LVNI_SELECTED)) {
        size_t i = size_t(list_.GetItemData(row));
        if (i < shownFields_.size()) m_fieldsToInsert.push_back(shownFields_[i]);
    }
    if (auto* exportDialog = dynamic_cast<CDlgExport*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        exportDialog->InsertChosenFields();
}

void CDlgAvailFields::OnOK() {
    InsertSelected();
}

void CDlgAvailFields::OnListDoubleClick(NMHDR*, LRESULT*) {
    InsertSelected();
}

void CDlgAvailFields::OnRescan() {
    if (running_) return;
    auto* exportDialog = dynamic_cast<CDlgExport*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
    if (exportDialog && exportDialog->IsRunning()) return;
    // The export dialog is disabled for the scan and afterwards left as it was: a modal window
    // over it (options, about) keeps it disabled until that window closes.
    struct Running {
        CDlgAvailFields& self;
        CDlgExport* owner;
        bool ownerWasDisabled = false;
        explicit Running(CDlgAvailFields& s, CDlgExport* o) : self(s), owner(o) {
            self.running_ = true;
            self.EnableWindow(FALSE);
            if (owner) ownerWasDisabled = owner->EnableWindow(FALSE);
        }
        ~Running() {
            self.running_ = false;
            if (owner && IsWindow(owner->m_hWnd) && !ownerWasDisabled) owner->EnableWindow(TRUE);
            if (IsWindow(self.m_hWnd)) self.EnableWindow(TRUE);
        }
    };
    {
        QnDlgProgressHolder holder(this);
        Running running(*this, exportDialog);
        m_fields.ReloadFromMAPI(QnIMAPIFolder(folder_), holder.Progress());
    }
    RefreshList();
}

void CDlgAvailFields::OnHide() {
    ShowWindow(SW_HIDE);
}

void CDlgAvailFields::OnCancel() {
    ShowWindow(SW_HIDE);
}

void CDlgAvailFields::OnDestroy() {
    QnSaveWindowPosition(*this, CSettings::FieldChooserPosValue);
    Default();
}

void CDlgAvailFields::PostNcDestroy() {
    delete this;
}
