#include "ScriptRunner.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "ExplorerWindow.h"
#include "ScriptText.h"
#include "platform/gui/Automation.h"
#include "platform/gui/QnQtHost.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"

namespace qnoutlook {

namespace {

constexpr int kGapMs = 10;
constexpr int kPollMs = 25;
constexpr long long kWaitMs = 10000;

std::deque<int> g_answers;
QnMessageBoxHandler g_previousBoxes;

long long Now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Where the visible controls of `top` draw a text, moved by `at` into a picture; those that lie
// under `cover` are left out (something else is drawn over them).
void AddTextAreas(QWidget* top, QPoint at, const QRect& cover, std::vector<QnAuto::TextArea>& out) {
    for (QnAuto::TextArea area : QnWidgetTextAreas(top)) {
        const QRect r = QRect(QPoint(area.rect.left, area.rect.top), QPoint(area.rect.right - 1, area.rect.bottom - 1))
                            .translated(at);
        if (r.intersects(cover)) continue;
        area.rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        out.push_back(std::move(area));
    }
}

} // namespace

ScriptRunner::ScriptRunner(std::string fileName, std::vector<ScriptCommand> commands, ExplorerWindow& window,
                           std::function<void(int)> finish)
    : fileName_(std::move(fileName)), commands_(std::move(commands)), window_(window),
      finish_(std::move(finish)) {}

void ScriptRunner::InstallMessageBoxAnswers() {
    g_previousBoxes = QnSetMessageBoxHandler(
        [](HWND owner, const std::string& text, const std::string& caption, UINT style) {
            int answer = DefaultAnswer(style);
            if (!g_answers.empty()) {
                answer = g_answers.front();
                g_answers.pop_front();
            }
            QnAuto::AnswerMessageBox(answer);
            return g_previousBoxes ? g_previousBoxes(owner, text, caption, style) : answer;
        });
}

void ScriptRunner::Start() {
    Schedule(0);
}

void ScriptRunner::Schedule(int ms) {
    QTimer::singleShot(ms, &window_, [this] { Step(); });
}

void ScriptRunner::Step() {
    if (ended_) return;
    // A command still running goes on unless it opened a modal loop of its own.
    if (!running_.empty() && FrontNow() == running_.back()) {
        Schedule(kPollMs);
        return;
    }
    // A message box that no "expect-message" has checked ends the script before the next command:
    // the run went somewhere the script did not foresee.
    if (const auto boxes = QnAuto::MessageBoxes();
        boxes.size() > boxesSeen_ &&
        (next_ >= commands_.size() || commands_[next_].words[0] != kExpectMessage.Name())) {
        const std::string what = "a message box that the script did not expect came first: " +
                                 Quoted(Utf8(boxes[boxesSeen_].text));
        if (next_ < commands_.size()) return Fail(commands_[next_], what);
        std::fprintf(stderr, "%s: at its end: %s\n", fileName_.c_str(), what.c_str());
        End(1);
        return;
    }
    if (next_ >= commands_.size()) {
        End(0);
        return;
    }
    const ScriptCommand& c = commands_[next_];
    std::string error;
    bool wait = false;
    if (c.words[0] == kExpectDialog.Name() || c.words[0] == kExpectMessage.Name()) {
        if (waitStarted_ < 0) waitStarted_ = Now();
        const bool done = Execute(c, error, wait);
        if (!done && wait && Now() - waitStarted_ < kWaitMs) {
            Schedule(kPollMs);
            return;
        }
        waitStarted_ = -1;
        if (!done) return Fail(c, error);
        ++next_;
        Schedule(kGapMs);
        return;
    }
    ++next_;
    running_.push_back(FrontNow());
    Schedule(kGapMs);
    const bool done = Execute(c, error, wait);
    running_.pop_back();
    if (!done) Fail(c, error);
}

ScriptRunner::Front ScriptRunner::FrontNow() {
    return Front{QnAuto::ActiveWindow(), QApplication::activeModalWidget()};
}

HWND ScriptRunner::ActiveDialog() const {
    HWND active = QnAuto::ActiveWindow();
    if (active && IsWindow(active) && IsWindowVisible(active)) return active;
    if (lastDialog_ && IsWindow(lastDialog_) && IsWindowVisible(lastDialog_)) return lastDialog_;
    return nullptr;
}

void ScriptRunner::Fail(const ScriptCommand& c, const std::string& error) {
    if (ended_) return;
    std::fprintf(stderr, "%s\n", ScriptFailure(fileName_, c, error).c_str());
    End(1);
}

void ScriptRunner::End(int status) {
    if (ended_) return;
    ended_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    // Inside a modal loop (a command still running below the one that ends the script, an
    // add-in's dialog, a message box) there is no orderly way back: the process ends where it
    // stands. Otherwise the program ends as a person's Exit ends it: add-ins disconnected, bars
    // saved, the application shut down.
    if (running_.size() > 1 || QApplication::activeModalWidget() || QnAuto::InMessageLoop()) std::_Exit(status);
    finish_(status);
}

bool ScriptRunner::Execute(const ScriptCommand& c, std::string& error, bool& wait) {
    if (bool done = false; RunExplorerCommand(c, window_, done, error)) return done;
    using Verb = ScriptVerb<ScriptRunner>;
    static const Verb verbs[] = {
        {kExpectDialog, &ScriptRunner::ExpectDialog},
        {kExpectMessage, &ScriptRunner::ExpectMessage},
        {kAnswerMessage, &ScriptRunner::AnswerMessage},
        {kAnswerFile, &ScriptRunner::AnswerFile},
        {kScreenshot, &ScriptRunner::TakeScreenshot},
        {kCloseExplorer, &ScriptRunner::CloseExplorer},
        {kNewExplorer, &ScriptRunner::NewExplorer},
        {kSignal, &ScriptRunner::Signal},
        {kPrintBars, &ScriptRunner::PrintBars},
        {kPrintFolders, &ScriptRunner::PrintFolders},
        {kQuit, &ScriptRunner::Quit},
        {kType, &ScriptRunner::Type},
        {kSyscommand, &ScriptRunner::Syscommand},
        {kText, &ScriptRunner::SetText},
        {kChoose, &ScriptRunner::Choose},
        {kCheck, &ScriptRunner::Check},
        {kClick, &ScriptRunner::Click},
        {kKey, &ScriptRunner::Key},
        {kSelectRows, &ScriptRunner::SelectRows},
        {kClickCell, &ScriptRunner::ClickCell},
        {kPrint, &ScriptRunner::Print},
    };
    const Verb* verb = FindScriptVerb(verbs, c.words[0]);
    if (!verb) {
        error = "unknown command";
        return false;
    }
    if (!CheckScriptWords(verb->form, c, error)) return false;
    ScriptCall call{c, error, wait};
    if (verb->form.on != kOnHost && !FindTarget(verb->form.on, call)) return false;
    return (this->*verb->run)(call);
}

bool ScriptRunner::FindTarget(ScriptOn on, ScriptCall& call) const {
    call.dialog = ActiveDialog();
    if (!call.dialog) return call.Fail("expected an active dialog, found none");
    if (on != kOnControl) return true;
    call.id = call.NumberAt(1);
    call.control = call.id == 0 ? GetFocus() : QnAuto::Control(call.dialog, call.id);
    if (!call.control)
        return call.Fail(call.id == 0
                             ? "no control has the keyboard focus"
                             : "expected control " + call.Word(1) + " in the active dialog, found none");
    return true;
}

// ---- the host's commands ----------------------------------------------------------------------

bool ScriptRunner::ExpectDialog(const ScriptCall& call) {
    HWND dialog = QnAuto::FindDialog(static_cast<UINT>(call.NumberAt(1)));
    if (dialog && dialog == ActiveDialog()) {
        lastDialog_ = dialog;
        return true;
    }
    // A hidden window that kept the activation gives it to the dialog the user sees.
    HWND active = QnAuto::ActiveWindow();
    if (dialog && (!active || !IsWindow(active) || !IsWindowVisible(active))) {
        lastDialog_ = dialog;
        return true;
    }
    call.wait = true;
    return call.Fail("expected the active window to be dialog " + call.Word(1) + ", found " +
                     (active ? "window \"" + Utf8(QnAuto::Text(active)) + "\"" : std::string("none")) +
                     " after 10 s");
}

bool ScriptRunner::ExpectMessage(const ScriptCall& call) {
    const auto boxes = QnAuto::MessageBoxes();
    if (boxesSeen_ >= boxes.size()) {
        call.wait = true;
        return call.Fail("expected a message box " + Quoted(call.Word(1)) + ", found none after 10 s");
    }
    // Each box is checked once, in the order they were shown.
    const std::string shown = Utf8(boxes[boxesSeen_].text);
    ++boxesSeen_;
    return shown == call.Word(1) ||
           call.Fail("expected message " + Quoted(call.Word(1)) + ", found " + Quoted(shown));
}

bool ScriptRunner::AnswerMessage(const ScriptCall& call) {
    int answer = IDOK;
    MessageAnswerOf(call.Word(1), answer);
    g_answers.push_back(answer);
    return true;
}

bool ScriptRunner::AnswerFile(const ScriptCall& call) {
    QnAuto::AnswerFileDialog(call.Word(1) == "cancel" ? std::string() : Ansi(call.Word(1)));
    return true;
}

bool ScriptRunner::TakeScreenshot(const ScriptCall& call) {
    return Screenshot(call.Word(1), call.error);
}

bool ScriptRunner::CloseExplorer(const ScriptCall& call) {
    if (!window_.Explorer()) return call.Fail("expected an open Explorer, found none");
    window_.CloseExplorer();
    return true;
}

bool ScriptRunner::NewExplorer(const ScriptCall& call) {
    return window_.OpenExplorer(call.error);
}

bool ScriptRunner::Signal(const ScriptCall& call) {
    // The program is told to end from outside, as a session's end or `kill` would; the script
    // ends here and the program ends as it does on that signal.
    ended_ = true;
    std::raise(call.Word(1) == "TERM" ? SIGTERM : SIGINT);
    return true;
}

bool ScriptRunner::PrintBars(const ScriptCall&) {
    const std::string out = window_.DescribeBars();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return true;
}

bool ScriptRunner::PrintFolders(const ScriptCall&) {
    const std::string out = window_.DescribeFolders();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return true;
}

bool ScriptRunner::Quit(const ScriptCall&) {
    next_ = commands_.size();
    End(0);
    return true;
}

// ---- the commands on the dialog in front and its controls -------------------------------------

bool ScriptRunner::Type(const ScriptCall& call) {
    HWND focus = GetFocus();
    if (!focus) return call.Fail("no control has the keyboard focus");
    return QnAuto::Type(focus, Ansi(call.Word(1))) || call.Fail("typing failed");
}

bool ScriptRunner::Syscommand(const ScriptCall& call) {
    return QnAuto::ChooseSystemMenu(call.dialog, static_cast<UINT>(call.NumberAt(1))) ||
           call.Fail("the system menu has no command " + call.Word(1));
}

bool ScriptRunner::SetText(const ScriptCall& call) {
    // The whole text replaced, as pasting over a selection would; the control notifies its
    // dialog of the change.
    const bool ok = SetWindowTextA(call.control, Ansi(call.Word(2)).c_str()) != FALSE;
    QnAuto::Process();
    return Acted(call, ok);
}

bool ScriptRunner::Choose(const ScriptCall& call) {
    return Acted(call, QnAuto::ChooseCombo(call.control, call.NumberAt(2)));
}

bool ScriptRunner::Check(const ScriptCall& call) {
    return Acted(call, QnAuto::SetCheck(call.control, call.NumberAt(2) != 0));
}

bool ScriptRunner::Click(const ScriptCall& call) {
    return Acted(call, QnAuto::Click(call.control));
}

bool ScriptRunner::Key(const ScriptCall& call) {
    const int vk = VirtualKey(call.Word(2));
    if (!vk) return call.Fail("expected a key (F2, Delete, Escape, Enter, Tab), found " + call.Word(2));
    return Acted(call, QnAuto::Key(call.control, vk));
}

bool ScriptRunner::SelectRows(const ScriptCall& call) {
    return Acted(call, QnAuto::SelectListRows(call.control, call.NumbersFrom(2)));
}

bool ScriptRunner::ClickCell(const ScriptCall& call) {
    return Acted(call, QnAuto::ClickListCell(call.control, call.NumberAt(2), call.NumberAt(3)));
}

bool ScriptRunner::Print(const ScriptCall& call) {
    HWND control = call.control;
    const std::string kind = ClassOf(control);
    std::string out;
    if (lstrcmpiA(kind.c_str(), "SysListView32") == 0 ||
        (kind.empty() && !QnAuto::ListRows(control).empty())) {
        for (const QnAuto::ListRow& row : QnAuto::ListRows(control)) {
            std::string line = row.selected ? "*" : "";
            for (size_t i = 0; i < row.columns.size(); ++i)
                line += (i ? "\t" : "") + Utf8(row.columns[i]);
            out += line + "\n";
        }
    } else if (lstrcmpiA(kind.c_str(), "ComboBox") == 0) {
        out = std::to_string(QnAuto::ComboIndex(control)) + "\t" + Utf8(QnAuto::Text(control)) + "\n";
    } else {
        out = Utf8(QnAuto::Text(control)) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return true;
}

bool ScriptRunner::Acted(const ScriptCall& call, bool ok) {
    return ok || call.Fail("the control did not take the action");
}

bool ScriptRunner::Screenshot(const std::string& path, std::string& error) {
    QApplication::processEvents();
    QPixmap picture = window_.grab();
    QWidget* dialogShown = nullptr;
    QPoint dialogAt;
    // A dialog shown over the window is drawn where it stands, or in the middle where the
    // platform places no windows.
    QWidget* top = QApplication::activeModalWidget();
    if (!top) top = QApplication::activeWindow();
    if (top && top != &window_ && top->isVisible()) {
        const QPixmap dialog = top->grab();
        QPoint at = top->geometry().topLeft() - window_.geometry().topLeft();
        if (QGuiApplication::platformName() == QLatin1String("offscreen") || at.x() < 0 || at.y() < 0 ||
            at.x() + dialog.width() > picture.width() || at.y() + dialog.height() > picture.height())
            at = QPoint(std::max(0, (picture.width() - dialog.width()) / 2),
                        std::max(0, (picture.height() - dialog.height()) / 2));
        if (dialog.width() > picture.width() || dialog.height() > picture.height()) {
            QPixmap larger(std::max(picture.width(), dialog.width()),
                           std::max(picture.height(), dialog.height()));
            larger.fill(Qt::gray);
            QPainter p(&larger);
            p.drawPixmap(0, 0, picture);
            picture = larger;
        }
        QPainter painter(&picture);
        painter.setPen(QPen(Qt::darkGray, 1));
        painter.drawPixmap(at, dialog);
        painter.drawRect(QRect(at, dialog.size()).adjusted(0, 0, -1, -1));
        dialogShown = top;
        dialogAt = at;
    }
    if (!picture.save(QString::fromUtf8(path.c_str()), "PNG")) {
        error = "the picture cannot be written to " + path;
        return false;
    }
    // Read back: the whole picture, and something drawn where each text of the window and the
    // dialog stands.
    std::vector<QnAuto::TextArea> texts;
    const QRect cover = dialogShown ? QRect(dialogAt, dialogShown->size()) : QRect();
    AddTextAreas(&window_, QPoint(0, 0), cover, texts);
    if (dialogShown) AddTextAreas(dialogShown, dialogAt, QRect(), texts);
    if (texts.empty()) {
        error = "the picture " + path + " shows no text";
        return false;
    }
    // The window's size, or the dialog's where the dialog is the larger.
    QSize size = window_.size() * window_.devicePixelRatioF();
    if (dialogShown) size = size.expandedTo(dialogShown->size() * dialogShown->devicePixelRatioF());
    const std::string fault = QnAuto::PictureFault(path, SIZE{LONG(size.width()), LONG(size.height())}, texts);
    if (!fault.empty()) {
        error = fault;
        return false;
    }
    return true;
}

} // namespace qnoutlook
