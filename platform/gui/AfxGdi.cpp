// The framework's graphics objects (fonts, bitmaps, image lists, device contexts) and menus over
// the system's GDI and menu calls.
#include <map>
#include <memory>
#include <utility>

#include "platform/gui/Afx.h"

// ---- graphics objects ---------------------------------------------------------------------------
CGdiObject::~CGdiObject() {
    DeleteObject();
}
BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return TRUE;
}
HGDIOBJ CGdiObject::Detach() {
    return std::exchange(m_hObject, nullptr);
}
BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (m_hObject || !object) return FALSE;
    m_hObject = object;
    return TRUE;
}
BOOL CFont::CreateFontIndirect(const LOGFONTA* font) {
    m_hObject = ::CreateFontIndirectA(font);
    return m_hObject != nullptr;
}
int CFont::GetLogFont(LOGFONTA* font) const {
    return ::GetObjectA(m_hObject, sizeof(LOGFONTA), font);
}
CFont* CFont::FromHandle(HFONT font) {
    // Temporary objects stand for fonts owned elsewhere: they never delete them.
    struct Forget {
        void operator()(CFont* f) const {
            f->Detach();
            delete f;
        }
    };
    static std::map<HFONT, std::unique_ptr<CFont, Forget>> temporary;
    if (!font) return nullptr;
    auto& f = temporary[font];
    if (!f) {
        f.reset(new CFont);
        f->m_hObject = font;
    }
    return f.get();
}
BOOL CBitmap::LoadBitmap(UINT id) {
    return LoadBitmap(MAKEINTRESOURCEA(id));
}
BOOL CBitmap::LoadBitmap(LPCSTR name) {
    m_hObject = ::LoadBitmapA(AfxGetResourceHandle(), name);
    return m_hObject != nullptr;
}
int CBitmap::GetBitmap(BITMAP* info) const {
    if (!m_hObject || !info) return 0;
    return ::GetObjectA(m_hObject, sizeof(BITMAP), info);
}
CImageList::~CImageList() {
    DeleteImageList();
}
BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
}
int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
    return bitmap ? ImageList_AddMasked(m_hImageList, *bitmap, mask) : -1;
}
int CImageList::Add(HICON icon) {
    return ImageList_ReplaceIcon(m_hImageList, -1, icon);
}
int CImageList::GetImageCount() const {
    return ImageList_GetImageCount(m_hImageList);
}
BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return TRUE;
}

CDC* CDC::FromHandle(HDC dc) {
    // A pointer, not a thread-local map: a thread-local object with a destructor would pin the
    // module on Windows (see Afx.cpp). The map of a thread that ends is left (at most 64 objects).
    static thread_local auto* temporary = new std::map<HDC, std::unique_ptr<CDC>>;
    if (!dc) return nullptr;
    if (temporary->size() > 64) temporary->clear();
    auto& c = (*temporary)[dc];
    if (!c) c = std::make_unique<CDC>();
    c->m_hDC = dc;
    return c.get();
}
CFont* CDC::SelectObject(CFont* font) {
    HGDIOBJ old = ::SelectObject(m_hDC, font ? font->m_hObject : nullptr);
    return old ? CFont::FromHandle(static_cast<HFONT>(old)) : nullptr;
}
HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    return ::SelectObject(m_hDC, object);
}
COLORREF CDC::SetTextColor(COLORREF colour) {
    return ::SetTextColor(m_hDC, colour);
}
COLORREF CDC::SetBkColor(COLORREF colour) {
    return ::SetBkColor(m_hDC, colour);
}
int CDC::SetBkMode(int mode) {
    return ::SetBkMode(m_hDC, mode);
}
CSize CDC::GetTextExtent(const std::string& text) const {
    SIZE s;
    ::GetTextExtentPoint32A(m_hDC, text.c_str(), int(text.size()), &s);
    return s;
}
int CDC::DrawText(const std::string& text, LPRECT rect, UINT format) {
    return ::DrawTextA(m_hDC, text.c_str(), int(text.size()), rect, format);
}
void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    ::FillRect(m_hDC, rect, b);
    ::DeleteObject(b);
}
CPaintDC::CPaintDC(CWnd* window) : window_(window ? window->m_hWnd : nullptr) {
    m_hDC = ::BeginPaint(window_, &m_ps);
}
CPaintDC::~CPaintDC() {
    ::EndPaint(window_, &m_ps);
}
CClientDC::CClientDC(CWnd* window) : window_(window ? window->m_hWnd : nullptr) {
    m_hDC = ::GetDC(window_);
}
CClientDC::~CClientDC() {
    ::ReleaseDC(window_, m_hDC);
}

CMenu* CMenu::FromHandle(HMENU menu) {
    static std::map<HMENU, std::unique_ptr<CMenu>> temporary;
    if (!menu) return nullptr;
    auto& m = temporary[menu];
    if (!m) m = std::make_unique<CMenu>();
    m->m_hMenu = menu;
    return m.get();
}
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text) {
    return ::AppendMenuA(m_hMenu, flags, id, text);
}
UINT CMenu::GetMenuItemCount() const {
    return UINT(::GetMenuItemCount(m_hMenu));
}
UINT CMenu::GetMenuItemID(int position) const {
    return ::GetMenuItemID(m_hMenu, position);
}
