#include "ScriptText.h"

#include <cstdlib>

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

bool Number(const std::string& word, int& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (*end) return false;
    value = static_cast<int>(v);
    return true;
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

bool RunExplorerCommand(const ScriptCommand& c, ScriptExplorer& explorer, bool& done, std::string& error) {
    const std::string& op = c.words[0];
    const size_t n = c.words.size() - 1;
    const auto arg = [&](size_t i) -> const std::string& { return c.words[i]; };
    const auto usage = [&](const char* form) {
        error = std::string("expected \"") + form + "\"";
        done = false;
        return true;
    };
    if (op == "folder") {
        if (n != 1) return usage("folder PATH");
        done = explorer.SelectFolder(arg(1), error);
        return true;
    }
    if (op == "select") {
        std::vector<int> rows;
        for (size_t i = 1; i <= n; ++i) {
            int v = 0;
            if (!Number(arg(i), v) || v < 1) return usage("select N... (positions from 1)");
            rows.push_back(v - 1);
        }
        done = explorer.SelectItems(rows, error);
        return true;
    }
    if (op == "press" || op == "absent") {
        if (n != 1 || (arg(1) != "ribbon" && arg(1) != "toolbar" && arg(1) != "menu"))
            return usage("press|absent ribbon|toolbar|menu");
        if (op == "press") {
            done = explorer.PressButton(arg(1), error);
            return true;
        }
        done = !explorer.HasButton(arg(1));
        if (!done) error = "expected no Export button on the " + arg(1) + ", found one";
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

bool IsDialogCommand(const std::string& op) {
    static const char* const known[] = {"text",        "choose",     "check", "click",      "key",
                                        "select-rows", "click-cell", "type",  "syscommand", "print"};
    for (const char* k : known)
        if (op == k) return true;
    return false;
}

std::vector<int> NumbersFrom(const ScriptCommand& c, size_t first) {
    std::vector<int> numbers;
    for (size_t i = first; i < c.words.size(); ++i)
        if (int v = 0; Number(c.words[i], v)) numbers.push_back(v);
    return numbers;
}

std::string ScriptFailure(const std::string& fileName, const ScriptCommand& c, const std::string& error) {
    std::string command;
    for (const std::string& w : c.words)
        command += (command.empty() ? "" : " ") + w;
    return fileName + ":" + std::to_string(c.line) + ": " + command + ": " + error;
}

} // namespace qnoutlook
