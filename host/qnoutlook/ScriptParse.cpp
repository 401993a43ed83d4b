// The reading of qnoutlook's scripts and the quoting of their words: no platform, no display (the
// fuzz target of the script reader links this file alone).
#include "ScriptText.h"

namespace qnoutlook {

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
