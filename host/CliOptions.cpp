#include "host/CliOptions.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "catalogue/FolderKind.h"
#include "host/CliText.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h"
#include "ui/ResourceLanguage.h"

namespace cli {

char OneCharacter(const std::string& option, const std::string& value) {
    if (value == "tab") return '\t';
    std::string ansi = FromTerminal(value);
    if (ansi.size() != 1)
        throw UsageError{TermText(IDS_CLI_ONE_CHARACTER, {option, std::to_string(GetACP()), value})};
    // A line break would end the line in the middle of a record.
    if (ansi[0] == '\r' || ansi[0] == '\n') throw UsageError{TermText(IDS_CLI_NO_LINE_BREAK, {option})};
    return ansi[0];
}

namespace {

std::vector<int> Positions(const std::string& text) {
    std::vector<int> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        long n = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end || n < 1 || n > 0x7FFFFFFF)
            throw UsageError{TermText(IDS_CLI_SELECTED_POSITIONS, {part})};
        if (std::find(out.begin(), out.end(), n) != out.end())
            throw UsageError{TermText(IDS_CLI_SELECTED_TWICE, {part})};
        out.push_back(static_cast<int>(n));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The kinds of folder by the names --kind takes (any letter case); "stickynotes" is how --list
// writes the last one.
ULONG KindFromName(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::pair<const char*, FolderKind> kinds[] = {{"mail", FolderKind::Mail},
                                                        {"tasks", FolderKind::Tasks},
                                                        {"journal", FolderKind::Journal},
                                                        {"contacts", FolderKind::Contacts},
                                                        {"calendar", FolderKind::Calendar},
                                                        {"notes", FolderKind::StickyNotes},
                                                        {"stickynotes", FolderKind::StickyNotes}};
    for (const auto& [text, kind] : kinds)
        if (lower == text) return static_cast<ULONG>(kind);
    throw UsageError{TermText(IDS_CLI_KIND_NAMES, {name})};
}

} // namespace

Options Parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> definitions;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "--option=value" is "--option value".
        std::optional<std::string> attached;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            attached = arg.substr(eq + 1);
            arg.erase(eq);
        }
        bool taken = false;
        auto value = [&]() -> std::string {
            taken = true;
            if (attached) return *attached;
            if (i + 1 >= argc) throw UsageError{TermText(IDS_CLI_NEEDS_VALUE, {arg})};
            return argv[++i];
        };
        if (arg == "--store")
            o.store = value();
        else if (arg == "--list")
            o.list = true;
        else if (arg == "--fields")
            o.fields = true;
        else if (arg == "--folder")
            o.folder = value();
        else if (arg == "--out")
            o.out = value();
        else if (arg == "--columns")
            o.columns = value();
        else if (arg == "--definition")
            definitions.push_back(value());
        else if (arg == "--save-definition")
            o.saveDefinition = value();
        else if (arg == "--separator")
            o.separatorText = value();
        else if (arg == "--qualifier")
            o.qualifierText = value();
        else if (arg == "--keep-line-breaks")
            o.keepLineBreaks = true;
        else if (arg == "--line-break-replacement")
            o.lineBreakReplacement = value();
        else if (arg == "--selected")
            o.selected = Positions(value());
        else if (arg == "--remember")
            o.remember = true;
        else if (arg == "--overwrite")
            o.overwrite = true;
        else if (arg == "--bom")
            o.bom = true;
        else if (arg == "--language") {
            o.language = value();
            if (*o.language != "pl" && *o.language != "en")
                throw UsageError{TermText(IDS_CLI_LANGUAGE_VALUES)};
        } else if (arg == "--encoding")
            o.encoding = value();
        else if (arg == "--all")
            o.all = value();
        else if (arg == "--kind")
            o.kind = KindFromName(value());
        else if (arg == "--password-file")
            o.passwordFile = value();
        else if (arg == "--password")
            throw UsageError{TermText(IDS_CLI_PASSWORD_ON_LINE)};
        else
            throw UsageError{TermText(IDS_CLI_UNKNOWN_OPTION, {arg})};
        if (attached && !taken) throw UsageError{TermText(IDS_CLI_TAKES_NO_VALUE, {arg})};
    }
    if (o.all) {
        // One definition file per kind: "--definition calendar=kalendarz.dat".
        for (const std::string& d : definitions) {
            const size_t eq = d.find('=');
            if (eq == std::string::npos || eq + 1 == d.size())
                throw UsageError{TermText(IDS_CLI_ALL_DEFINITION_FORM, {d})};
            const ULONG kind = KindFromName(d.substr(0, eq));
            for (const auto& [given, file] : o.kindDefinitions)
                if (given == kind)
                    throw UsageError{TermText(IDS_CLI_DEFINITION_KIND_TWICE, {d.substr(0, eq)})};
            o.kindDefinitions.emplace_back(kind, d.substr(eq + 1));
        }
    } else if (definitions.size() > 1) {
        throw UsageError{TermText(IDS_CLI_DEFINITION_TWICE)};
    } else if (!definitions.empty()) {
        o.definition = definitions.front();
    }
    if (o.store.empty()) throw UsageError{TermText(IDS_CLI_STORE_REQUIRED)};
    if (o.list && (o.fields || o.folder || o.all)) throw UsageError{TermText(IDS_CLI_LIST_ALONE)};
    if (o.all) {
        // Each folder takes the columns of its own kind; one file, one selection or one column
        // list cannot serve them all.
        const std::pair<bool, const char*> alone[] = {{o.folder.has_value(), "--folder"},
                                                      {o.fields, "--fields"},
                                                      {o.out.has_value(), "--out"},
                                                      {o.columns.has_value(), "--columns"},
                                                      {o.saveDefinition.has_value(), "--save-definition"},
                                                      {o.selected.has_value(), "--selected"},
                                                      {o.remember, "--remember"},
                                                      {o.overwrite, "--overwrite"},
                                                      {o.kind.has_value(), "--kind"}};
        for (const auto& [given, name] : alone)
            if (given) throw UsageError{TermText(IDS_CLI_ALL_NOT_WITH, {name})};
        if (o.all->empty()) throw UsageError{TermText(IDS_CLI_ALL_NEEDS_FOLDER)};
    }
    if (o.kind && !o.folder) throw UsageError{TermText(IDS_CLI_KIND_NEEDS_FOLDER)};
    if (!o.list && !o.folder && !o.all) throw UsageError{TermText(IDS_CLI_NOTHING_TO_DO)};
    if (o.columns && o.definition) throw UsageError{TermText(IDS_CLI_COLUMNS_AND_DEFINITION)};
    if (o.out && *o.out == "-" && o.remember) throw UsageError{TermText(IDS_CLI_REMEMBER_STDOUT)};
    if (o.keepLineBreaks && o.lineBreakReplacement) throw UsageError{TermText(IDS_CLI_KEEP_AND_REPLACE)};
    return o;
}

