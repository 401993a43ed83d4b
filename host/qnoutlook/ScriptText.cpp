#include "ScriptText.h"

#include "platform/win/WinNls.h"

namespace qnoutlook {

int DefaultAnswer(UINT style) {
    static const std::vector<int> buttons[] = {
        {IDOK},        {IDOK, IDCANCEL},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO}, {IDRETRY, IDCANCEL},
    };
    const UINT type = style & 0xF;
    const std::vector<int>& list = type < 6 ? buttons[type] : buttons[0];
    const size_t which = (style & 0xF00) >> 8;
    return which < list.size() ? list[which] : list[0];
}

std::string Ansi(const std::string& utf8) {
    return QnUtf8ToAnsi(utf8);
}

std::string Utf8(const std::string& ansi) {
    std::string text = QnAnsiToUtf8(ansi);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

int VirtualKey(const std::string& name) {
    if (name == "F2") return VK_F2;
    if (name == "Delete") return VK_DELETE;
    if (name == "Escape") return VK_ESCAPE;
    if (name == "Enter") return VK_RETURN;
    if (name == "Tab") return VK_TAB;
    return 0;
}

std::string ClassOf(HWND control) {
    char name[64] = {};
    GetClassNameA(control, name, sizeof name);
    return name;
}

namespace {

bool Folder(ScriptExplorer& explorer, const ScriptCall& call) {
    return explorer.SelectFolder(call.Word(1), call.error);
}

bool Select(ScriptExplorer& explorer, const ScriptCall& call) {
    std::vector<int> rows = call.NumbersFrom(1);
    for (int& row : rows)
        --row;
    return explorer.SelectItems(rows, call.error);
}

bool Press(ScriptExplorer& explorer, const ScriptCall& call) {
    return explorer.PressButton(call.Word(1), call.error);
}

bool Absent(ScriptExplorer& explorer, const ScriptCall& call) {
    return !explorer.HasButton(call.Word(1)) ||
           call.Fail("expected no Export button on the " + call.Word(1) + ", found one");
}

} // namespace

bool RunExplorerCommand(const ScriptCommand& c, ScriptExplorer& explorer, bool& done, std::string& error) {
    static const struct {
        const ScriptForm& form;
        bool (*run)(ScriptExplorer&, const ScriptCall&);
    } commands[] = {{kFolder, Folder}, {kSelect, Select}, {kPress, Press}, {kAbsent, Absent}};
    for (const auto& command : commands) {
        if (command.form.Name() != c.words[0]) continue;
        bool wait = false;
        const ScriptCall call{c, error, wait};
        done = CheckScriptWords(command.form, c, error) && command.run(explorer, call);
        return true;
    }
    return false;
}

bool MessageAnswerOf(const std::string& word, int& answer) {
    static const std::pair<const char*, int> results[] = {
        {"OK", IDOK}, {"CANCEL", IDCANCEL}, {"YES", IDYES}, {"NO", IDNO}};
    for (const auto& [name, value] : results)
        if (word == name) {
            answer = value;
            return true;
        }
    return false;
}

std::string ScriptFailure(const std::string& fileName, const ScriptCommand& c, const std::string& error) {
    std::string command;
    for (const std::string& w : c.words)
        command += (command.empty() ? "" : " ") + w;
    return fileName + ":" + std::to_string(c.line) + ": " + command + ": " + error;
}

} // namespace qnoutlook
