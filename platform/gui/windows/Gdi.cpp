// The pictures-by-pixel helpers over GDI: memory device contexts for single pixels, device-
// independent bitmaps for whole pictures, CreateIconIndirect for icons.
#include <vector>

#include "platform/gui/WinGdi.h"

namespace {

// A memory device context with `bitmap` selected, for the pixel calls.
class BitmapDC {
public:
    explicit BitmapDC(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
        if (dc_ && bitmap) old_ = SelectObject(dc_, bitmap);
    }
    ~BitmapDC() {
        if (dc_ && old_) SelectObject(dc_, old_);
        if (dc_) DeleteDC(dc_);
    }
    BitmapDC(const BitmapDC&) = delete;
    BitmapDC& operator=(const BitmapDC&) = delete;
    HDC get() const { return old_ ? dc_ : nullptr; }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

bool SizeOf(HBITMAP bitmap, int* width, int* height) {
    BITMAP info{};
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return false;
    *width = int(info.bmWidth);
    *height = int(info.bmHeight < 0 ? -info.bmHeight : info.bmHeight);
    return true;
}

// The bitmap's pixels as 32-bit BGRA, rows from the top.
bool Pixels(HBITMAP bitmap, int width, int height, std::vector<BYTE>* bgra) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bgra->assign(size_t(width) * size_t(height) * 4, 0);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, UINT(height), bgra->data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return rows == height;
}

} // namespace

BOOL QnGetIconSize(HICON icon, SIZE* size) {
    ICONINFO info{};
    if (!icon || !size || !GetIconInfo(icon, &info)) return FALSE;
    int width = 0, height = 0;
    bool ok = info.hbmColor ? SizeOf(info.hbmColor, &width, &height) : SizeOf(info.hbmMask, &width, &height);
    if (ok && !info.hbmColor) height /= 2; // a monochrome icon's mask holds both halves
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (!ok) return FALSE;
    size->cx = width, size->cy = height;
    return TRUE;
}

COLORREF GetPixelOfBitmap(HBITMAP bitmap, int x, int y) {
    int width = 0, height = 0;
    if (!SizeOf(bitmap, &width, &height) || x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
    BitmapDC dc(bitmap);
    return dc.get() ? GetPixel(dc.get(), x, y) : CLR_INVALID;
}

HBITMAP QnCreateBitmap(int width, int height, int bitsPerPixel, COLORREF fill) {
    if (width <= 0 || height <= 0) return nullptr;
    HBITMAP bitmap = nullptr;
    if (bitsPerPixel == 1) {
        bitmap = CreateBitmap(width, height, 1, 1, nullptr);
    } else {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = WORD(bitsPerPixel == 24 ? 24 : 32);
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    if (!bitmap) return nullptr;
    BitmapDC dc(bitmap);
    if (dc.get()) {
        RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc.get(), &all, brush);
        DeleteObject(brush);
    }
    return bitmap;
}

BOOL QnSetBitmapPixel(HBITMAP bitmap, int x, int y, COLORREF colour) {
    int width = 0, height = 0;
    if (!SizeOf(bitmap, &width, &height) || x < 0 || y < 0 || x >= width || y >= height) return FALSE;
    BitmapDC dc(bitmap);
    return dc.get() && SetPixelV(dc.get(), x, y, colour);
}

HICON QnCreateIconFromBitmaps(HBITMAP colour, HBITMAP mask) {
    int width = 0, height = 0;
    if (!SizeOf(colour, &width, &height)) return nullptr;
    HBITMAP ownMask = mask ? nullptr : QnCreateBitmap(width, height, 1, RGB(0, 0, 0));
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask ? mask : ownMask;
    HICON icon = info.hbmMask ? CreateIconIndirect(&info) : nullptr;
    if (ownMask) DeleteObject(ownMask);
    return icon;
}

BOOL QnBitmapPixels(HBITMAP bitmap, QnRgbaPixels* pixels) {
    int width = 0, height = 0;
    std::vector<BYTE> bgra;
    if (!pixels || !SizeOf(bitmap, &width, &height) || !Pixels(bitmap, width, height, &bgra)) return FALSE;
    pixels->width = width, pixels->height = height;
    pixels->rgba.resize(bgra.size());
    for (size_t i = 0; i < bgra.size(); i += 4) {
        pixels->rgba[i] = bgra[i + 2];
        pixels->rgba[i + 1] = bgra[i + 1];
        pixels->rgba[i + 2] = bgra[i];
        pixels->rgba[i + 3] = 255;
    }
    return TRUE;
}

BOOL QnIconPixels(HICON icon, QnRgbaPixels* pixels) {
    ICONINFO info{};
    if (!icon || !pixels || !GetIconInfo(icon, &info)) return FALSE;
    int width = 0, height = 0;
    std::vector<BYTE> colour, mask;
    bool ok = info.hbmColor && SizeOf(info.hbmColor, &width, &height) &&
              Pixels(info.hbmColor, width, height, &colour) && Pixels(info.hbmMask, width, height, &mask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (!ok) return FALSE;
    // An icon with an alpha channel shows it; one without, its mask (a set bit hides the pixel).
    bool alpha = false;
    for (size_t i = 3; i < colour.size() && !alpha; i += 4)
        alpha = colour[i] != 0;
    pixels->width = width, pixels->height = height;
    pixels->rgba.resize(colour.size());
    for (size_t i = 0; i < colour.size(); i += 4) {
        pixels->rgba[i] = colour[i + 2];
        pixels->rgba[i + 1] = colour[i + 1];
        pixels->rgba[i + 2] = colour[i];
        pixels->rgba[i + 3] = alpha ? colour[i + 3] : (mask[i] ? 0 : 255);
    }
    return TRUE;
}
