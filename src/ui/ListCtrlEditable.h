// A report list whose cells (all but the first column's) are edited in place, and the short-lived
// edit control that does the editing.
#pragma once

#include "platform/gui/Afx.h"

class CInPlaceEdit;

class CListCtrlEditable : public CListCtrl {
public:
    // Opens an editor over the cell; nullptr when the cell cannot be edited (no such column, a
    // column narrower than 5 pixels, a row that cannot be shown).
    CInPlaceEdit* EditSubItem(int row, int column);
    // The row under `point` (client coordinates) and, through `column`, its column; -1 for none.
    int HitTestCell(CPoint point, int* column) const;

protected:
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()
};

// Reports its text to the list's parent as the end of a label edit when it loses the focus, then
// destroys its window and deletes itself.
class CInPlaceEdit : public CEdit {
public:
    CInPlaceEdit(int row, int column);
    BOOL PreTranslateMessage(MSG* msg) override;
    int Row() const { return row_; }
    int Column() const { return column_; }

protected:
    afx_msg int OnCreate(void* create);
    afx_msg void OnChar(UINT c, UINT repeat, UINT flags);
    afx_msg void OnKillFocus(CWnd* next);
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    int row_;
    int column_;
    bool cancelled_ = false;
};
