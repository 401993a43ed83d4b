// Drawing and measuring as the dialogs need it: fonts, text extents, DrawText, colours and
// background modes, bitmaps and icons from resources, image lists, the hand cursor. Qt paints
// underneath; nothing here names a Qt type.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/WinUser.h"

#if defined(_WIN32)
#include <windows.h>
#include <commctrl.h>
#else

// ---- fonts ---------------------------------------------------------------------------------------
constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
    LONG lfHeight = 0; // negative: character height in pixels; positive: cell height
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 400;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    CHAR lfFaceName[LF_FACESIZE] = {};
};
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
HFONT CreateFontIndirectA(const LOGFONTA* font);
// For a font: fills a LOGFONTA; for a bitmap: a BITMAP (no bits). Returns the size filled, 0 for
// anything else or a buffer too small.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
BOOL DeleteObject(HGDIOBJ object);
constexpr int WHITE_BRUSH = 0;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int which);
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;

// ---- device contexts -------------------------------------------------------------------------------
// A device context of a window is valid while the window paints (BeginPaint) or, for measuring,
// any time (GetDC).
struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
int DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format);
BOOL FillRect(HDC dc, const RECT* rect, HBRUSH brush);
HBRUSH CreateSolidBrush(COLORREF color);

// ---- bitmaps and icons -------------------------------------------------------------------------------
// From the module's resources (RT_BITMAP, RT_GROUP_ICON/RT_ICON). nullptr, last error
// ERROR_RESOURCE_DATA_NOT_FOUND (1812) or ERROR_INVALID_DATA (13), when the resource is missing
// or damaged.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_SHARED = 0x8000;
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 0;
    LPVOID bmBits = nullptr;
};
// ---- image lists -------------------------------------------------------------------------------------
struct _IMAGELIST;
using HIMAGELIST = _IMAGELIST*;
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Adds the images of `bitmap` (its width cut in pieces of the list's width); pixels of the mask
// colour become transparent. Returns the index of the first added image, -1 on failure.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
int ImageList_GetImageCount(HIMAGELIST list);

#endif // _WIN32

// ---- pictures by pixel --------------------------------------------------------------------------------
// Width and height of an icon (the largest image of its group).
BOOL QnGetIconSize(HICON icon, SIZE* size);
// Reads pixels, for tests and for the command bar's masks: RGB of (x, y), or CLR_INVALID.
#if !defined(_WIN32)
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
#endif
COLORREF GetPixelOfBitmap(HBITMAP bitmap, int x, int y);
// An icon made from colour bitmap and mask (a clear mask bit shows the colour pixel).
HICON QnCreateIconFromBitmaps(HBITMAP colour, HBITMAP mask);
// A bitmap of the given size filled with one colour (the tests' and the command bar's helper).
HBITMAP QnCreateBitmap(int width, int height, int bitsPerPixel, COLORREF fill);
BOOL QnSetBitmapPixel(HBITMAP bitmap, int x, int y, COLORREF colour);
// The pixels of a bitmap or an icon for a host that draws them itself: `rgba` gets 4 bytes a
// pixel (red, green, blue, alpha), rows from the top. A bitmap is opaque; an icon is taken at
// its own size, with the transparency its mask gives. FALSE for a handle that is no live one.
struct QnRgbaPixels {
    int width = 0;
    int height = 0;
    std::vector<BYTE> rgba;
};
BOOL QnBitmapPixels(HBITMAP bitmap, QnRgbaPixels* pixels);
BOOL QnIconPixels(HICON icon, QnRgbaPixels* pixels);
