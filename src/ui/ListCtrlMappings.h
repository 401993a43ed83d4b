// The export dialog's field list: the field's name as Outlook shows it and its CSV column name,
// which the user edits in place; converts between its rows and a mapping list and refuses a
// CSV name that another row has.
#pragma once

#include <vector>

#include "base/RefCounted.h"
#include "catalogue/ExportedPropsMappings.h"
#include "catalogue/PropTagsNames.h"
#include "engine/PropertyDesc.h"
#include "ui/ListCtrlEditable.h"

class CListCtrlMappings : public CListCtrlEditable {
public:
    CListCtrlMappings();

    void SetUpColumns();
    void FillFromMappings(const CExportedPropsMappings& mappings, const CPropertyDesc& preselect);
    CExportedPropsMappings GetMappings() const;
    void DeleteSelectedItems();
    void SwapItems(int a, int b);

    const std::vector<CPropertyDesc>& Descriptors() const { return descriptors_; }

protected:
    afx_msg void OnEndLabelEdit(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    std::vector<CPropertyDesc> descriptors_;
    CImageList images_;
    CRefCountPtr<Props::CPropTagsNames> names_;
};
