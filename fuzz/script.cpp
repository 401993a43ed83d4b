// The reader of qnoutlook's scripts (ParseScript) on any text. A text it refuses is refused with
// "line N: ..." for a line N of the text; a text it reads gives commands that each have words,
// on lines that grow and exist in the text. Written back with every word quoted (Quoted, with the
// reader's own escapes), one command a line, the commands read again as the same words.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ScriptText.h"

namespace {

using qnfuzz::Printable;
using qnoutlook::ScriptCommand;

int LineCount(const std::string& text) {
    int lines = 1;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptCommand> commands;
    std::string error;
    if (!qnoutlook::ParseScript(text, commands, error)) {
        int line = 0;
        QNFUZZ_CHECK(std::sscanf(error.c_str(), "line %d: ", &line) == 1 && line >= 1 &&
                         line <= LineCount(text),
                     "a refusal that names no line of the text: " + Printable(error));
        return 0;
    }
    int previous = 0;
    std::string again;
    for (const ScriptCommand& c : commands) {
        QNFUZZ_CHECK(!c.words.empty(), "a command without words in " + Printable(text));
        QNFUZZ_CHECK(c.line > previous && c.line <= LineCount(text),
                     "command line " + std::to_string(c.line) + " after " + std::to_string(previous));
        previous = c.line;
        for (size_t i = 0; i < c.words.size(); ++i)
            again += (i ? " " : "") + qnoutlook::Quoted(c.words[i]);
        again += "\n";
    }
    std::vector<ScriptCommand> reread;
    QNFUZZ_CHECK(qnoutlook::ParseScript(again, reread, error),
                 "the quoted words do not read again: " + Printable(error) + " in " + Printable(again));
    QNFUZZ_CHECK(reread.size() == commands.size(), "the quoted words read as another number of commands");
    for (size_t k = 0; k < commands.size(); ++k)
        QNFUZZ_CHECK(reread[k].words == commands[k].words,
                     "command " + std::to_string(k + 1) + " reads back otherwise: " + Printable(again));
    return 0;
}
