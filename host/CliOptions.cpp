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
#include "ui/ResourceLanguage.h"

namespace cli {

extern const char* const kUsage;
const char* const kUsage =
    "usage:\n"
    "  fernwick-export --store FILE --list\n"
    "  fernwick-export --store FILE --all DIR [--definition KIND=DEF.dat ...] [CSV OPTIONS]\n"
    "  fernwick-export --store FILE --folder PATH [--kind KIND] --fields [--remember]\n"
    "  fernwick-export --store FILE --folder PATH [--kind KIND] [--out CSV]\n"
    "                  [--columns LIST | --definition DEF.dat] [CSV OPTIONS] [--selected N,...]\n"
    "                  [--save-definition DEF.dat] [--remember] [--overwrite]\n"
    "  fernwick-export --help | --version\n"
    "\n"
    "  --store FILE        the message store: a JSON mailbox, or an Outlook data file (.pst, .ost),\n"
    "                      told apart by their content\n"
    "  --list              every folder: path, container class, folder kind, item count\n"
    "  --folder PATH       the folder to work on, its names joined by \"/\", as --list shows it;\n"
    "                      letter case counts only where two paths differ in nothing else; of\n"
    "                      two folders of one path, PATH is the first and PATH[2] the second\n"
    "  --kind KIND         the kind of the folder's items, for a folder whose container class\n"
    "                      says otherwise: mail, tasks, journal, contacts, calendar or notes;\n"
    "                      its fields, columns, definition files and remembered settings are\n"
    "                      those of that kind (default: the kind of the folder's class)\n"
    "  --all DIR           export every folder that holds items into DIR, one CSV file per\n"
    "                      folder named after its path, with the columns of its kind\n"
    "  --fields            scan the folder for user-defined fields and print every available\n"
    "                      field: its id, a tab, its display name (user-defined fields: id 0)\n"
    "  --out CSV           the CSV file (default: the path of the last export); never the store,\n"
    "                      the settings file or the definition being read. The file is written\n"
    "                      beside and replaces the earlier one only when the run ends; \"-\" is\n"
    "                      standard output, written as the run goes\n"
    "  --overwrite         replace the file at the remembered path, which without --out is\n"
    "                      refused when it exists\n"
    "  --columns LIST      the columns, comma-separated: a number is a standard field id, anything\n"
    "                      else a user-defined field name, each optionally followed by =COLUMN NAME\n"
    "  --definition F      take the columns from a definition file; with --all, KIND=F (given\n"
    "                      once per kind) takes the columns of that kind's folders from F\n"
    "  --selected N,...    export only the items at these 1-based positions of the folder\n"
    "  --save-definition F save the columns as a definition file\n"
    "  --remember          store the columns, path and options in the settings file\n"
    "CSV options:\n"
    "  --separator C       the field separator: one character, or \"tab\"\n"
    "  --qualifier C       the text qualifier: one character, not the separator\n"
    "  --keep-line-breaks  leave line breaks inside values\n"
    "  --line-break-replacement TEXT   what replaces a line break inside a value\n"
    "Text and access:\n"
    "  --encoding E        the code page of the run: utf-8, cp1250, cpNNNN (default: the ANSI code\n"
    "                      page of the registry, Windows-1250 unless set); with utf-8 every\n"
    "                      character reaches the CSV, the terminal and the file names\n"
    "  --bom               start the CSV with the byte-order mark of UTF-8 (EF BB BF), as\n"
    "                      Excel needs to read a file as UTF-8; only with --encoding utf-8\n"
    "  --language L        pl or en: the language of texts and field names (default: Polish when\n"
    "                      LC_ALL, LC_MESSAGES or LANG names pl..., else English when ResEN.dll\n"
    "                      lies beside the program or in ../share/qnfernwick/english/ from it)\n"
    "  --password-file F   the password of a protected Outlook data file, on the file's first line\n"
    "                      (or in the environment variable FERNWICK_PST_PASSWORD; asked for on a\n"
    "                      terminal; never taken on the command line)\n"
    "\n"
    "Every option takes its value as \"--option VALUE\" or \"--option=VALUE\". Without --columns or\n"
    "--definition the remembered columns of the folder kind are used, or the default ones. Options\n"
    "not given come from the settings file, which is written only with --remember.\n"
    "Exit status: 0 when everything asked was written; 1 after an error, or when items could not\n"
    "be read; 2 for a usage error; 130 when Ctrl-C stopped the run after the current item.\n";

char OneCharacter(const std::string& option, const std::string& value) {
    if (value == "tab") return '\t';
    std::string ansi = FromTerminal(value);
    if (ansi.size() != 1)
        throw UsageError{option + " takes one character that is one byte in code page " +
                         std::to_string(GetACP()) + " (or \"tab\"), not \"" + value + "\""};
    // A line break would end the line in the middle of a record.
    if (ansi[0] == '\r' || ansi[0] == '\n') throw UsageError{option + " cannot be a line break"};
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
            throw UsageError{"--selected takes 1-based item positions separated by commas, not \"" + part +
                             "\""};
        if (std::find(out.begin(), out.end(), n) != out.end())
            throw UsageError{"--selected names position " + part + " twice"};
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
    throw UsageError{"--kind takes mail, tasks, journal, contacts, calendar or notes, not \"" + name + "\""};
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
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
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
            if (*o.language != "pl" && *o.language != "en") throw UsageError{"--language takes pl or en"};
        } else if (arg == "--encoding")
            o.encoding = value();
        else if (arg == "--all")
            o.all = value();
        else if (arg == "--kind")
            o.kind = KindFromName(value());
        else if (arg == "--password-file")
            o.passwordFile = value();
        else if (arg == "--password")
            throw UsageError{"a password is never taken on the command line, where every user of the machine "
                             "can read it; give --password-file FILE or FERNWICK_PST_PASSWORD"};
        else
            throw UsageError{"unknown option " + arg};
        if (attached && !taken) throw UsageError{arg + " takes no value"};
    }
    if (o.all) {
        // One definition file per kind: "--definition calendar=kalendarz.dat".
        for (const std::string& d : definitions) {
            const size_t eq = d.find('=');
            if (eq == std::string::npos || eq + 1 == d.size())
                throw UsageError{"with --all, --definition takes KIND=FILE (calendar=cal.dat), not \"" + d +
                                 "\""};
            const ULONG kind = KindFromName(d.substr(0, eq));
            for (const auto& [given, file] : o.kindDefinitions)
                if (given == kind)
                    throw UsageError{"--definition names a file for " + d.substr(0, eq) + " folders twice"};
            o.kindDefinitions.emplace_back(kind, d.substr(eq + 1));
        }
    } else if (definitions.size() > 1) {
        throw UsageError{"--definition is given twice; only --all takes one per kind"};
    } else if (!definitions.empty()) {
        o.definition = definitions.front();
    }
    if (o.store.empty()) throw UsageError{"--store is required"};
    if (o.list && (o.fields || o.folder || o.all)) throw UsageError{"--list stands alone"};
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
            if (given) throw UsageError{std::string("--all cannot be used with ") + name};
        if (o.all->empty()) throw UsageError{"--all needs a folder"};
    }
    if (o.kind && !o.folder)
        throw UsageError{"--kind names the kind of the folder of --folder; give --folder"};
    if (!o.list && !o.folder && !o.all)
        throw UsageError{"give --list, --all DIR, or --folder with --fields or an export"};
    if (o.columns && o.definition) throw UsageError{"--columns and --definition cannot be used together"};
    if (o.out && *o.out == "-" && o.remember)
        throw UsageError{"--remember keeps a file's path; standard output (--out -) is none"};
    if (o.keepLineBreaks && o.lineBreakReplacement)
        throw UsageError{"--keep-line-breaks and --line-break-replacement cannot be used together"};
    return o;
}

