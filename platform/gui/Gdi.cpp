// Fonts, device contexts, text drawing, bitmaps and icons from resources, and image lists.
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <unordered_map>

#include "platform/com/Picture.h"
#include "platform/gui/GuiInternal.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace {

// Every font, bitmap and brush made here and not deleted yet, with its kind: DeleteObject frees
// exactly these (stock objects are never in it).
enum class GdiKind { Font, Bitmap, Brush };
std::unordered_map<const void*, GdiKind>& GdiObjects() {
    static std::unordered_map<const void*, GdiKind> objects;
    return objects;
}
template <class T> T* Made(T* object, GdiKind kind) {
    GdiObjects()[object] = kind;
    return object;
}

// Picture objects that own a bitmap or an icon free it here, and learn its size here.
const bool g_pictureOpsInstalled = [] {
    QnPictureHandleOps ops;
    ops.destroy = [](SHORT type, void* handle) {
        if (type == PICTYPE_BITMAP) DeleteObject(handle);
        else if (type == PICTYPE_ICON) DestroyIcon(static_cast<HICON>(handle));
    };
    ops.size = [](SHORT type, void* handle, LONG* width, LONG* height) -> bool {
        if (type == PICTYPE_BITMAP) {
            if (!GdiObjects().count(handle)) return false;
            auto* b = static_cast<HBITMAP>(handle);
            *width = b->image.width();
            *height = b->image.height();
            return true;
        }
        if (type == PICTYPE_ICON) {
            SIZE s;
            if (!QnGetIconSize(static_cast<HICON>(handle), &s)) return false;
            *width = s.cx;
            *height = s.cy;
            return true;
        }
        return false;
    };
    QnSetPictureHandleOps(ops);
    return true;
}();

std::vector<std::unique_ptr<HFONT__>>& StockFonts() {
    static std::vector<std::unique_ptr<HFONT__>> f;
    return f;
}

QImage ToImage(const QnPixels& px) {
    QImage img(px.width, px.height, QImage::Format_ARGB32);
    for (int y = 0; y < px.height; ++y)
        std::memcpy(img.scanLine(y), px.argb.data() + size_t(y) * size_t(px.width), size_t(px.width) * 4);
    return img;
}

// The face that stands for a Windows dialog font here.
QString MapFace(const QString& face) {
    static const char* const windowsFaces[] = {
        "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "MS Sans Serif", "Microsoft Sans Serif", "Segoe UI",
        "Arial",        "System",         ""};
    for (const char* f : windowsFaces)
        if (face.compare(QLatin1String(f), Qt::CaseInsensitive) == 0) return QStringLiteral("DejaVu Sans");
    return face;
}

const QnPixels* DecodeResourceDib(HINSTANCE module, LPCSTR name, LPCSTR type, bool icon, QnPixels& px) {
    HRSRC r = FindResourceA(module, name, type);
    if (!r) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const void* data = LockResource(LoadResource(module, r));
    DWORD size = SizeofResource(module, r);
    std::string error;
    if (!QnDecodeDib(data, size, icon, px, error)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return &px;
}

} // namespace

namespace qngui {

QFont TemplateFont(const QnDialogTemplate& tpl) {
    QString face = QString::fromUtf16(tpl.face.data(), qsizetype(tpl.face.size()));
    QFont f(MapFace(face));
    f.setPointSize(tpl.pointSize ? tpl.pointSize : 8);
    f.setWeight(tpl.weight >= 600 ? QFont::Bold : QFont::Normal);
    f.setItalic(tpl.italic);
    return f;
}

QSize BaseUnits(const QFont& font) {
    QFontMetrics fm(font);
    int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((width / 26 + 1) / 2, fm.height());
}

HBITMAP BitmapFromResource(HINSTANCE module, LPCSTR name) {
    QnPixels px;
    if (!DecodeResourceDib(module, name, RT_BITMAP, false, px)) return nullptr;
    auto* b = Made(new HBITMAP__, GdiKind::Bitmap);
    b->image = ToImage(px);
    return b;
}

HICON IconFromResource(HINSTANCE module, LPCSTR name, int wantSize) {
    HRSRC group = FindResourceA(module, name, RT_GROUP_ICON);
    if (!group) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    std::vector<QnIconGroupEntry> entries;
    std::string error;
    if (!QnParseIconGroup(LockResource(LoadResource(module, group)), SizeofResource(module, group), entries,
                          error)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Icons are pixmaps, which only a GUI application can hold.
    if (!QnEnsureGuiApplication()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* icon = new HICON__;
    bool exact = false;
    for (const auto& e : entries) {
        HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(e.id), RT_ICON);
        if (!r) continue;
        const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, r)));
        DWORD size = SizeofResource(module, r);
        QImage img;
        if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) {
            img.loadFromData(data, int(size), "PNG");
        } else {
            QnPixels px;
            if (QnDecodeDib(data, size, true, px, error)) img = ToImage(px);
        }
        if (img.isNull()) continue;
        icon->icon.addPixmap(QPixmap::fromImage(img));
        // The image of the size asked for, else the largest.
        if (wantSize && img.width() == wantSize) {
            icon->size = img.size();
            exact = true;
        } else if (!exact && img.width() > icon->size.width()) {
            icon->size = img.size();
        }
    }
    if (icon->icon.isNull()) {
        delete icon;
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return icon;
}

