#include "ui/QnDlgProgress.h"

#include "resources/resource.h"
#include "ui/ResourceLanguage.h"

#include <chrono>

// The Polish module first, the English one when the add-in speaks English (its "Cancel" then
// matches the other dialogs); either serves when the other is missing.
QnDlgProgress::QnDlgProgress(CWnd* parent)
    : QnLoadedDialog(ResourceLanguage::Instance().IsPolish() ? QnModuleNames{"QnRes.dll", "QnResEN.dll"}
                                                             : QnModuleNames{"QnResEN.dll", "QnRes.dll"},
                     IDD_PROGRESS, parent) {}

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
    upper_ = upper;
}

// Position and text are shown, and the messages pumped, about 30 times a second whatever the
// operation's rate: a window redrawn for every item costs more than reading the item. The last
// position, and everything after a cancel, shows at once.
bool QnDlgProgress::Due() {
    const auto now = std::chrono::steady_clock::now();
    if (cancelled_ || !shown_ || now - lastShown_ >= kShowEvery) {
        lastShown_ = now;
        shown_ = true;
        return true;
    }
    return false;
}

void QnDlgProgress::Show() {
    if (positionPending_) progress_.SetPos(position_);
    if (textPending_) status_.SetWindowText(text_);
    positionPending_ = textPending_ = false;
    PumpMessages();
}

std::function<void(QnDlgProgress&, int)>& QnDlgProgress::PositionHook() {
    static std::function<void(QnDlgProgress&, int)> hook;
    return hook;
}

void QnDlgProgress::SetPos(int position) {
    if (PositionHook()) PositionHook()(*this, position);
    position_ = position;
    positionPending_ = true;
    if (position >= upper_ || Due()) Show();
}

void QnDlgProgress::SetTitle(std::string title) {
    title_.SetWindowText(title);
    lastShown_ = std::chrono::steady_clock::now();
    shown_ = true;
    Show();
}

void QnDlgProgress::SetText(std::string text) {
    text_ = std::move(text);
    textPending_ = true;
    if (Due()) Show();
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