void UseLanguage(const Options& o) {
    bool polish = false;
    if (o.language) {
        polish = *o.language == "pl";
    } else {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* v = std::getenv(name); v && *v) {
                polish = std::strncmp(v, "pl", 2) == 0;
                break;
            }
    }
    ResourceLanguage& language = ResourceLanguage::Instance();
    if (!polish) {
        // Beside the program (a build tree, a copy), else where the installation puts it:
        // <prefix>/share/qnfernwick/english/ for <prefix>/bin/fernwick-export.
        language.Install();
        const std::string program = ResourceLanguage::CodeFilePath();
        const size_t slash = program.find_last_of('/');
        const std::string installed =
            slash == std::string::npos
                ? std::string()
                : program.substr(0, slash) + "/../share/qnfernwick/english/" + program.substr(slash + 1);
        if (language.IsPolish() && !installed.empty()) language.Install(installed);
        if (language.IsPolish() && o.language)
            throw UsageError{"--language en: the English resource module is not installed (looked for " +
                             ResourceLanguage::EnglishModulePath() +
                             (installed.empty() ? std::string()
                                                : " and " + ResourceLanguage::EnglishModulePath(installed)) +
                             ")"};
    }
    SetThreadUILanguage(language.IsPolish() ? MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT)
                                            : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    // The C library's texts (a folder that cannot be made) in the run's language too.
    if (!language.IsPolish()) std::setlocale(LC_MESSAGES, "C");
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
    if (!codePage || !QnSetAnsiCodePage(codePage))
        throw UsageError{"--encoding " + name + " is not a code page known here (utf-8, cp1250, cpNNNN)"};
}

// The separator and the qualifier in force, given or remembered, must differ: a separator that
// is the qualifier would make every field unreadable.
void CheckCsvOptions(const Options& o, const CSettings& settings) {
    const char separator = o.separator.value_or(settings.separator);
    const char qualifier = o.qualifier.value_or(settings.qualifier);
    if (separator == '\r' || separator == '\n' || qualifier == '\r' || qualifier == '\n')
        throw UsageError{
            "the remembered separator or qualifier is a line break; give --separator and --qualifier"};
    if (separator != qualifier) return;
    std::string shown = separator == '\t' ? "tab" : ForTerminal(std::string(1, separator));
    if (o.separator)
        throw UsageError{"--separator \"" + shown +
                         "\" is the qualifier in force; choose another, or give --qualifier"};
    if (o.qualifier)
        throw UsageError{"--qualifier \"" + shown +
                         "\" is the separator in force; choose another, or give --separator"};
    throw UsageError{"the remembered separator and qualifier are both \"" + shown +
                     "\"; give --separator or --qualifier"};
}

void CheckNotAFolder(const std::string& option, const std::string& native) {
    struct stat st {};
    if (!native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw UsageError{option + " " + native + " is a folder; give a file"};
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