std::optional<std::string> LanguageAsked(int argc, char** argv) {
    std::optional<std::string> asked;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--language" && i + 1 < argc)
            asked = argv[++i];
        else if (arg.rfind("--language=", 0) == 0)
            asked = arg.substr(11);
    }
    if (asked && *asked != "pl" && *asked != "en") asked.reset();
    return asked;
}

void UseLanguage(const std::optional<std::string>& asked) {
    bool polish = false;
    if (asked) {
        polish = *asked == "pl";
    } else {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* v = std::getenv(name); v && *v) {
                polish = std::strncmp(v, "pl", 2) == 0;
                break;
            }
    }
    ResourceLanguage& language = ResourceLanguage::Instance();
    std::string installed;
    if (!polish) {
        // Beside the program (a build tree, a copy), else where the installation puts it:
        // <prefix>/share/qnfernwick/english/ for <prefix>/bin/fernwick-export.
        language.Install();
        const std::string program = ResourceLanguage::CodeFilePath();
        const size_t slash = program.find_last_of('/');
        if (slash != std::string::npos)
            installed =
                program.substr(0, slash) + "/../share/qnfernwick/english/" + program.substr(slash + 1);
        if (language.IsPolish() && !installed.empty()) language.Install(installed);
    }
    SetThreadUILanguage(language.IsPolish() ? MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT)
                                            : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    // The C library's texts (a folder that cannot be made) in the run's language too: a Polish
    // run under another locale takes Polish messages where the system has them.
    if (!language.IsPolish()) {
        std::setlocale(LC_MESSAGES, "C");
    } else if (const char* now = std::setlocale(LC_MESSAGES, nullptr);
               !now || std::strncmp(now, "pl", 2) != 0) {
        for (const char* name : {"pl_PL.UTF-8", "pl_PL.utf8", "pl_PL"})
            if (std::setlocale(LC_MESSAGES, name)) break;
    }
    // Told once the language is set, so that the refusal is in the language of the run.
    if (!polish && asked && language.IsPolish()) {
        std::string looked = ResourceLanguage::EnglishModulePath();
        if (!installed.empty())
            looked = Text(IDS_CLI_AND, {looked, ResourceLanguage::EnglishModulePath(installed)});
        throw UsageError{TermText(IDS_CLI_NO_ENGLISH, {ForTerminal(looked)})};
    }
}

