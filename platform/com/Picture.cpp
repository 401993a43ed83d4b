// Picture objects over the graphics layer's opaque handles.
#include "platform/com/Picture.h"

#include <atomic>
#include <mutex>
#include <new>

#include "platform/com/ObjectImpl.h"
#include "platform/com/Variant.h"

namespace {

std::mutex g_opsMutex;
QnPictureHandleOps g_ops;

QnPictureHandleOps Ops() {
    std::lock_guard<std::mutex> lock(g_opsMutex);
    return g_ops;
}

// Pixels at 96 dots per inch to hundredths of a millimetre, rounded.
LONG Himetric(LONG pixels) {
    return static_cast<LONG>((static_cast<long long>(pixels) * 2540 + 48) / 96);
}

class Picture final : public QnObjectImpl<IPicture, IPictureDisp> {
public:
    Picture(SHORT type, void* handle, void* palette, bool own, LONG extentX, LONG extentY)
        : type_(type), handle_(handle), palette_(palette), own_(own), extentX_(extentX), extentY_(extentY) {}

    // The caller keeps the handle: the picture no longer destroys it.
    void Disown() { own_ = false; }

    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{IID_IPicture, static_cast<IPicture*>(this)},
                                      {IID_IDispatch, static_cast<IPictureDisp*>(this)},
                                      {IID_IPictureDisp, static_cast<IPictureDisp*>(this)}});
    }

    // ---- IPicture ----
    STDMETHODIMP get_Handle(OLE_HANDLE* handle) override {
        if (!handle) return E_POINTER;
        *handle = reinterpret_cast<OLE_HANDLE>(handle_);
        return S_OK;
    }
    STDMETHODIMP get_hPal(OLE_HANDLE* palette) override {
        if (!palette) return E_POINTER;
        *palette = reinterpret_cast<OLE_HANDLE>(palette_);
        return S_OK;
    }
    STDMETHODIMP get_Type(SHORT* type) override {
        if (!type) return E_POINTER;
        *type = type_;
        return S_OK;
    }
    STDMETHODIMP get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (!width) return E_POINTER;
        *width = Width();
        return S_OK;
    }
    STDMETHODIMP get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (!height) return E_POINTER;
        *height = Height();
        return S_OK;
    }
    // Drawing belongs to the graphics layer, which draws the handle itself.
    STDMETHODIMP Render(HDC, LONG, LONG, LONG, LONG, OLE_XPOS_HIMETRIC, OLE_YPOS_HIMETRIC, OLE_XSIZE_HIMETRIC,
                        OLE_YSIZE_HIMETRIC, LPCRECT) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP set_hPal(OLE_HANDLE palette) override {
        if (type_ != PICTYPE_BITMAP) return E_FAIL;
        palette_ = reinterpret_cast<void*>(palette);
        return S_OK;
    }
    STDMETHODIMP get_CurDC(HDC* dc) override {
        if (!dc) return E_POINTER;
        *dc = nullptr;
        return S_OK;
    }
    STDMETHODIMP SelectPicture(HDC, HDC*, OLE_HANDLE*) override { return E_NOTIMPL; }
    STDMETHODIMP get_KeepOriginalFormat(BOOL* keep) override {
        if (!keep) return E_POINTER;
        *keep = keepOriginal_;
        return S_OK;
    }
    STDMETHODIMP put_KeepOriginalFormat(BOOL keep) override {
        keepOriginal_ = keep ? TRUE : FALSE;
        return S_OK;
    }
    STDMETHODIMP PictureChanged() override { return S_OK; }
    STDMETHODIMP SaveAsFile(LPSTREAM, BOOL, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Attributes(DWORD* attributes) override {
        if (!attributes) return E_POINTER;
        *attributes = type_ == PICTYPE_ICON ? PICTURE_TRANSPARENT
                      : type_ == PICTYPE_METAFILE || type_ == PICTYPE_ENHMETAFILE
                          ? PICTURE_SCALABLE | PICTURE_TRANSPARENT
                          : 0;
        return S_OK;
    }

    // ---- IPictureDisp ----
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return QnDispatchGetIDsOfNames({{u"Handle", DISPID_PICT_HANDLE},
                                        {u"hPal", DISPID_PICT_HPAL},
                                        {u"Type", DISPID_PICT_TYPE},
                                        {u"Width", DISPID_PICT_WIDTH},
                                        {u"Height", DISPID_PICT_HEIGHT}},
                                       names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (params && params->cArgs) return DISP_E_BADPARAMCOUNT;
        VARIANT value;
        VariantInit(&value);
        switch (member) {
        case DISPID_PICT_HANDLE:
        case DISPID_PICT_HPAL:
            value.vt = VT_UI8;
            value.ullVal = reinterpret_cast<ULONGLONG>(member == DISPID_PICT_HANDLE ? handle_ : palette_);
            break;
        case DISPID_PICT_TYPE:
            value.vt = VT_I2;
            value.iVal = type_;
            break;
        case DISPID_PICT_WIDTH:
        case DISPID_PICT_HEIGHT:
            value.vt = VT_I4;
            value.lVal = member == DISPID_PICT_WIDTH ? Width() : Height();
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result) {
            VariantClear(result);
            *result = value;
        }
        return S_OK;
    }

private:
    ~Picture() {
        if (own_ && handle_)
            if (auto destroy = Ops().destroy) destroy(type_, handle_);
    }

    // The size in pixels as the graphics layer knows it.
    void Size(LONG& w, LONG& h) const {
        w = h = 0;
        if (!handle_) return;
        if (auto size = Ops().size)
            if (!size(type_, handle_, &w, &h)) w = h = 0;
    }
    // Sizes in hundredths of a millimetre; a metafile's are those of its description.
    LONG Width() const {
        if (type_ == PICTYPE_METAFILE) return extentX_;
        LONG w = 0, h = 0;
        Size(w, h);
        return Himetric(w);
    }
    LONG Height() const {
        if (type_ == PICTYPE_METAFILE) return extentY_;
        LONG w = 0, h = 0;
        Size(w, h);
        return Himetric(h);
    }

    SHORT type_;
    void* handle_;
    void* palette_;
    bool own_;
    LONG extentX_;
    LONG extentY_;
    BOOL keepOriginal_ = TRUE;
};

} // namespace

