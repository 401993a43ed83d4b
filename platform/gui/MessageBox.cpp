// The message box: answered from the automation's queue when an answer waits, else a real box
// (Qt's) where a user interface runs, else standard error; every box is recorded.
#include <QApplication>
#include <QMessageBox>
#include <deque>
#include <vector>

#include "platform/gui/Automation.h"
#include "platform/gui/GuiInternal.h"
#include "platform/win/WinMessage.h"

namespace {

std::deque<int> g_boxAnswers;
std::vector<QnAuto::MessageBoxRecord> g_boxes;

int BoxAnswerFromQt(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    // A MessageBoxW box shows its whole texts; the ANSI ones stand beside them.
    const QnWideBoxText* wide = QnMessageBoxWideText();
    const auto fromWide = [](const QnWideString& w) {
        return QString::fromUtf16(w.data(), qsizetype(w.size()));
    };
    const QString shownText = wide ? fromWide(wide->text) : qngui::ToQt(text);
    const QString shownCaption = wide ? fromWide(wide->caption) : qngui::ToQt(caption);
    QnAuto::MessageBoxRecord record{text, caption, style, 0, shownText.toStdString()};
    int answer;
    if (qngui::QuitPending()) {
        // The program is ending: no box shows (as Windows' ends at WM_QUIT); its text goes to
        // standard error, so that what it said is not lost.
        answer =
            wide ? QnDefaultWideMessageBox(*wide, style) : QnDefaultMessageBox(owner, text, caption, style);
        if (!g_boxAnswers.empty()) {
            answer = g_boxAnswers.front();
            g_boxAnswers.pop_front();
        }
    } else if (!g_boxAnswers.empty()) {
        answer = g_boxAnswers.front();
        g_boxAnswers.pop_front();
    } else if (QnHasGuiApplication() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (style & 0xF0) {
        case MB_ICONERROR:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONQUESTION:
            icon = QMessageBox::Question;
            break;
        case MB_ICONEXCLAMATION:
            icon = QMessageBox::Warning;
            break;
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        default:
            break;
        }
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        switch (style & 0xF) {
        case MB_OKCANCEL:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
            break;
        case MB_YESNOCANCEL:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        case MB_YESNO:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case MB_RETRYCANCEL:
            buttons = QMessageBox::Retry | QMessageBox::Cancel;
            break;
        default:
            break;
        }
        HWND o = qngui::Live(owner);
        if (!o) o = qngui::Live(GetActiveWindow());
        QWidget* parent = o && o->widget ? o->widget->window() : nullptr;
        qngui::FollowUiLanguage();
        QMessageBox box(icon, shownCaption, shownText, buttons, parent);
        if (style & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        answer = BoxAnswerFromQt(box.exec());
    } else {
        answer =
            wide ? QnDefaultWideMessageBox(*wide, style) : QnDefaultMessageBox(owner, text, caption, style);
    }
    record.answer = answer;
    if (g_boxes.size() >= 1000) g_boxes.erase(g_boxes.begin());
    g_boxes.push_back(record);
    return answer;
}

// Message boxes of the process go through the framework from the start: a real box where a user
// interface runs, standard error where none does.
const bool g_boxInstalled = [] {
    QnSetMessageBoxHandler(ShowBox);
    return true;
}();

} // namespace

namespace QnAuto {

void AnswerMessageBox(int result) {
    g_boxAnswers.push_back(result);
}
std::vector<MessageBoxRecord> MessageBoxes() {
    return g_boxes;
}
void ClearMessageBoxes() {
    g_boxes.clear();
    g_boxAnswers.clear();
}

} // namespace QnAuto
