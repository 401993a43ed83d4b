// Picture objects (OleCreatePictureIndirect): a bitmap or an icon handle wrapped as IPicture and
// IPictureDisp, which may own the handle and then destroys it with its last reference.
//
// The handles belong to the graphics layer, which this layer does not know: it sees them as
// opaque. How a handle is destroyed and how large its picture is are asked of the handle
// operations that the graphics layer installs (QnSetPictureHandleOps); without them an owned
// handle is not destroyed and the picture's size is 0.
//
// Handles are pointer-sized here: OLE_HANDLE is an unsigned pointer-sized number, not the 32-bit
// number of Windows, so no handle is ever cut short.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

#if defined(_WIN32)
#include <olectl.h>
#else

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HICON__;
using HICON = HICON__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;
struct HMETAFILE__;
using HMETAFILE = HMETAFILE__*;
struct HENHMETAFILE__;
using HENHMETAFILE = HENHMETAFILE__*;
struct HDC__;
using HDC = HDC__*;
struct RECT;
using LPCRECT = const RECT*;

using OLE_HANDLE = UINT_PTR;
using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;

constexpr SHORT PICTYPE_UNINITIALIZED = -1;
constexpr SHORT PICTYPE_NONE = 0;
constexpr SHORT PICTYPE_BITMAP = 1;
constexpr SHORT PICTYPE_METAFILE = 2;
constexpr SHORT PICTYPE_ICON = 3;
constexpr SHORT PICTYPE_ENHMETAFILE = 4;

constexpr DWORD PICTURE_SCALABLE = 0x1;
constexpr DWORD PICTURE_TRANSPARENT = 0x2;

constexpr DISPID DISPID_PICT_HANDLE = 0;
constexpr DISPID DISPID_PICT_HPAL = 2;
constexpr DISPID DISPID_PICT_TYPE = 3;
constexpr DISPID DISPID_PICT_WIDTH = 4;
constexpr DISPID DISPID_PICT_HEIGHT = 5;
constexpr DISPID DISPID_PICT_RENDER = 6;

struct PICTDESC {
    UINT cbSizeofstruct;
    UINT picType;
    union {
        struct {
            HBITMAP hbitmap;
            HPALETTE hpal;
        } bmp;
        struct {
            HMETAFILE hmeta;
            int xExt;
            int yExt;
        } wmf;
        struct {
            HICON hicon;
        } icon;
        struct {
            HENHMETAFILE hemf;
        } emf;
    };
};
using LPPICTDESC = PICTDESC*;

inline constexpr IID IID_IPicture = {
    0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
inline constexpr IID IID_IPictureDisp = {
    0x7BF80981, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

struct IPicture : IUnknown {
    STDMETHOD(get_Handle)(OLE_HANDLE* handle) = 0;
    STDMETHOD(get_hPal)(OLE_HANDLE* palette) = 0;
    STDMETHOD(get_Type)(SHORT* type) = 0;
    STDMETHOD(get_Width)(OLE_XSIZE_HIMETRIC* width) = 0;
    STDMETHOD(get_Height)(OLE_YSIZE_HIMETRIC* height) = 0;
    STDMETHOD(Render)
    (HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
     OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT bounds) = 0;
    STDMETHOD(set_hPal)(OLE_HANDLE palette) = 0;
    STDMETHOD(get_CurDC)(HDC* dc) = 0;
    STDMETHOD(SelectPicture)(HDC dcIn, HDC* dcOut, OLE_HANDLE* bitmapOut) = 0;
    STDMETHOD(get_KeepOriginalFormat)(BOOL* keep) = 0;
    STDMETHOD(put_KeepOriginalFormat)(BOOL keep) = 0;
    STDMETHOD(PictureChanged)() = 0;
    STDMETHOD(SaveAsFile)(LPSTREAM stream, BOOL saveMemCopy, LONG* size) = 0;
    STDMETHOD(get_Attributes)(DWORD* attributes) = 0;

protected:
    ~IPicture() = default;
};
using LPPICTURE = IPicture*;

// The dispatch side of a picture: the properties Handle, hPal, Type, Width and Height by name or
// by their dispatch identifiers (Handle and hPal as VT_UI8, Type as VT_I2, the sizes as VT_I4).
struct IPictureDisp : IDispatch {
protected:
    ~IPictureDisp() = default;
};
using LPPICTUREDISP = IPictureDisp*;

// What the graphics layer does with its handles. `destroy` frees an owned handle of a type
// (DeleteObject for a bitmap, DestroyIcon for an icon); `size` gives its size in pixels, false
// when the handle is no live one.
struct QnPictureHandleOps {
    void (*destroy)(SHORT type, void* handle) = nullptr;
    bool (*size)(SHORT type, void* handle, LONG* width, LONG* height) = nullptr;
};
// Installs the operations for the process; returns the previous ones.
QnPictureHandleOps QnSetPictureHandleOps(const QnPictureHandleOps& ops);

// A new picture of `desc` (null: an uninitialised picture), asked for `riid`. With `own` TRUE the
// picture destroys the handle with its last reference. E_INVALIDARG for a description of the
// wrong size or of an unknown type; E_NOINTERFACE when the picture does not answer `riid` (the
// caller then keeps the handle, owned or not).
HRESULT OleCreatePictureIndirect(LPPICTDESC desc, REFIID riid, BOOL own, LPVOID* object);

#endif // _WIN32
