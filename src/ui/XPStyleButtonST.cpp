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
    // The small image of the icon: a button shows it beside its caption.
    auto icon = static_cast<HICON>(
        LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(iconId), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    if (!icon) return false;
    CButton::SetIcon(icon);
    if (icon_) DestroyIcon(icon_);
    icon_ = icon;
    return true;
}