QnPictureHandleOps QnSetPictureHandleOps(const QnPictureHandleOps& ops) {
    std::lock_guard<std::mutex> lock(g_opsMutex);
    QnPictureHandleOps previous = g_ops;
    g_ops = ops;
    return previous;
}

HRESULT OleCreatePictureIndirect(LPPICTDESC desc, REFIID riid, BOOL own, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    SHORT type = PICTYPE_UNINITIALIZED;
    void* handle = nullptr;
    void* palette = nullptr;
    LONG extentX = 0, extentY = 0;
    if (desc) {
        if (desc->cbSizeofstruct != sizeof(PICTDESC)) return E_INVALIDARG;
        type = static_cast<SHORT>(desc->picType);
        switch (type) {
        case PICTYPE_UNINITIALIZED:
        case PICTYPE_NONE:
            break;
        case PICTYPE_BITMAP:
            handle = desc->bmp.hbitmap;
            palette = desc->bmp.hpal;
            break;
        case PICTYPE_METAFILE:
            handle = desc->wmf.hmeta;
            extentX = desc->wmf.xExt;
            extentY = desc->wmf.yExt;
            break;
        case PICTYPE_ICON:
            handle = desc->icon.hicon;
            break;
        case PICTYPE_ENHMETAFILE:
            handle = desc->emf.hemf;
            break;
        default:
            return E_INVALIDARG;
        }
    }
    auto* picture = new (std::nothrow) Picture(type, handle, palette, own != FALSE, extentX, extentY);
    if (!picture) return E_OUTOFMEMORY;
    HRESULT hr = picture->QueryInterface(riid, object);
    if (FAILED(hr)) picture->Disown();
    static_cast<IPicture*>(picture)->Release();
    return hr;
}