QPixmap PixmapOf(HBITMAP bitmap, bool maskTransparent, COLORREF transparent) {
    if (!bitmap) return {};
    QImage img = bitmap->image.convertToFormat(QImage::Format_ARGB32);
    if (maskTransparent) {
        QRgb key = qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent));
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
        }
    }
    return QPixmap::fromImage(img);
}

void ApplyPicture(HWND h) {
    if (!Live(h) || !h->widget) return;
    if (auto* label = qobject_cast<QLabel*>(h->widget.data())) {
        if (h->bitmap)
            label->setPixmap(PixmapOf(h->bitmap, false, 0));
        else if (h->icon)
            label->setPixmap(h->icon->icon.pixmap(h->icon->size));
        else
            label->setPixmap(QPixmap());
    }
}

} // namespace qngui

// ---- fonts ------------------------------------------------------------------------------------------------
HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) return nullptr;
    auto* f = Made(new HFONT__, GdiKind::Font);
    f->log = *lf;
    QString face = MapFace(qngui::ToQt(lf->lfFaceName));
    f->font = QFont(face);
    if (lf->lfHeight < 0)
        f->font.setPixelSize(-lf->lfHeight);
    else if (lf->lfHeight > 0)
        f->font.setPixelSize(std::max<LONG>(1, lf->lfHeight * 4 / 5));
    f->font.setWeight(lf->lfWeight >= 600 ? QFont::Bold : QFont::Normal);
    f->font.setItalic(lf->lfItalic);
    f->font.setUnderline(lf->lfUnderline);
    f->font.setStrikeOut(lf->lfStrikeOut);
    return f;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    if (!object || !buffer) return 0;
    if (auto it = GdiObjects().find(object); it != GdiObjects().end() && it->second == GdiKind::Bitmap) {
        if (size < int(sizeof(BITMAP))) return 0;
        const QImage& image = static_cast<HBITMAP__*>(object)->image;
        BITMAP info;
        info.bmWidth = image.width();
        info.bmHeight = image.height();
        info.bmWidthBytes = static_cast<LONG>(image.bytesPerLine());
        info.bmPlanes = 1;
        info.bmBitsPixel = static_cast<WORD>(image.depth());
        *static_cast<BITMAP*>(buffer) = info;
        return sizeof(BITMAP);
    }
    if (size < int(sizeof(LOGFONTA))) return 0;
    bool font = false;
    for (const auto& f : StockFonts()) font = font || f.get() == object;
    auto it = GdiObjects().find(object);
    font = font || (it != GdiObjects().end() && it->second == GdiKind::Font);
    if (!font) return 0; // fonts are the only objects whose description is asked for
    *static_cast<LOGFONTA*>(buffer) = static_cast<HFONT__*>(object)->log;
    return sizeof(LOGFONTA);
}

BOOL DeleteObject(HGDIOBJ object) {
    auto it = GdiObjects().find(object);
    if (it == GdiObjects().end()) return FALSE;
    switch (it->second) {
    case GdiKind::Font: delete static_cast<HFONT__*>(object); break;
    case GdiKind::Bitmap: delete static_cast<HBITMAP__*>(object); break;
    case GdiKind::Brush: delete static_cast<HBRUSH__*>(object); break;
    }
    GdiObjects().erase(it);
    return TRUE;
}

HGDIOBJ GetStockObject(int which) {
    static HBRUSH__ hollow{QColor(), true};
    static HBRUSH__ white{QColor(Qt::white), false};
    if (which == NULL_BRUSH) return &hollow;
    if (which == WHITE_BRUSH) return &white;
    if (which == DEFAULT_GUI_FONT || which == ANSI_VAR_FONT || which == SYSTEM_FONT) {
        static HFONT__* fonts[3] = {};
        int i = which == DEFAULT_GUI_FONT ? 0 : which == ANSI_VAR_FONT ? 1 : 2;
        if (!fonts[i]) {
            LOGFONTA lf;
            lf.lfHeight = -11;
            std::strcpy(lf.lfFaceName, "MS Shell Dlg");
            StockFonts().emplace_back(CreateFontIndirectA(&lf));
            fonts[i] = StockFonts().back().get();
            GdiObjects().erase(fonts[i]); // a stock object is never deleted
        }
        return fonts[i];
    }
    return nullptr;
}

