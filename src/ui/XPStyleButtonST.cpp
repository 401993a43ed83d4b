#include "ui/XPStyleButtonST.h"

CXPStyleButtonST::~CXPStyleButtonST() {
    if (icon_) DestroyIcon(icon_);
}

bool CXPStyleButtonST::SetBitmaps(UINT bitmapId, COLORREF transparent) {
    bitmap_.DeleteObject();
    if (!bitmap_.LoadBitmap(bitmapId)) return false;
    return QnSetBitmapMasked(bitmap_, transparent);
}

bool CXPStyleButtonST::SetIcon(UINT iconId) {
    HICON icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(iconId));
    if (!icon) return false;
    CButton::SetIcon(icon);
    if (icon_) DestroyIcon(icon_);
    icon_ = icon;
    return true;
}
