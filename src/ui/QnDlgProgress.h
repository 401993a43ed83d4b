// The progress window of the long operations (the export run, the folder scan), from the
// progress modules "QnRes.dll" or "QnResEN.dll", and its owner.
#pragma once

#include <memory>

#include "ui/IQnProgress.h"
#include "ui/QnDialog.h"

class QnDlgProgress : public QnLoadedDialog, public IQnProgress {
public:
    explicit QnDlgProgress(CWnd* parent);

    void SetRange(int lower, int upper) override;
    void SetPos(int position) override;
    void SetTitle(std::string title) override;
    void SetText(std::string text) override;
    bool IsCancelled() override { return cancelled_; }

    // Handles every message waiting in the thread's queue, for all windows; keyboard navigation
    // of this window (Escape, Enter, Tab) is taken as its dialog messages.
    void PumpMessages();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;     // Enter does nothing
    void OnCancel() override; // asks the operation to stop; the window stays

private:
    bool cancelled_ = false;
    CProgressCtrl progress_;
    CStatic title_;
    CStatic status_;
};

// Creates and shows a progress window, and destroys it when it goes.
class QnDlgProgressHolder {
public:
    explicit QnDlgProgressHolder(CWnd* parent);
    virtual ~QnDlgProgressHolder();
    QnDlgProgressHolder(const QnDlgProgressHolder&) = delete;
    QnDlgProgressHolder& operator=(const QnDlgProgressHolder&) = delete;

    QnDlgProgress* Dialog() const { return dialog_; }
    IQnProgress* Progress() const { return dialog_; }

private:
    QnDlgProgress* dialog_ = nullptr;
};
