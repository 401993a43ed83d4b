#include "ui/XPStyleButtonST.h"

bool CXPStyleButtonST::SetBitmaps(UINT bitmapId, COLORREF transparent) {
    HBITMAP bitmap = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(bitmapId));
    return bitmap && QnSetBitmapMasked(bitmap, transparent);
}

bool CXPStyleButtonST::SetIcon(UINT iconId) {
    HICON icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(iconId));
    if (!icon) return false;
    CButton::SetIcon(icon);
    return true;
}
