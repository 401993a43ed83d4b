// The command line of fernwick-export: its options, their checks, and what they set for the run
// (code page, language, CSV options).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "persist/Settings.h"

namespace cli {

struct Options {
    std::string store;
    bool list = false;
    bool fields = false;
    std::optional<std::string> folder, out, columns, definition, saveDefinition, lineBreakReplacement;
    std::optional<std::string> passwordFile;
    std::optional<std::string> all; // the folder that receives one CSV file per folder
    std::optional<std::string> encoding;
    std::optional<std::string> language;                     // "pl" or "en"
    std::optional<std::string> separatorText, qualifierText; // as typed; made bytes once the code page is set
    std::optional<char> separator, qualifier;
    bool keepLineBreaks = false;
    std::optional<std::vector<int>> selected;
    bool remember = false;
    bool overwrite = false;    // the remembered path may be replaced without --out naming it
    bool bom = false;          // a UTF-8 file starts with the byte-order mark
    std::optional<ULONG> kind; // --kind: the folder's items are of this kind, whatever its class says
    // With --all: "--definition KIND=FILE", the columns of the folders of each kind named.
    std::vector<std::pair<ULONG, std::string>> kindDefinitions;
};

// Reads the command line ("--option value" and "--option=value"); raises UsageError.
Options Parse(int argc, char** argv);
// One character of the ANSI code page in force (or "tab"), never a line break; raises UsageError.
char OneCharacter(const std::string& option, const std::string& value);
// --encoding: "utf-8", "cp1250", "windows-1250" or a bare number; the run's ANSI code page.
void UseEncoding(const std::string& name);
// The language that --language asks for ("pl" or "en", the last one given), read before the
// command line is, so that everything the run says is in its language.
std::optional<std::string> LanguageAsked(int argc, char** argv);
// The language of the run: `asked`, else the first of LC_ALL, LC_MESSAGES and LANG that is set;
// Polish for "pl...", English otherwise. English needs the English resource module beside the
// program or where the installation puts it (../share/qnfernwick/english/ from the program's
// folder); without it the texts stay Polish, unless English was asked for by --language
// (a UsageError, in Polish). System texts follow the language in force.
void UseLanguage(const std::optional<std::string>& asked);
// The separator and the qualifier in force, given or remembered, must differ and be no line
// breaks.
void CheckCsvOptions(const Options& o, const CSettings& settings);
// A folder given where a file is expected is told as such, not as whatever opening it gives.
void CheckNotAFolder(const std::string& option, const std::string& native);
// The CSV options given, over those of `settings`.
void ApplyCsvOptions(const Options& o, CSettings& settings);

} // namespace cli