// ---- device contexts ----------------------------------------------------------------------------
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return nullptr;
    auto* dc = new HDC__;
    dc->widget = h->widget;
    dc->origin = qngui::ClientOrigin(h);
    if (h->painting) {
        dc->painter = new QPainter(h->widget);
        dc->ownsPainter = true;
        dc->painter->translate(dc->origin);
    }
    dc->font = h->font ? h->font->font : h->widget->font();
    dc->textColour = 0;
    if (paint) {
        paint->hdc = dc;
        GetClientRect(h, &paint->rcPaint);
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc) return FALSE;
    ReleaseDC(nullptr, paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) {
    auto* dc = new HDC__;
    HWND h = qngui::Live(window);
    if (h && h->widget) {
        dc->widget = h->widget;
        dc->font = h->font ? h->font->font : h->widget->font();
    } else {
        qngui::App();
        dc->font = QApplication::font();
    }
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    if (!dc) return 0;
    if (dc->ownsPainter) delete dc->painter;
    delete dc;
    return 1;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    HFONT old = dc->selected;
    auto* f = static_cast<HFONT__*>(object);
    dc->selected = f;
    dc->font = f->font;
    if (dc->painter) dc->painter->setFont(f->font);
    return old;
}
COLORREF SetTextColor(HDC dc, COLORREF c) {
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->textColour;
    dc->textColour = c;
    return old;
}
COLORREF GetTextColor(HDC dc) {
    return dc ? dc->textColour : CLR_INVALID;
}
COLORREF SetBkColor(HDC dc, COLORREF c) {
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->bkColour;
    dc->bkColour = c;
    return old;
}
int SetBkMode(HDC dc, int mode) {
    if (!dc) return 0;
    int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}
int GetBkMode(HDC dc) {
    return dc ? dc->bkMode : 0;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
    if (!dc || !size) return FALSE;
    QString s = qngui::ToQt(std::string(text ? text : "", text ? size_t(std::max(length, 0)) : 0));
    QFontMetrics fm(dc->font);
    size->cx = fm.horizontalAdvance(s);
    size->cy = fm.height();
    return TRUE;
}

int DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
    if (!dc || !rect) return 0;
    std::string raw =
        text ? (length < 0 ? std::string(text) : std::string(text, size_t(length))) : std::string();
    QString s = qngui::ToQt(raw);
    if (format & DT_EXPANDTABS) s.replace('\t', QStringLiteral("        "));
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (format & DT_SINGLELINE) flags |= Qt::TextSingleLine;
    QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    QFontMetrics fm(dc->font);
    QRect bound = fm.boundingRect(r, flags, s);
    if (format & DT_CALCRECT) {
        rect->right = rect->left + bound.width();
        rect->bottom = rect->top + bound.height();
        return bound.height();
    }
    if (dc->painter) {
        dc->painter->save();
        dc->painter->setFont(dc->font);
        if (dc->bkMode == OPAQUE) dc->painter->fillRect(bound, qngui::ToColour(dc->bkColour));
        dc->painter->setPen(qngui::ToColour(dc->textColour));
        dc->painter->drawText(r, flags, s);
        dc->painter->restore();
    }
    return bound.height();
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    return Made(new HBRUSH__{qngui::ToColour(colour), false}, GdiKind::Brush);
}

BOOL FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !rect || !brush) return FALSE;
    if (dc->painter && !brush->hollow)
        dc->painter->fillRect(
            QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top), brush->colour);
    return TRUE;
}

// ---- bitmaps and icons --------------------------------------------------------------------------
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    return qngui::BitmapFromResource(instance, name);
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int, UINT) {
    if (type == IMAGE_BITMAP) return qngui::BitmapFromResource(instance, name);
    if (type == IMAGE_ICON) return qngui::IconFromResource(instance, name, width);
    if (type == IMAGE_CURSOR) return LoadCursorA(instance, name);
    return nullptr;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    return qngui::IconFromResource(instance, name, 32);
}

BOOL DestroyIcon(HICON icon) {
    if (!icon || icon->cursorShape >= 0) return FALSE;
    delete icon;
    return TRUE;
}

