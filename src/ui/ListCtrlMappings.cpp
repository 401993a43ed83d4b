#include "ui/ListCtrlMappings.h"

#include "platform/win/WinNls.h"
#include "resources/resource.h"
#include "ui/ResourceLanguage.h"
#include "ui/ResourceText.h"

BEGIN_MESSAGE_MAP(CListCtrlMappings, CListCtrlEditable)
ON_NOTIFY_REFLECT(LVN_ENDLABELEDIT, &CListCtrlMappings::OnEndLabelEdit)
END_MESSAGE_MAP()

CListCtrlMappings::CListCtrlMappings()
    : names_(Props::CreateNamesTable(ResourceLanguage::Instance().Code())) {
    images_.Create(16, 16, ILC_COLOR8 | ILC_MASK, 1, 1);
    CBitmap bitmap;
    if (bitmap.LoadBitmap(IDB_MAPPING_ROW)) images_.Add(&bitmap, RGB(255, 0, 255));
}

void CListCtrlMappings::SetUpColumns() {
    SetExtendedStyle(LVS_EX_FULLROWSELECT);
    CRect client;
    GetClientRect(&client);
    InsertColumn(0, LoadStringText(IDS_OUTLOOK_FIELD_NAME), LVCFMT_LEFT, client.Width() / 2);
    InsertColumn(1, LoadStringText(IDS_CSV_FIELD_NAME), LVCFMT_LEFT, client.Width() / 2 - 17);
    SetImageList(&images_, LVSIL_SMALL);
}

void CListCtrlMappings::FillFromMappings(const CExportedPropsMappings& mappings,
                                         const CPropertyDesc& preselect) {
    DeleteAllItems();
    descriptors_.clear();
    for (const auto& [field, column] : mappings) {
        descriptors_.push_back(field);
        int k = int(descriptors_.size()) - 1;
        std::string text = !field.name.empty() ? field.name : names_->NameOf(field.id);
        int row = InsertItem(GetItemCount(), text, 0);
        SetItemText(row, 1, column);
        SetItemData(row, DWORD_PTR(k));
        if (field.id == preselect.id && field.name == preselect.name) {
            SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            EnsureVisible(row, FALSE);
        }
    }
    if (GetItemCount() > 0 && GetSelectedCount() == 0)
        SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

CExportedPropsMappings CListCtrlMappings::GetMappings() const {
    CExportedPropsMappings out;
    for (int row = 0; row < GetItemCount(); ++row) {
        size_t k = size_t(GetItemData(row));
        if (k >= descriptors_.size()) continue;
        out.emplace_back(descriptors_[k], GetItemText(row, 1));
    }
    return out;
}

void CListCtrlMappings::DeleteSelectedItems() {
    std::vector<int> selected;
    void* position = GetFirstSelectedItemPosition();
    while (position)
        selected.push_back(GetNextSelectedItem(position));
    if (selected.empty()) return;
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        DeleteItem(*it);
    if (GetItemCount() > 0) {
        int row = std::min(selected.front(), GetItemCount() - 1);
        SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
}

void CListCtrlMappings::SwapItems(int a, int b) {
    struct Row {
        std::string text, column;
        int image = 0;
        LPARAM data = 0;
    };
    auto read = [this](int row) {
        Row r;
        char text[1000] = {};
        LVITEMA item;
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = row;
        item.pszText = text;
        item.cchTextMax = 1000;
        GetItem(&item);
        r.text = text;
        r.image = item.iImage;
        r.data = item.lParam;
        r.column = GetItemText(row, 1);
        return r;
    };
    auto write = [this](int row, Row& r) {
        LVITEMA item;
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = row;
        item.pszText = r.text.data();
        item.iImage = r.image;
        item.lParam = r.data;
        SetItem(&item);
        SetItemText(row, 1, r.column);
    };
    Row ra = read(a), rb = read(b);
    write(a, rb);
    write(b, ra);
    SetItemState(b, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SetItemState(a, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CListCtrlMappings::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
    *result = TRUE;
    if (!info->item.pszText) return; // cancelled
    int row = info->item.iItem;
    if (row < 0 || size_t(row) >= descriptors_.size()) return;
    std::string text = info->item.pszText;
    if (GetItemText(row, 1) == text) {
        *result = FALSE;
        return;
    }
    for (int other = 0; other < GetItemCount(); ++other) {
        if (lstrcmpiA(GetItemText(other, 1).c_str(), text.c_str()) == 0) {
            AfxMessageBox(LoadStringText(IDS_CSV_NAME_EXISTS), MB_OK);
            *result = FALSE;
            return;
        }
    }
    size_t k = size_t(GetItemData(row));
    if (k < descriptors_.size()) SetItemText(row, info->item.iSubItem, text);
    *result = TRUE;
}
