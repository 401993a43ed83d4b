// The reading of qnoutlook's scripts, the checking of their commands' words and the quoting of
// their words: no platform, no display (the fuzz target of the script reader links this file
// alone).
#include <algorithm>
#include <cstdlib>

#include "ScriptText.h"

namespace qnoutlook {

bool Number(const std::string& word, int& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (*end) return false;
    value = static_cast<int>(v);
    return true;
}

namespace {

// The i-th word of a usage text, the name being the 0th.
std::string_view UsageWord(std::string_view usage, size_t i) {
    size_t from = 0;
    for (; i > 0 && from != std::string_view::npos; --i) {
        from = usage.find(' ', from);
        if (from != std::string_view::npos) ++from;
    }
    if (from == std::string_view::npos) return {};
    return usage.substr(from, usage.find(' ', from) - from);
}

bool IsChoice(std::string_view choices, std::string_view word) {
    for (size_t from = 0;;) {
        const size_t bar = choices.find('|', from);
        if (choices.substr(from, bar - from) == word) return true;
        if (bar == std::string_view::npos) return false;
        from = bar + 1;
    }
}

// Whether `word`, the i-th after the name, is of the kind `kind`.
bool Fits(char kind, const ScriptForm& form, size_t i, const std::string& word) {
    int value = 0;
    switch (kind) {
    case 'n': return Number(word, value);
    case 'p': return Number(word, value) && value >= 1;
    case 'c': return IsChoice(UsageWord(form.usage, i), word);
    default: return true;
    }
}

} // namespace

bool CheckScriptWords(const ScriptForm& form, const ScriptCommand& c, std::string& error) {
    const bool repeats = !form.words.empty() && form.words.back() == '*';
    const std::string_view kinds = repeats ? form.words.substr(0, form.words.size() - 1) : form.words;
    const size_t n = c.words.size() - 1;
    // A repeated last word may also be missing.
    bool fits = repeats ? n + 1 >= kinds.size() : n == kinds.size();
    for (size_t i = 0; fits && i < n; ++i)
        fits = Fits(kinds[std::min(i, kinds.size() - 1)], form, i + 1, c.words[i + 1]);
    if (!fits) error = "expected \"" + std::string(form.usage) + "\"";
    return fits;
}

int ScriptCall::NumberAt(size_t i) const {
    int value = 0;
    Number(command.words[i], value);
    return value;
}

std::vector<int> ScriptCall::NumbersFrom(size_t i) const {
    std::vector<int> numbers;
    for (; i < command.words.size(); ++i)
        numbers.push_back(NumberAt(i));
    return numbers;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

bool ParseScript(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error) {
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ScriptCommand c;
        c.line = lineNo;
        size_t i = 0;
        while (i < line.size()) {
            if (line[i] == ' ' || line[i] == '\t') {
                ++i;
                continue;
            }
            if (line[i] == '#') break;
            std::string word;
            if (line[i] == '"') {
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    const char ch = line[i++];
                    if (ch == '"') {
                        closed = true;
                        break;
                    }
                    if (ch == '\\') {
                        if (i >= line.size()) break;
                        const char e = line[i++];
                        if (e == 'n')
                            word += '\n';
                        else if (e == '"' || e == '\\')
                            word += e;
                        else {
                            error =
                                "line " + std::to_string(lineNo) + ": unknown escape \\" + std::string(1, e);
                            return false;
                        }
                    } else {
                        word += ch;
                    }
                }
                if (!closed) {
                    error = "line " + std::to_string(lineNo) + ": a quoted word is not closed";
                    return false;
                }
                if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                    error = "line " + std::to_string(lineNo) + ": a blank must follow a quoted word";
                    return false;
                }
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                    word += line[i++];
            }
            c.words.push_back(word);
        }
        if (!c.words.empty()) commands.push_back(std::move(c));
        if (end == text.size()) break;
    }
    return true;
}

} // namespace qnoutlook
