#include "ScriptRunner.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "ExplorerWindow.h"
#include "ScriptText.h"
#include "platform/gui/Automation.h"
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
        (next_ >= commands_.size() || commands_[next_].words[0] != "expect-message")) {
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
    if (c.words[0] == "expect-dialog" || c.words[0] == "expect-message") {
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
    const std::string& op = c.words[0];
    const size_t n = c.words.size() - 1;
    const auto arg = [&](size_t i) -> const std::string& { return c.words[i]; };
    const auto usage = [&](const char* form) {
        error = std::string("expected \"") + form + "\"";
        return false;
    };

    if (bool done = false; RunExplorerCommand(c, window_, done, error)) return done;
    if (op == "expect-dialog") {
        int id = 0;
        if (n != 1 || !Number(arg(1), id)) return usage("expect-dialog ID");
        HWND dialog = QnAuto::FindDialog(static_cast<UINT>(id));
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
        wait = true;
        error = "expected the active window to be dialog " + arg(1) + ", found " +
                (active ? "window \"" + Utf8(QnAuto::Text(active)) + "\"" : std::string("none")) +
                " after 10 s";
        return false;
    }
    if (op == "expect-message") {
        if (n != 1) return usage("expect-message TEXT");
        const auto boxes = QnAuto::MessageBoxes();
        if (boxesSeen_ >= boxes.size()) {
            wait = true;
            error = "expected a message box " + Quoted(arg(1)) + ", found none after 10 s";
            return false;
        }
        // Each box is checked once, in the order they were shown.
        const std::string shown = Utf8(boxes[boxesSeen_].text);
        ++boxesSeen_;
        if (shown == arg(1)) return true;
        error = "expected message " + Quoted(arg(1)) + ", found " + Quoted(shown);
        return false;
    }
    if (op == "answer-message") {
        int answer = 0;
        if (n != 1 || !MessageAnswerOf(arg(1), answer)) return usage("answer-message OK|CANCEL|YES|NO");
        g_answers.push_back(answer);
        return true;
    }
    if (op == "answer-file") {
        if (n != 1) return usage("answer-file PATH|cancel");
        QnAuto::AnswerFileDialog(arg(1) == "cancel" ? std::string() : Ansi(arg(1)));
        return true;
    }
    if (op == "screenshot") {
        if (n != 1) return usage("screenshot FILE.png");
        return Screenshot(arg(1), error);
    }
    if (op == "close-explorer") {
        if (!window_.Explorer()) {
            error = "expected an open Explorer, found none";
            return false;
        }
        window_.CloseExplorer();
        return true;
    }
    if (op == "new-explorer") return window_.OpenExplorer(error);
    if (op == "signal") {
        // The program is told to end from outside, as a session's end or `kill` would; the script
        // ends here and the program ends as it does on that signal.
        if (n != 1 || (arg(1) != "TERM" && arg(1) != "INT")) return usage("signal TERM|INT");
        ended_ = true;
        std::raise(arg(1) == "TERM" ? SIGTERM : SIGINT);
        return true;
    }
    if (op == "print-bars") {
        if (n != 0) return usage("print-bars");
        const std::string out = window_.DescribeBars();
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        return true;
    }
    if (op == "quit") {
        next_ = commands_.size();
        End(0);
        return true;
    }
    return ActOnDialog(c, error);
}

bool ScriptRunner::ActOnDialog(const ScriptCommand& c, std::string& error) {
    const std::string& op = c.words[0];
    const size_t n = c.words.size() - 1;
    if (!IsDialogCommand(op)) {
        error = "unknown command";
        return false;
    }
    HWND dialog = ActiveDialog();
    if (!dialog) {
        error = "expected an active dialog, found none";
        return false;
    }
    if (op == "type") {
        if (n != 1) return (error = "expected \"type TEXT\"", false);
        HWND focus = GetFocus();
        if (!focus) return (error = "no control has the keyboard focus", false);
        return QnAuto::Type(focus, Ansi(c.words[1])) || (error = "typing failed", false);
    }
    if (op == "syscommand") {
        int id = 0;
        if (n != 1 || !Number(c.words[1], id)) return (error = "expected \"syscommand N\"", false);
        return QnAuto::ChooseSystemMenu(dialog, static_cast<UINT>(id)) ||
               (error = "the system menu has no command " + c.words[1], false);
    }
    int id = 0;
    if (n < 1 || !Number(c.words[1], id)) return (error = "expected a control id", false);
    HWND control = id == 0 ? GetFocus() : QnAuto::Control(dialog, id);
    if (!control) {
        error = id == 0 ? "no control has the keyboard focus"
                        : "expected control " + c.words[1] + " in the active dialog, found none";
        return false;
    }
    const std::vector<int> numbers = NumbersFrom(c, 2);
    bool ok = false;
    if (op == "text" && n == 2) {
        // The whole text replaced, as pasting over a selection would; the control notifies its
        // dialog of the change.
        ok = SetWindowTextA(control, Ansi(c.words[2]).c_str()) != FALSE;
        QnAuto::Process();
    } else if (op == "choose" && n == 2 && numbers.size() == 1) {
        ok = QnAuto::ChooseCombo(control, numbers[0]);
    } else if (op == "check" && n == 2 && numbers.size() == 1) {
        ok = QnAuto::SetCheck(control, numbers[0] != 0);
    } else if (op == "click" && n == 1) {
        ok = QnAuto::Click(control);
    } else if (op == "key" && n == 2) {
        const int vk = VirtualKey(c.words[2]);
        if (!vk)
            return (error = "expected a key (F2, Delete, Escape, Enter, Tab), found " + c.words[2], false);
        ok = QnAuto::Key(control, vk);
    } else if (op == "select-rows" && numbers.size() == n - 1) {
        ok = QnAuto::SelectListRows(control, numbers);
    } else if (op == "click-cell" && n == 3 && numbers.size() == 2) {
        ok = QnAuto::ClickListCell(control, numbers[0], numbers[1]);
    } else if (op == "print" && n == 1) {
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
    } else {
        error = "wrong arguments";
        return false;
    }
    if (!ok) error = "the control did not take the action";
    return ok;
}

bool ScriptRunner::Screenshot(const std::string& path, std::string& error) {
    QApplication::processEvents();
    QPixmap picture = window_.grab();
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
    }
    if (!picture.save(QString::fromUtf8(path.c_str()), "PNG")) {
        error = "the picture cannot be written to " + path;
        return false;
    }
    return true;
}

} // namespace qnoutlook
