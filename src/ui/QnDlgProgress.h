// The progress window of the long operations (the export run, the folder scan), from the
// progress modules "QnRes.dll" or "QnResEN.dll", and its owner.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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

    // For tests: called with every position an operation reports, before the window shows it (a
    // test can act at a known item, which the window's own pace, about 30 times a second, does
    // not offer). Empty: none.
    static std::function<void(QnDlgProgress&, int position)>& PositionHook();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;     // Enter does nothing
    void OnCancel() override; // asks the operation to stop; the window stays

private:
    static constexpr std::chrono::milliseconds kShowEvery{33};
    bool Due();
    void Show(); // the pending position and text, then the messages

    bool cancelled_ = false;
    int upper_ = 0;
    int position_ = 0;
    std::string text_;
    bool positionPending_ = false, textPending_ = false, shown_ = false;
    std::chrono::steady_clock::time_point lastShown_;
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
