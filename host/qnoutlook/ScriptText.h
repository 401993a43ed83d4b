// The text of qnoutlook's scripts, shared by the hosts that run them (qnoutlook on Linux, the
// Windows test host): the script split into commands, and the words its commands take.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/WinUser.h"

namespace qnoutlook {

struct ScriptCommand {
    int line = 0;
    std::vector<std::string> words; // the command and its arguments, UTF-8
};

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

// Runs the commands that act on the Explorer (folder, select, press, absent): false when `c` is
// none of them; else `done` tells whether it succeeded, with `error` when not.
bool RunExplorerCommand(const ScriptCommand& c, ScriptExplorer& explorer, bool& done, std::string& error);
// The answer an "answer-message" word names (OK, CANCEL, YES, NO); false for another word.
bool MessageAnswerOf(const std::string& word, int& answer);

// Whether `op` is one of the commands that act on the dialog in front (text, choose, check,
// click, key, select-rows, click-cell, type, syscommand, print).
bool IsDialogCommand(const std::string& op);
// The words from the `first`-th argument on that are numbers, in order.
std::vector<int> NumbersFrom(const ScriptCommand& c, size_t first);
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
