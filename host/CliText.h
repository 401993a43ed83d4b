// Text at the terminal for fernwick-export: the system's ANSI texts in the terminal's encoding,
// usage errors, and the exit statuses.
#pragma once

#include <string>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;         // an error of the run, or items that could not be read
constexpr int kExitUsage = 2;         // a usage error
constexpr int kExitInterrupted = 130; // 128 + SIGINT, as a shell reports a program ended by Ctrl-C

bool TerminalIsUtf8();
// The system's texts are ANSI; the terminal gets them in its own encoding, and gives its own.
std::string ForTerminal(const std::string& ansi);
std::string FromTerminal(const std::string& text);
// "fernwick-export: TEXT" on standard error; `ansi` in the ANSI code page.
void PrintError(const std::string& ansi);

struct UsageError {
    std::string what; // UTF-8, as typed
};
// A usage error is one line that names the option, and the way to the help text; returns the
// exit status.
int ReportUsageError(const UsageError& e);

// A text given on the command line, in the ANSI code page; one that the code page cannot hold
// (a path above all: it would name another file) is refused with a UsageError.
std::string ArgToAnsi(const std::string& option, const std::string& value);
// The warning for characters that the code page in force could not hold (none for 0).
void WarnUnmapped(unsigned long long count);

} // namespace cli
