// The framework's dialogs: made from their templates with their objects attached from the first
// message, their modal loop, the default OK and Cancel, and data exchange with their controls.
#include "platform/gui/Afx.h"
#include "platform/gui/AfxInternal.h"

#include <string>
#include <utility>

#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"

namespace {

// The dialog whose window CreateDialogParamA is making on this thread.
thread_local CDialog* t_creatingDialog = nullptr;

} // namespace

// ---- data exchange ------------------------------------------------------------------------------
HWND CDataExchange::PrepareCtrl(int id) {
    return ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
}
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd) return;
    HWND h = dx->PrepareCtrl(id);
    if (h) control.SubclassWindow(h);
}
void DDX_Text(CDataExchange* dx, int id, std::string& value) {
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        value = QnGetWindowText(h);
    else
        ::SetWindowTextA(h, value.c_str());
}
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        index = int(::SendMessageA(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(h, CB_SETCURSEL, WPARAM(index), 0);
}
void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        value = ::SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    else
        ::SendMessageA(h, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}

// ---- dialogs ---------------------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOkCommand)
ON_COMMAND(IDCANCEL, &CDialog::OnCancelCommand)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
CDialog::~CDialog() = default;

void CDialog::OnOkCommand() {
    OnOK();
}
void CDialog::OnCancelCommand() {
    OnCancel();
}
void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_bContinueModal = false;
    if (!m_hWnd) return;
    ::EndDialog(m_hWnd, result);
    ::PostMessageA(m_hWnd, WM_NULL, 0, 0); // wakes a loop waiting for messages
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        CenterWindow();
        LRESULT r = 0;
        if (OnWndMsg(message, wParam, lParam, &r)) return r;
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    bool input = (msg->message >= WM_KEYDOWN && msg->message <= 0x0109) ||
                 (msg->message >= WM_MOUSEMOVE && msg->message <= WM_MOUSEWHEEL);
    if (!input) return FALSE;
    return ::IsDialogMessageA(m_hWnd, msg);
}

// The dialog procedure of the framework's dialogs: the first message the new dialog hears
// attaches its object, whose window procedure takes every message from then on; the dialog
// manager's own handling follows whatever the object leaves to it.
INT_PTR CALLBACK CDialog::AfxDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (FromHandlePermanent(window)) return FALSE;
    CDialog* dialog = std::exchange(t_creatingDialog, nullptr);
    if (!dialog || !dialog->SubclassWindow(window)) return FALSE;
    if (message == WM_INITDIALOG) return INT_PTR(AfxWndProc(window, message, wParam, lParam));
    return FALSE;
}

BOOL CDialog::CreateFromTemplate(UINT id, HWND parent, bool modal) {
    CDialog* saved = std::exchange(t_creatingDialog, this);
    HWND h = nullptr;
    DWORD error = 0;
    {
        qnafx::ModuleControls controls;
        h = ::CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), parent, &CDialog::AfxDlgProc,
                                 0);
        error = ::GetLastError();
    }
    t_creatingDialog = saved;
    if (!h) {
        if (error == ERROR_INVALID_DATA)
            AfxMessageBox("The dialog " + std::to_string(id) + " cannot be shown: its template is damaged.",
                          MB_ICONERROR);
        ::SetLastError(error);
        return FALSE;
    }
    if (m_hWnd != h) { // made, but never heard of its procedure
        ::DestroyWindow(h);
        return FALSE;
    }
    if (modal) ::ShowWindow(h, SW_SHOWNORMAL);
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetActiveWindow();
    if (owner) owner = ::GetAncestor(owner, GA_ROOT);
    bool disabled = false;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabled = true;
    }
    INT_PTR result = -1;
    m_bContinueModal = true;
    m_nModalResult = -1;
    if (CreateFromTemplate(m_nIDTemplate, owner, true)) {
        HWND h = m_hWnd;
        // The loop looks at the dialog's end after every message and every wait, so an end that
        // comes from a nested loop (a box, a timer), which may take the message EndDialog posts,
        // is seen at once.
        while (m_bContinueModal && ::IsWindow(h)) {
            MSG msg;
            if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // Looking for messages may have run what ended the dialog.
                if (m_bContinueModal) ::WaitMessage();
                continue;
            }
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(int(msg.wParam));
                break;
            }
            QnPumpMessage(msg);
        }
        result = m_bContinueModal ? IDCANCEL : m_nModalResult;
        // The owner comes back before the dialog goes, so that it is the window activated next.
        if (disabled) ::EnableWindow(owner, TRUE);
        disabled = false;
        if (::IsWindow(h)) ::DestroyWindow(h);
    }
    m_bContinueModal = false;
    if (disabled) ::EnableWindow(owner, TRUE);
    if (owner && ::IsWindow(owner)) ::SetForegroundWindow(owner);
    qnafx::FreeDeadTemporaries();
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    return CreateFromTemplate(templateId, parent ? parent->m_hWnd : nullptr, false);
}