BOOL QnGetIconSize(HICON icon, SIZE* size) {
    if (!icon || !size) return FALSE;
    size->cx = icon->size.width();
    size->cy = icon->size.height();
    return TRUE;
}

COLORREF GetPixelOfBitmap(HBITMAP bitmap, int x, int y) {
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->image.width() || y >= bitmap->image.height())
        return CLR_INVALID;
    QRgb c = bitmap->image.pixel(x, y);
    return RGB(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)));
}

namespace {

BOOL PixelsOf(const QImage& source, QnRgbaPixels* pixels) {
    if (source.isNull() || !pixels) return FALSE;
    if (source.format() == QImage::Format_Mono || source.format() == QImage::Format_MonoLSB) {
        // A 1-bit bitmap is a mask: a set bit is white.
        pixels->width = source.width();
        pixels->height = source.height();
        pixels->rgba.assign(size_t(source.width()) * size_t(source.height()) * 4, 0);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                BYTE* p = pixels->rgba.data() + (size_t(y) * size_t(source.width()) + size_t(x)) * 4;
                const BYTE v = source.pixelIndex(x, y) ? 255 : 0;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        return TRUE;
    }
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    pixels->width = image.width();
    pixels->height = image.height();
    pixels->rgba.resize(size_t(image.width()) * size_t(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels->rgba.data() + size_t(y) * size_t(image.width()) * 4, image.constScanLine(y),
                    size_t(image.width()) * 4);
    return TRUE;
}

} // namespace

BOOL QnBitmapPixels(HBITMAP bitmap, QnRgbaPixels* pixels) {
    if (!bitmap) return FALSE;
    return PixelsOf(bitmap->image, pixels);
}

BOOL QnIconPixels(HICON icon, QnRgbaPixels* pixels) {
    if (!icon || icon->icon.isNull()) return FALSE;
    QSize size = icon->size.isValid() && !icon->size.isEmpty() ? icon->size : QSize(32, 32);
    return PixelsOf(icon->icon.pixmap(size).toImage(), pixels);
}

HBITMAP QnCreateBitmap(int width, int height, int bitsPerPixel, COLORREF fill) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* b = Made(new HBITMAP__, GdiKind::Bitmap);
    b->image = QImage(width, height, bitsPerPixel == 1 ? QImage::Format_Mono : QImage::Format_RGB32);
    if (bitsPerPixel == 1)
        b->image.fill(fill ? 1 : 0);
    else
        b->image.fill(qngui::ToColour(fill));
    return b;
}

BOOL QnSetBitmapPixel(HBITMAP bitmap, int x, int y, COLORREF colour) {
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->image.width() || y >= bitmap->image.height()) return FALSE;
    if (bitmap->image.format() == QImage::Format_Mono)
        bitmap->image.setPixel(x, y, colour ? 1 : 0);
    else
        bitmap->image.setPixelColor(x, y, qngui::ToColour(colour));
    return TRUE;
}

HICON QnCreateIconFromBitmaps(HBITMAP colour, HBITMAP mask) {
    if (!colour || !QnEnsureGuiApplication()) return nullptr;
    QImage img = colour->image.convertToFormat(QImage::Format_ARGB32);
    if (mask) {
        QImage m = mask->image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < img.height() && y < m.height(); ++y)
            for (int x = 0; x < img.width() && x < m.width(); ++x)
                if (qGray(m.pixel(x, y)) > 127) img.setPixel(x, y, 0);
    }
    auto* icon = new HICON__;
    icon->icon.addPixmap(QPixmap::fromImage(img));
    icon->size = img.size();
    return icon;
}

// ---- image lists --------------------------------------------------------------------------------
HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    auto* list = new _IMAGELIST;
    list->cx = cx;
    list->cy = cy;
    return list;
}
BOOL ImageList_Destroy(HIMAGELIST list) {
    delete list;
    return list != nullptr;
}
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask) {
    if (!list || !bitmap) return -1;
    QPixmap all = qngui::PixmapOf(bitmap, true, mask);
    int first = int(list->images.size());
    for (int x = 0; x + list->cx <= all.width() || (x == 0 && all.width() > 0); x += list->cx)
        list->images.push_back(all.copy(x, 0, list->cx, list->cy));
    return first;
}
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    if (!list || !icon) return -1;
    QPixmap p = icon->icon.pixmap(list->cx, list->cy);
    if (index < 0 || size_t(index) >= list->images.size()) {
        list->images.push_back(p);
        return int(list->images.size()) - 1;
    }
    list->images[size_t(index)] = p;
    return index;
}
int ImageList_GetImageCount(HIMAGELIST list) {
    return list ? int(list->images.size()) : 0;
}
