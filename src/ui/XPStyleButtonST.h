// The push buttons of the export dialog that show a picture beside their caption: a bitmap whose
// pixels of one colour do not show, or an icon.
#pragma once

#include "platform/gui/Afx.h"

class CXPStyleButtonST : public CButton {
public:
    // From the current resource handle; a missing picture leaves the caption alone.
    bool SetBitmaps(UINT bitmapId, COLORREF transparent);
    bool SetIcon(UINT iconId);
    ~CXPStyleButtonST() override;

private:
    CBitmap bitmap_; // the pictures live as long as the button
    HICON icon_ = nullptr;
};
