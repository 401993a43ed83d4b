#include "ui/QnDlgProgress.h"

#include "resources/resource.h"

QnDlgProgress::QnDlgProgress(CWnd* parent)
    : QnLoadedDialog({"QnRes.dll", "QnResEN.dll"}, IDD_PROGRESS, parent) {}

void QnDlgProgress::DoDataExchange(CDataExchange* dx) {
    QnLoadedDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PROGRESS_BAR, progress_);
    DDX_Control(dx, IDC_PROGRESS_TITLE, title_);
    DDX_Control(dx, IDC_PROGRESS_STATUS, status_);
}

void QnDlgProgress::OnOK() {}

void QnDlgProgress::OnCancel() {
    cancelled_ = true;
}

void QnDlgProgress::SetRange(int lower, int upper) {
    progress_.SetRange32(lower, upper);
}

void QnDlgProgress::SetPos(int position) {
    progress_.SetPos(position);
    PumpMessages();
}

void QnDlgProgress::SetTitle(std::string title) {
    title_.SetWindowText(title);
    PumpMessages();
}

void QnDlgProgress::SetText(std::string text) {
    status_.SetWindowText(text);
    PumpMessages();
}

void QnDlgProgress::PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The program is ending: the operation stops as if cancelled, and the loops above
            // this one see the end too.
            cancelled_ = true;
            PostQuitMessage(int(msg.wParam));
            return;
        }
        if (!IsDialogMessageA(m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

QnDlgProgressHolder::QnDlgProgressHolder(CWnd* parent) {
    std::unique_ptr<QnDlgProgress> dialog(new QnDlgProgress(parent));
    dialog->Create(IDD_PROGRESS, nullptr);
    dialog->ShowWindow(SW_SHOW);
    dialog->SetForegroundWindow();
    dialog_ = dialog.release();
}

QnDlgProgressHolder::~QnDlgProgressHolder() {
    if (dialog_) {
        dialog_->DestroyWindow();
        delete dialog_;
        dialog_ = nullptr;
    }
}
