#include "host/CliText.h"

#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <vector>

#include "platform/win/WinNls.h"
#include "resources/resource.h"
#include "ui/ResourceText.h"

namespace cli {

namespace {

std::string Substitute(const std::string& pattern, std::initializer_list<std::string> args) {
    const std::vector<std::string> given(args);
    std::string out;
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '%' && k + 1 < pattern.size()) {
            const char next = pattern[k + 1];
            if (next == '%') {
                out += '%';
                ++k;
                continue;
            }
            if (next >= '1' && next <= '9') {
                const size_t n = static_cast<size_t>(next - '1');
                if (n < given.size()) out += given[n];
                ++k;
                continue;
            }
        }
        out += pattern[k];
    }
    return out;
}

} // namespace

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

std::string Text(UINT id, std::initializer_list<std::string> args) {
    return Substitute(LoadStringText(id), args);
}
std::string TermText(UINT id, std::initializer_list<std::string> args) {
    return Substitute(ForTerminal(LoadStringText(id)), args);
}

UINT CountId(UINT id, long long n) {
    if (n == 1) return id;
    const long long last = n % 10, lastTwo = n % 100;
    return last >= 2 && last <= 4 && !(lastTwo >= 12 && lastTwo <= 14) ? id + 1 : id + 2;
}

void PrintError(const std::string& ansi) {
    PrintTermError(ForTerminal(ansi));
}
void PrintTermError(const std::string& text) {
    std::fprintf(stderr, "fernwick-export: %s\n", text.c_str());
}
void PrintWarning(const std::string& ansi) {
    PrintError(Text(IDS_CLI_WARNING, {ansi}));
}
void PrintTermWarning(const std::string& text) {
    PrintTermError(TermText(IDS_CLI_WARNING, {text}));
}

int ReportUsageError(const UsageError& e) {
    std::fprintf(stderr, "fernwick-export: %s\n%s\n", e.what.c_str(), TermText(IDS_CLI_TRY_HELP).c_str());
    return kExitUsage;
}

std::string HelpText() {
    // The help is kept in parts, one string each, in the order of their ids.
    std::string help, part;
    for (UINT id = IDS_CLI_HELP_FIRST; id <= IDS_CLI_HELP_LAST && TryLoadStringText(id, part); ++id)
        help += part;
    return ForTerminal(help);
}

std::string ArgToAnsi(const std::string& option, const std::string& value) {
    std::string ansi = FromTerminal(value);
    if (TerminalIsUtf8() && QnAnsiToUtf8(ansi) != value)
        throw UsageError{TermText(IDS_CLI_ARG_NOT_IN_CODE_PAGE, {option, value, std::to_string(GetACP())})};
    return ansi;
}

void WarnUnmapped(unsigned long long count) {
    if (count == 0) return;
    PrintWarning(Text(CountId(IDS_CLI_UNMAPPED, static_cast<long long>(count)),
                      {std::to_string(count), std::to_string(GetACP())}));
}

} // namespace cli