void UseEncoding(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    UINT codePage = 0;
    if (lower == "utf-8" || lower == "utf8") {
        codePage = CP_UTF8;
    } else {
        std::string digits = lower;
        for (const char* prefix : {"windows-", "cp"})
            if (digits.rfind(prefix, 0) == 0) digits.erase(0, std::strlen(prefix));
        if (!digits.empty() && digits.size() <= 5 &&
            digits.find_first_not_of("0123456789") == std::string::npos)
            codePage = static_cast<UINT>(std::stoul(digits));
    }
    if (!codePage || !QnSetAnsiCodePage(codePage)) throw UsageError{TermText(IDS_CLI_BAD_ENCODING, {name})};
}

// The separator and the qualifier in force, given or remembered, must differ: a separator that
// is the qualifier would make every field unreadable.
void CheckCsvOptions(const Options& o, const CSettings& settings) {
    const char separator = o.separator.value_or(settings.separator);
    const char qualifier = o.qualifier.value_or(settings.qualifier);
    if (separator == '\r' || separator == '\n' || qualifier == '\r' || qualifier == '\n')
        throw UsageError{TermText(IDS_CLI_REMEMBERED_LINE_BREAK)};
    if (separator != qualifier) return;
    std::string shown = separator == '\t' ? "tab" : ForTerminal(std::string(1, separator));
    if (o.separator) throw UsageError{TermText(IDS_CLI_SEPARATOR_IS_QUALIFIER, {shown})};
    if (o.qualifier) throw UsageError{TermText(IDS_CLI_QUALIFIER_IS_SEPARATOR, {shown})};
    throw UsageError{TermText(IDS_CLI_REMEMBERED_SAME, {shown})};
}

void CheckNotAFolder(const std::string& option, const std::string& native) {
    struct stat st {};
    if (!native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw UsageError{TermText(IDS_CLI_IS_A_FOLDER, {option, native})};
}

void ApplyCsvOptions(const Options& o, CSettings& settings) {
    if (o.separator) settings.separator = *o.separator;
    if (o.qualifier) settings.qualifier = *o.qualifier;
    if (o.keepLineBreaks) settings.replaceLineBreaks = 0;
    if (o.lineBreakReplacement) {
        settings.replaceLineBreaks = 1;
        settings.lineBreakReplacement = ArgToAnsi("--line-break-replacement", *o.lineBreakReplacement);
    }
}

} // namespace cli
