#include "ui/QnHyperLink.h"

#include "platform/win/WinError.h"
#include "platform/win/WinReg.h"

BEGIN_MESSAGE_MAP(QnHyperLink, CStatic)
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_WM_PAINT()
ON_WM_WINDOWPOSCHANGED()
ON_CONTROL_REFLECT(STN_CLICKED, &QnHyperLink::OnClicked)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

void QnHyperLink::PreSubclassWindow() {
    GetClientRect(&clientRect_);
    // Clicks must be reported: statics do so with the notify style (every link here is a static).
    ModifyStyle(0, SS_NOTIFY);
    displayText_ = GetWindowText();
    if (displayText_.empty())
        SetWindowText(address_);
    else if (displayText_.find("://") == std::string::npos)
        address_ = "http://" + displayText_;

    LOGFONTA lf;
    CFont* font = GetFont();
    if (font && font->GetLogFont(&lf)) {
    } else if (HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT)) {
        GetObjectA(gui, sizeof lf, &lf);
    } else {
        GetObjectA(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    }
    normalFont_.CreateFontIndirect(&lf);
    lf.lfUnderline = TRUE;
    underlinedFont_.CreateFontIndirect(&lf);

    FitToText();
    cursor_ = LoadCursorA(nullptr, IDC_HAND);
    if (IsWindow(m_hWnd)) {
        SetFont(&underlinedFont_);
        Invalidate();
    }
    CStatic::PreSubclassWindow();
}

void QnHyperLink::SetLink(const std::string& address, const std::string& tooltip) {
    address_ = address;
    if (!tooltip_.m_hWnd) tooltip_.Create(this, 0);
    tooltip_.AddTool(this, address_, &clientRect_, 1);
    std::string tip = tooltip.empty() ? address_ : tooltip;
    if (IsWindow(m_hWnd)) {
        FitToText();
        tooltip_.UpdateTipText(tip, this, 1);
    }
}

void QnHyperLink::FitToText() {
    if (!IsWindow(m_hWnd) || !fitToText_) return;
    CWnd* parent = GetParent();
    CRect window;
    GetWindowRect(&window);
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    if (parent) {
        parent->ScreenToClient(&window);
        parent->ScreenToClient(&client);
    }
    CClientDC dc(this);
    dc.SelectObject(&underlinedFont_);
    CSize extent = dc.GetTextExtent(GetWindowText());
    int width = extent.cx + (window.Width() - client.Width());
    int height = extent.cy + (window.Height() - client.Height());
    DWORD style = GetStyle();
    CRect r = window;
    if (style & SS_CENTERIMAGE) {
        int grow = height - window.Height();
        r.top = window.top - grow / 2;
        r.bottom = r.top + height;
    } else {
        r.bottom = r.top + height;
    }
    DWORD align = style & 3;
    if (align == SS_CENTER) {
        int grow = width - window.Width();
        r.left = window.left - grow / 2;
        r.right = r.left + width;
    } else if (align == SS_RIGHT) {
        r.left = window.right - width;
    } else {
        r.right = r.left + width;
    }
    SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER);
}

void QnHyperLink::RepaintWithParent() {
    if (CWnd* parent = GetParent()) {
        CRect r;
        GetWindowRect(&r);
        parent->ScreenToClient(&r);
        parent->InvalidateRect(&r, TRUE);
    }
    Invalidate();
}

void QnHyperLink::OnMouseMove(UINT, CPoint) {
    if (!over_) {
        over_ = true;
        RepaintWithParent();
        SetTimer(timerId_, 100, nullptr);
    }
    Default();
}

void QnHyperLink::OnTimer(UINT_PTR) {
    DWORD pos = GetMessagePos();
    CPoint p(GET_X_LPARAM(LPARAM(pos)), GET_Y_LPARAM(LPARAM(pos)));
    ScreenToClient(&p);
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(p)) {
        over_ = false;
        KillTimer(timerId_);
        InvalidateRect(&client);
    }
    Default();
}

BOOL QnHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
    if (!cursor_) return FALSE;
    ::SetCursor(cursor_);
    return TRUE;
}

void QnHyperLink::OnPaint() {
    CPaintDC dc(this);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(over_ ? hoverColour_ : linkColour_);
    if (underlinedFont_.m_hObject) dc.SelectObject(&underlinedFont_);
    CRect r = clientRect_;
    dc.DrawText(displayText_, &r, DT_WORDBREAK | DT_EXPANDTABS);
}

void QnHyperLink::OnWindowPosChanged(WINDOWPOS*) {
    Default();
    RepaintWithParent();
}

BOOL QnHyperLink::DestroyWindow() {
    KillTimer(timerId_);
    return CStatic::DestroyWindow();
}

BOOL QnHyperLink::PreTranslateMessage(MSG* msg) {
    if (tooltip_.m_hWnd) tooltip_.RelayEvent(msg);
    return CStatic::PreTranslateMessage(msg);
}

HBRUSH QnHyperLink::CtlColor(CDC*, UINT) {
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void QnHyperLink::OnClicked() {
    over_ = false;
    INT_PTR result = OpenLink(address_, SW_SHOWNORMAL);
    if (result <= 32) {
        MessageBeep(MB_ICONEXCLAMATION);
        ReportOpenError(result);
    } else {
        Invalidate();
    }
}

namespace {
bool ReadDefault(HKEY parent, const std::string& subKey, std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char buffer[260] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    value.assign(buffer, strnlen(buffer, std::min<size_t>(size, sizeof buffer)));
    return true;
}
} // namespace

INT_PTR QnHyperLink::OpenLink(const std::string& address, int showCommand) {
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, showCommand));
    if (result > 32) return result;
    // The browser registered for web pages.
    std::string type, command;
    if (!ReadDefault(HKEY_CLASSES_ROOT, ".htm", type)) return result;
    if (!ReadDefault(HKEY_CLASSES_ROOT, type + "\\shell\\open\\command", command)) return result;
    size_t quoted = command.find("\"%1\"");
    if (quoted != std::string::npos)
        command.erase(quoted);
    else if (size_t plain = command.find("%1"); plain != std::string::npos)
        command.erase(plain);
    command += " " + address;
    return INT_PTR(WinExec(command.c_str(), UINT(showCommand)));
}

std::string QnHyperLink::OpenErrorText(INT_PTR code) {
    switch (code) {
    case 0:
        return "The operating system is out\nof memory or resources.";
    case 2:
        return "The specified file was not found.";
    case 3:
        return "The specified path was not found.";
    case 5:
        return "The operating system denied\naccess to the specified file.";
    case 8:
        return "There was not enough memory to complete the operation.";
    case 11:
        return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26:
        return "A sharing violation occurred. ";
    case 27:
        return "The filename association is\nincomplete or invalid.";
    case 28:
        return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29:
        return "The DDE transaction failed.";
    case 30:
        return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
               "processed.";
    case 31:
        return "There is no application associated\nwith the given filename extension.";
    case 32:
        return "The specified dynamic-link library was not found.";
    default:
        return "Unknown Error (" + std::to_string(code) + ") occurred.";
    }
}

void QnHyperLink::ReportOpenError(INT_PTR code) {
    AfxMessageBox("Unable to open hyperlink:\n\n" + OpenErrorText(code), MB_ICONEXCLAMATION);
}
