// qnoutlook's scripts run over the real user32 and comctl32: each command acts on the dialog in
// front the way a person's input would reach it, by the controls' own messages (clicks and keys
// are posted, so that a dialog they open runs its loop while the script goes on), and checks what
// the dialogs show. Commands run one at a time from a thread timer, which every message loop of the
// thread dispatches: the host's, an add-in's modal dialogs' and the message boxes'.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "ScriptText.h"

namespace qnwin {

// What the scripts ask of the host program: its Explorer, its dialogs' module and window, and
// the end of the run.
class ScriptHost : public qnoutlook::ScriptExplorer {
public:
    // The module whose dialog templates the script's dialog numbers name.
    virtual HMODULE DialogModule() = 0;
    // The Explorer's window: in front when no dialog of an add-in is.
    virtual HWND MainWindow() = 0;
    // The script is over with this status (0: ran to its end or quit); the host leaves its loop.
    virtual void Finish(int status) = 0;

protected:
    ~ScriptHost() = default;
};

class ScriptDriver {
public:
    ScriptDriver(std::string fileName, std::vector<qnoutlook::ScriptCommand> commands, ScriptHost& host);
    ~ScriptDriver();
    void Start();

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void Step();
    // True when the command is done; false when it fails, or waits (`wait` set) for what it
    // expects to come.
    bool Execute(const qnoutlook::ScriptCommand& c, std::string& error, bool& wait);
    // The dialog in front and, for a command on a control, the control the command names.
    bool FindTarget(qnoutlook::ScriptOn on, qnoutlook::ScriptCall& call) const;
    // The commands, run once their words fit and what they act on is found.
    bool ExpectDialog(const qnoutlook::ScriptCall& call);
    bool ExpectMessage(const qnoutlook::ScriptCall& call);
    bool AnswerMessage(const qnoutlook::ScriptCall& call);
    bool AnswerFile(const qnoutlook::ScriptCall& call);
    bool Screenshot(const qnoutlook::ScriptCall& call);
    bool Quit(const qnoutlook::ScriptCall& call);
    bool Type(const qnoutlook::ScriptCall& call);
    bool SetText(const qnoutlook::ScriptCall& call);
    bool Choose(const qnoutlook::ScriptCall& call);
    bool Check(const qnoutlook::ScriptCall& call);
    bool Click(const qnoutlook::ScriptCall& call);
    bool Key(const qnoutlook::ScriptCall& call);
    bool SelectRows(const qnoutlook::ScriptCall& call);
    bool ClickCell(const qnoutlook::ScriptCall& call);
    bool Print(const qnoutlook::ScriptCall& call);
    bool AnswerFileDialog(HWND dialog);
    bool IsDialog(HWND window, UINT templateId);
    void Fail(const qnoutlook::ScriptCommand& c, const std::string& error);
    void End(int status);

    std::string fileName_;
    std::vector<qnoutlook::ScriptCommand> commands_;
    ScriptHost& host_;
    size_t next_ = 0;
    UINT_PTR timer_ = 0;
    bool ended_ = false;
    ULONGLONG waitStarted_ = 0;
    bool waiting_ = false;
    // The window in front when each running command started: a command that opened a modal loop
    // lets the next one run inside it.
    std::vector<HWND> running_;
    HWND lastDialog_ = nullptr;
    std::deque<int> answers_;
    std::deque<std::string> files_; // empty: cancel
};

} // namespace qnwin
