#include "host/CliText.h"

#include <cstdio>
#include <cstring>
#include <langinfo.h>

#include "platform/win/WinNls.h"

namespace cli {

bool TerminalIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return !codeset || std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0 ||
           std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

std::string ForTerminal(const std::string& ansi) {
    return TerminalIsUtf8() ? QnAnsiToUtf8(ansi) : ansi;
}
std::string FromTerminal(const std::string& text) {
    return TerminalIsUtf8() ? QnUtf8ToAnsi(text) : text;
}

void PrintError(const std::string& ansi) {
    std::fprintf(stderr, "fernwick-export: %s\n", ForTerminal(ansi).c_str());
}

int ReportUsageError(const UsageError& e) {
    std::fprintf(stderr, "fernwick-export: %s\nTry 'fernwick-export --help' for more information.\n",
                 e.what.c_str());
    return kExitUsage;
}

std::string ArgToAnsi(const std::string& option, const std::string& value) {
    std::string ansi = FromTerminal(value);
    if (TerminalIsUtf8() && QnAnsiToUtf8(ansi) != value)
        throw UsageError{option + " \"" + value + "\" cannot be written in code page " +
                         std::to_string(GetACP()) + "; use --encoding utf-8"};
    return ansi;
}

void WarnUnmapped(unsigned long long count) {
    if (count == 0) return;
    std::fprintf(
        stderr,
        "fernwick-export: warning: %llu %s could not be written in code page %u; use --encoding utf-8\n",
        count, count == 1 ? "character" : "characters", GetACP());
}

} // namespace cli
