// The text of qnoutlook's scripts, shared by the hosts that run them (qnoutlook on Linux, the
// Windows test host): the script split into commands, and the words its commands take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gui/WinUser.h"

namespace qnoutlook {

struct ScriptCommand {
    int line = 0;
    std::vector<std::string> words; // the command and its arguments, UTF-8
};

// ---- the commands -----------------------------------------------------------------------------
// What a command acts on: the host (its Explorer, its message boxes, the run itself), the dialog
// in front, or a control of that dialog named by the command's first word (0: the control with
// the keyboard focus).
enum ScriptOn : unsigned char { kOnHost, kOnDialog, kOnControl };

// A command's form: what it acts on, the kinds of its words and how it is written (the name
// first). `words` holds a letter for each word after the name: 'w' any word, 'n' a decimal
// number, 'p' a position (a number from 1), 'c' one of the choices that `usage` shows in that
// word's place (separated by '|'); a '*' after the last letter lets that word come any number of
// times, or not at all. A command whose words do not fit is refused with `expected "USAGE"`.
struct ScriptForm {
    ScriptOn on;
    std::string_view words;
    std::string_view usage;

    constexpr std::string_view Name() const { return usage.substr(0, usage.find(' ')); }
};

// The commands of the scripts, for every host that runs them (a host may leave some out).
// clang-format off
inline constexpr ScriptForm kFolder        {kOnHost,    "w",   "folder PATH"};
inline constexpr ScriptForm kSelect        {kOnHost,    "p*",  "select N... (positions from 1)"};
inline constexpr ScriptForm kPress         {kOnHost,    "c",   "press ribbon|toolbar|menu"};
inline constexpr ScriptForm kAbsent        {kOnHost,    "c",   "absent ribbon|toolbar|menu"};
inline constexpr ScriptForm kExpectDialog  {kOnHost,    "n",   "expect-dialog ID"};
inline constexpr ScriptForm kExpectMessage {kOnHost,    "w",   "expect-message TEXT"};
inline constexpr ScriptForm kAnswerMessage {kOnHost,    "c",   "answer-message OK|CANCEL|YES|NO"};
inline constexpr ScriptForm kAnswerFile    {kOnHost,    "w",   "answer-file PATH|cancel"};
inline constexpr ScriptForm kScreenshot    {kOnHost,    "w",   "screenshot FILE.png"};
inline constexpr ScriptForm kPrintBars     {kOnHost,    "",    "print-bars"};
inline constexpr ScriptForm kPrintFolders  {kOnHost,    "",    "print-folders"};
inline constexpr ScriptForm kCloseExplorer {kOnHost,    "",    "close-explorer"};
inline constexpr ScriptForm kNewExplorer   {kOnHost,    "",    "new-explorer"};
inline constexpr ScriptForm kSignal        {kOnHost,    "c",   "signal TERM|INT"};
inline constexpr ScriptForm kQuit          {kOnHost,    "",    "quit"};
inline constexpr ScriptForm kType          {kOnDialog,  "w",   "type TEXT"};
inline constexpr ScriptForm kSyscommand    {kOnDialog,  "n",   "syscommand N"};
inline constexpr ScriptForm kText          {kOnControl, "nw",  "text ID TEXT"};
inline constexpr ScriptForm kChoose        {kOnControl, "nn",  "choose ID INDEX"};
inline constexpr ScriptForm kCheck         {kOnControl, "nn",  "check ID 0|1"};
inline constexpr ScriptForm kClick         {kOnControl, "n",   "click ID"};
inline constexpr ScriptForm kKey           {kOnControl, "nw",  "key ID KEY"};
inline constexpr ScriptForm kSelectRows    {kOnControl, "nn*", "select-rows ID N..."};
inline constexpr ScriptForm kClickCell     {kOnControl, "nnn", "click-cell ID ROW COLUMN"};
inline constexpr ScriptForm kPrint         {kOnControl, "n",   "print ID"};
// clang-format on

// Whether the words of `c` after its name fit `form`; else false with `error`.
bool CheckScriptWords(const ScriptForm& form, const ScriptCommand& c, std::string& error);

// One command being run: its words, checked against its form, and what it acts on, found.
struct ScriptCall {
    const ScriptCommand& command;
    std::string& error;
    // Set by a check that has not yet seen what it expects: the host tries it again for a while.
    bool& wait;
    HWND dialog = nullptr;  // kOnDialog and kOnControl
    HWND control = nullptr; // kOnControl
    int id = 0;             // kOnControl: the control's id, as the command gave it

    const std::string& Word(size_t i) const { return command.words[i]; }
    // The i-th word, one the form has checked to be a number.
    int NumberAt(size_t i) const;
    // The numbers from the i-th word on.
    std::vector<int> NumbersFrom(size_t i) const;
    bool Fail(std::string text) const {
        error = std::move(text);
        return false;
    }
};

// A row of a host's table of commands: the command's form and the host's handler, which runs it
// once its words fit and what it acts on is found; no handler for a command the host refuses.
template <class Host> struct ScriptVerb {
    const ScriptForm& form;
    bool (Host::*run)(const ScriptCall& call);
};

// The row of `verbs` for the command named `name`; nullptr when there is none.
template <class Host, size_t N>
const ScriptVerb<Host>* FindScriptVerb(const ScriptVerb<Host> (&verbs)[N], std::string_view name) {
    for (const ScriptVerb<Host>& verb : verbs)
        if (verb.form.Name() == name) return &verb;
    return nullptr;
}

// Splits a script into commands: blanks separate words, `#` starts a comment, a word in double
// quotes may hold blanks and the escapes \", \\ and \n. False with `error` ("line N: ...").
bool ParseScript(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error);

// What a script asks of a host's Explorer.
class ScriptExplorer {
public:
    virtual bool SelectFolder(const std::string& path, std::string& error) = 0;
    // Rows of the folder's list, from 0.
    virtual bool SelectItems(const std::vector<int>& rows, std::string& error) = 0;
    // `place`: "ribbon", "toolbar" or "menu".
    virtual bool HasButton(const std::string& place) = 0;
    virtual bool PressButton(const std::string& place, std::string& error) = 0;

protected:
    ~ScriptExplorer() = default;
};

// Runs the commands that act on the Explorer (folder, select, press, absent), the same on every
// host: false when `c` is none of them; else `done` tells whether it succeeded, with `error` when
// not.
bool RunExplorerCommand(const ScriptCommand& c, ScriptExplorer& explorer, bool& done, std::string& error);
// The answer an "answer-message" word names (OK, CANCEL, YES, NO); false for another word.
bool MessageAnswerOf(const std::string& word, int& answer);
// How a failed command is told on standard error: "FILE:LINE: COMMAND: ERROR".
std::string ScriptFailure(const std::string& fileName, const ScriptCommand& c, const std::string& error);

// The button a message box gives when nobody answers it: the one its style makes the default.
int DefaultAnswer(UINT style);
// A script's UTF-8 in the ANSI code page, and a control's ANSI text as UTF-8 (CR LF as LF).
std::string Ansi(const std::string& utf8);
std::string Utf8(const std::string& ansi);
// A decimal number, the whole word.
bool Number(const std::string& word, int& value);
// The virtual key of a key's name (F2, Delete, Escape, Enter, Tab); 0 for another.
int VirtualKey(const std::string& name);
// The window class of a control.
std::string ClassOf(HWND control);
// The text in double quotes, with the script's escapes.
std::string Quoted(const std::string& text);

} // namespace qnoutlook
