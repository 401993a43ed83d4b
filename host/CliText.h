// Text at the terminal for fernwick-export: its own texts from the string tables in the run's
// language, the system's ANSI texts in the terminal's encoding, usage errors, and the exit
// statuses.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/win/WinTypes.h"

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;         // an error of the run, or items that could not be read
constexpr int kExitUsage = 2;         // a usage error
constexpr int kExitInterrupted = 130; // 128 + SIGINT, as a shell reports a program ended by Ctrl-C

bool TerminalIsUtf8();
// The system's texts are ANSI; the terminal gets them in its own encoding, and gives its own.
std::string ForTerminal(const std::string& ansi);
std::string FromTerminal(const std::string& text);

// String `id` of the resources in use (the run's language), with "%1" ... "%9" replaced by the
// arguments and "%%" by "%". Text gives it in the ANSI code page, the arguments being ANSI too;
// TermText in the terminal's encoding, the arguments as typed or shown.
std::string Text(UINT id, std::initializer_list<std::string> args = {});
std::string TermText(UINT id, std::initializer_list<std::string> args = {});
// Of a text with a form for a count of one at `id`, of two to four (Polish "elementy") at id + 1
// and of any other count at id + 2, the id for `n`.
UINT CountId(UINT id, long long n);

// "fernwick-export: TEXT" on standard error; `ansi` in the ANSI code page.
void PrintError(const std::string& ansi);
// The same with the text in the terminal's encoding.
void PrintTermError(const std::string& text);
// "fernwick-export: warning: TEXT" (in the run's language); ANSI, or in the terminal's encoding.
void PrintWarning(const std::string& ansi);
void PrintTermWarning(const std::string& text);

struct UsageError {
    std::string what; // in the terminal's encoding, as typed
};
// A usage error is one line that names the option, and the way to the help text; returns the
// exit status.
int ReportUsageError(const UsageError& e);
// The help text of --help, in the run's language and the terminal's encoding.
std::string HelpText();

// A text given on the command line, in the ANSI code page; one that the code page cannot hold
// (a path above all: it would name another file) is refused with a UsageError.
std::string ArgToAnsi(const std::string& option, const std::string& value);
// The warning for characters that the code page in force could not hold (none for 0).
void WarnUnmapped(unsigned long long count);

} // namespace cli
