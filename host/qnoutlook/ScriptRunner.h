// Scripted runs of qnoutlook: one command a line, run one after another from timers of the event
// loop, so that they go on while a modal dialog or a message box runs its own loop. A command that
// started a modal loop lets the next one run; otherwise the next one waits for it to return.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ScriptText.h"
#include "platform/gui/WinUser.h"

class QWidget;

namespace qnoutlook {

class ExplorerWindow;

class ScriptRunner {
public:
    // `finish` ends the program with an exit status (0: the script ran to its end or quit).
    ScriptRunner(std::string fileName, std::vector<ScriptCommand> commands, ExplorerWindow& window,
                 std::function<void(int status)> finish);

    // Message boxes from now on answer from this runner's queue, or with their default button.
    static void InstallMessageBoxAnswers();
    void Start();

private:
    void Schedule(int ms);
    void Step();
    // True when the command is done; false when it fails, or waits (`wait` set) for what it
    // expects to come.
    bool Execute(const ScriptCommand& c, std::string& error, bool& wait);
    // The dialog in front and, for a command on a control, the control the command names.
    bool FindTarget(ScriptOn on, ScriptCall& call) const;
    void Fail(const ScriptCommand& c, const std::string& error);
    void End(int status);
    bool Screenshot(const std::string& path, std::string& error);

    // The commands, run once their words fit and what they act on is found.
    bool ExpectDialog(const ScriptCall& call);
    bool ExpectMessage(const ScriptCall& call);
    bool AnswerMessage(const ScriptCall& call);
    bool AnswerFile(const ScriptCall& call);
    bool TakeScreenshot(const ScriptCall& call);
    bool CloseExplorer(const ScriptCall& call);
    bool NewExplorer(const ScriptCall& call);
    bool Signal(const ScriptCall& call);
    bool PrintBars(const ScriptCall& call);
    bool PrintFolders(const ScriptCall& call);
    bool Quit(const ScriptCall& call);
    bool Type(const ScriptCall& call);
    bool Syscommand(const ScriptCall& call);
    bool SetText(const ScriptCall& call);
    bool Choose(const ScriptCall& call);
    bool Check(const ScriptCall& call);
    bool Click(const ScriptCall& call);
    bool Key(const ScriptCall& call);
    bool SelectRows(const ScriptCall& call);
    bool ClickCell(const ScriptCall& call);
    bool Print(const ScriptCall& call);
    // True when the control took the action; else false with the error that says so.
    static bool Acted(const ScriptCall& call, bool ok);

    std::string fileName_;
    std::vector<ScriptCommand> commands_;
    ExplorerWindow& window_;
    std::function<void(int)> finish_;
    size_t next_ = 0;
    // What was in front when each running command started: the active window and Qt's modal widget.
    struct Front {
        HWND active = nullptr;
        QWidget* modal = nullptr;
        bool operator==(const Front&) const = default;
    };
    static Front FrontNow();
    HWND ActiveDialog() const;
    std::vector<Front> running_;
    HWND lastDialog_ = nullptr;
    bool ended_ = false;
    long long waitStarted_ = -1;
    size_t boxesSeen_ = 0;
};

} // namespace qnoutlook
