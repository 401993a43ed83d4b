// fernwick-export: the command-line front end of the export run. It opens a message store the
// way the host does (a provider behind a MAPI session), opens the folder through the session
// from its store and entry identifiers as the export command does, and runs the same export as
// the export dialog, with the settings file and definition files of the add-in.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <langinfo.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "catalogue/AvailPropertiesContainer.h"
#include "catalogue/ExportedPropsMappings.h"
#include "catalogue/FolderKind.h"
#include "catalogue/PropTagsContainer.h"
#include "catalogue/PropTagsNames.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "engine/QnFolderMessages.h"
#include "engine/QnSBinary.h"
#include "mapi/QnException.h"
#include "mapi/QnMAPIWrappers.h"
#include "persist/Settings.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/outlook/Outlook.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h"
#include "ui/IQnProgress.h"
#include "ui/ResourceLanguage.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130; // 128 + SIGINT, as a shell reports a program ended by Ctrl-C

const char* const kUsage =
    "usage:\n"
    "  fernwick-export --store FILE --list\n"
    "  fernwick-export --store FILE --all DIR [CSV OPTIONS]\n"
    "  fernwick-export --store FILE --folder PATH --fields [--remember]\n"
    "  fernwick-export --store FILE --folder PATH [--out CSV]\n"
    "                  [--columns LIST | --definition DEF.dat] [CSV OPTIONS] [--selected N,...]\n"
    "                  [--save-definition DEF.dat] [--remember]\n"
    "  fernwick-export --help | --version\n"
    "\n"
    "  --store FILE        the message store: a JSON mailbox, or an Outlook data file (.pst, .ost),\n"
    "                      told apart by their content\n"
    "  --list              every folder: path, container class, folder kind, item count\n"
    "  --folder PATH       the folder to work on, its names joined by \"/\"\n"
    "  --all DIR           export every folder that holds items into DIR, one CSV file per\n"
    "                      folder named after its path, with the columns of its kind\n"
    "  --fields            scan the folder for user-defined fields and print every available\n"
    "                      field: its id, a tab, its display name (user-defined fields: id 0)\n"
    "  --out CSV           the CSV file (default: the path of the last export); never the store\n"
    "  --columns LIST      the columns, comma-separated: a number is a standard field id, anything\n"
    "                      else a user-defined field name, each optionally followed by =COLUMN NAME\n"
    "  --definition F      take the columns from a definition file\n"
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
    "  --language L        pl or en: the language of texts and field names (default: Polish when\n"
    "                      LC_ALL, LC_MESSAGES or LANG names pl..., else English when ResEN.dll\n"
    "                      lies beside the program)\n"
    "  --password-file F   the password of a protected Outlook data file, on the file's first line\n"
    "                      (or in the environment variable FERNWICK_PST_PASSWORD; asked for on a\n"
    "                      terminal; never taken on the command line)\n"
    "\n"
    "Every option takes its value as \"--option VALUE\" or \"--option=VALUE\". Without --columns or\n"
    "--definition the remembered columns of the folder kind are used, or the default ones. Options\n"
    "not given come from the settings file, which is written only with --remember.\n"
    "Exit status: 0 when everything asked was written; 1 after an error, or when items could not\n"
    "be read; 2 for a usage error; 130 when Ctrl-C stopped the run after the current item.\n";

// ---- text at the terminal ---------------------------------------------------------------------

bool TerminalIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return !codeset || std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0 ||
           std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

// The system's texts are ANSI; the terminal gets them in its own encoding, and gives its own.
std::string ForTerminal(const std::string& ansi) {
    return TerminalIsUtf8() ? QnAnsiToUtf8(ansi) : ansi;
}
std::string FromTerminal(const std::string& text) {
    return TerminalIsUtf8() ? QnUtf8ToAnsi(text) : text;
}

void PrintError(const std::string& ansi) {
    std::fprintf(stderr, "fernwick-export: %s\n", ForTerminal(ansi).c_str());
}

struct UsageError {
    std::string what; // UTF-8, as typed
};

// A usage error is one line that names the option, and the way to the help text.
int ReportUsageError(const UsageError& e) {
    std::fprintf(stderr, "fernwick-export: %s\nTry 'fernwick-export --help' for more information.\n",
                 e.what.c_str());
    return kExitUsage;
}

// A text given on the command line, in the ANSI code page; one that the code page cannot hold
// (a path above all: it would name another file) is refused.
std::string ArgToAnsi(const std::string& option, const std::string& value) {
    std::string ansi = FromTerminal(value);
    if (TerminalIsUtf8() && QnAnsiToUtf8(ansi) != value)
        throw UsageError{option + " \"" + value + "\" cannot be written in code page " +
                         std::to_string(GetACP()) + "; use --encoding utf-8"};
    return ansi;
}

// The warning for characters that the code page in force could not hold.
void WarnUnmapped(unsigned long long count) {
    if (count == 0) return;
    std::fprintf(
        stderr,
        "fernwick-export: warning: %llu %s could not be written in code page %u; use --encoding utf-8\n",
        count, count == 1 ? "character" : "characters", GetACP());
}

// ---- progress -----------------------------------------------------------------------------------

std::atomic<bool> g_cancelRequested{false};

extern "C" void OnInterrupt(int) {
    g_cancelRequested = true;
    std::signal(SIGINT, SIG_DFL); // a second Ctrl-C ends the program
}

// Progress on standard error: a bar with the "%d/%d" text on a terminal, nothing elsewhere.
class ConsoleProgress : public IQnProgress {
public:
    ConsoleProgress() : tty_(isatty(STDERR_FILENO) == 1) {}
    ~ConsoleProgress() { Finish(); }

    void SetRange(int lower, int upper) override {
        lower_ = lower;
        upper_ = upper;
    }
    void SetPos(int position) override { position_ = position; }
    void SetTitle(std::string title) override {
        title_ = ForTerminal(title);
        Draw(true);
    }
    void SetText(std::string text) override {
        text_ = ForTerminal(text);
        Draw(false);
    }
    bool IsCancelled() override { return g_cancelRequested.load(); }

    // Shows the last state and ends the line.
    void Finish() {
        if (!drawn_) return;
        Draw(true);
        std::fputc('\n', stderr);
        drawn_ = false;
    }

private:
    void Draw(bool force) {
        if (!tty_) return;
        auto now = std::chrono::steady_clock::now();
        if (!force && drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const int width = 30;
        double share = upper_ > lower_ ? double(position_ - lower_) / (upper_ - lower_) : 0.0;
        int filled = static_cast<int>(std::clamp(share, 0.0, 1.0) * width);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\r%s [%s] %s\033[K", title_.c_str(), bar.c_str(), text_.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    bool tty_;
    bool drawn_ = false;
    int lower_ = 0, upper_ = 0, position_ = 0;
    std::string title_, text_;
    std::chrono::steady_clock::time_point last_{};
};

// ---- options ----------------------------------------------------------------------------------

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
};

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

Options Parse(int argc, char** argv) {
    Options o;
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
            o.definition = value();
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
        else if (arg == "--language") {
            o.language = value();
            if (*o.language != "pl" && *o.language != "en") throw UsageError{"--language takes pl or en"};
        } else if (arg == "--encoding")
            o.encoding = value();
        else if (arg == "--all")
            o.all = value();
        else if (arg == "--password-file")
            o.passwordFile = value();
        else if (arg == "--password")
            throw UsageError{"a password is never taken on the command line, where every user of the machine "
                             "can read it; give --password-file FILE or FERNWICK_PST_PASSWORD"};
        else
            throw UsageError{"unknown option " + arg};
        if (attached && !taken) throw UsageError{arg + " takes no value"};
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
                                                      {o.definition.has_value(), "--definition"},
                                                      {o.saveDefinition.has_value(), "--save-definition"},
                                                      {o.selected.has_value(), "--selected"},
                                                      {o.remember, "--remember"}};
        for (const auto& [given, name] : alone)
            if (given) throw UsageError{std::string("--all cannot be used with ") + name};
        if (o.all->empty()) throw UsageError{"--all needs a folder"};
    }
    if (!o.list && !o.folder && !o.all)
        throw UsageError{"give --list, --all DIR, or --folder with --fields or an export"};
    if (o.columns && o.definition) throw UsageError{"--columns and --definition cannot be used together"};
    if (o.keepLineBreaks && o.lineBreakReplacement)
        throw UsageError{"--keep-line-breaks and --line-break-replacement cannot be used together"};
    return o;
}

// The language of the run: --language, else the first of LC_ALL, LC_MESSAGES and LANG that is
// set; Polish for "pl...", English otherwise. English needs the English resource module beside
// the program; without it the texts stay Polish, unless English was asked for by --language.
// System texts follow the language in force.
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
        language.Install();
        if (language.IsPolish() && o.language)
            throw UsageError{"--language en: the English resource module " +
                             ResourceLanguage::EnglishModulePath() + " is not installed"};
    }
    SetThreadUILanguage(language.IsPolish() ? MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT)
                                            : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
}

// --encoding: "utf-8", "cp1250", "windows-1250" or a bare number; the run's ANSI code page.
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

// A folder given where a file is expected is told as such, not as whatever opening it gives.
void CheckNotAFolder(const std::string& option, const std::string& native) {
    struct stat st {};
    if (!native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw UsageError{option + " " + native + " is a folder; give a file"};
}

// ---- files written ----------------------------------------------------------------------------

// Whether `path` (ANSI, as the run writes it) names the store's file: the same device and inode,
// so a symbolic or hard link to it counts too.
bool IsStoreFile(const std::string& store, const std::string& path) {
    struct stat a {
    }, b{};
    return ::stat(store.c_str(), &a) == 0 && ::stat(QnNativePath(path.c_str()).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Refuses, before anything is opened for writing, a file of the run that would overwrite the
// message store being read.
bool RefuseStoreAsOutput(const std::string& store, const std::string& option, const std::string& path) {
    if (path.empty() || !IsStoreFile(store, path)) return false;
    PrintError(option + " " + path +
               " is the message store being read; the export would destroy it. "
               "Choose another file.");
    return true;
}

// ---- the store ----------------------------------------------------------------------------------

enum class StoreKind { Unreadable, Json, OutlookDataFile, Other };

// What the file holds, told by its first bytes whatever its name: an Outlook data file starts
// with "!BDN", a JSON mailbox with "{" (after a byte-order mark and white space).
StoreKind KindOfStoreFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return StoreKind::Unreadable;
    char head[512] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n >= 4 && std::memcmp(head, "!BDN", 4) == 0) return StoreKind::OutlookDataFile;
    size_t k = n >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (k < n && std::strchr(" \t\r\n", head[k]))
        ++k;
    return k < n && head[k] == '{' ? StoreKind::Json : StoreKind::Other;
}

struct Mailbox {
    QnIMAPISession session;
    QnIMsgStore store; // as the session opened it
};

// Forgets a password: the bytes are overwritten before the memory goes back.
void Forget(std::string& secret) {
    volatile char* p = secret.data();
    for (size_t k = 0; k < secret.size(); ++k)
        p[k] = 0;
    secret.clear();
}

// The password of a protected data file: the first line of --password-file, else the
// environment's FERNWICK_PST_PASSWORD; UTF-8 as typed. Empty when neither gives one.
std::string PasswordGiven(const Options& o) {
    std::string password;
    if (o.passwordFile) {
        CheckNotAFolder("--password-file", *o.passwordFile);
        FILE* f = std::fopen(o.passwordFile->c_str(), "rb");
        if (!f) throw UsageError{"--password-file " + *o.passwordFile + ": " + std::strerror(errno)};
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            password += static_cast<char>(c);
        std::fclose(f);
        if (!password.empty() && password.back() == '\r') password.pop_back();
        if (password.empty()) throw UsageError{"--password-file " + *o.passwordFile + " holds no password"};
    } else if (const char* env = std::getenv("FERNWICK_PST_PASSWORD")) {
        password = env;
    }
    return password;
}

// Asks for the password on the terminal, without echo; empty when there is no terminal.
std::string AskPassword(const std::string& path) {
    if (!isatty(STDIN_FILENO)) return {};
    std::fprintf(stderr, "Password for %s: ", path.c_str());
    std::fflush(stderr);
    termios before{};
    bool quiet = tcgetattr(STDIN_FILENO, &before) == 0;
    if (quiet) {
        termios silent = before;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string password;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        password += static_cast<char>(c);
    if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    std::fputc('\n', stderr);
    return password;
}

int OpenMailbox(const std::string& path, Mailbox& box, const Options& o) {
    IMsgStore* raw = nullptr;
    std::string error;
    const StoreKind kind = KindOfStoreFile(path);
    if (kind == StoreKind::Other) {
        std::fprintf(stderr,
                     "fernwick-export: %s is neither a JSON mailbox nor an Outlook data file (.pst, .ost)\n",
                     path.c_str());
        return kExitError;
    }
    HRESULT hr = S_OK;
    if (kind == StoreKind::OutlookDataFile) {
        std::string password = PasswordGiven(o);
        hr = QnOpenPstFile(path, password, &raw, &error);
        if (hr == MAPI_E_LOGON_FAILED && password.empty()) {
            password = AskPassword(path);
            if (!password.empty()) hr = QnOpenPstFile(path, password, &raw, &error);
        }
        Forget(password);
        if (hr == MAPI_E_LOGON_FAILED)
            error += " (give it with --password-file FILE or FERNWICK_PST_PASSWORD)";
    } else {
        hr = QnOpenMailboxFile(path, &raw, &error);
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "fernwick-export: %s\n", error.c_str());
        return kExitError;
    }
    IMAPISession* session = nullptr;
    hr = QnCreateSession(&session);
    if (SUCCEEDED(hr)) hr = QnSessionAddStore(session, raw);
    raw->Release();
    if (FAILED(hr)) {
        if (session) session->Release();
        PrintError(
            Error::QnExceptionMAPI(hr, "Failed to obtain MAPI session.", nullptr, nullptr, 0).GetMessage());
        return kExitError;
    }
    box.session.Attach(session);

    LPMAPITABLE stores = nullptr;
    QnSRowSet rows;
    hr = session->GetMsgStoresTable(0, &stores);
    if (SUCCEEDED(hr)) {
        hr = HrQueryAllRows(stores, nullptr, nullptr, nullptr, 0, rows.Receive());
        stores->Release();
    }
    if (FAILED(hr) || !rows.Get() || rows->cRows == 0 ||
        PROP_TYPE(rows->aRow[0].lpProps[0].ulPropTag) != PT_BINARY) {
        PrintError(Error::QnExceptionMAPI(FAILED(hr) ? hr : MAPI_E_NOT_FOUND, "Failed to open message store.",
                                          nullptr, nullptr, 0)
                       .GetMessage());
        return kExitError;
    }
    hr = box.session.OpenMsgStore(QnSBinary(rows->aRow[0].lpProps[0].Value.bin), box.store, MAPI_BEST_ACCESS);
    if (FAILED(hr) || box.store.IsEmpty()) {
        PrintError(Error::QnExceptionMAPI(FAILED(hr) ? hr : E_FAIL, "Failed to open message store.", nullptr,
                                          nullptr, 0)
                       .GetMessage());
        return kExitError;
    }
    return kExitOk;
}

std::string TextValue(const SPropValue& v) {
    return PROP_TYPE(v.ulPropTag) == PT_STRING8 && v.Value.lpszA ? std::string(v.Value.lpszA) : std::string();
}

struct FolderEntry {
    std::string path; // ANSI
    std::string entryId;
    ULONG count;
    std::string pathUtf8; // every character of the names, whatever the code page
};

// Every folder below the top of the store, depth first in table order. With `damaged`, a folder
// whose subfolders cannot be listed is noted there (with the store's account of it) and the walk
// goes on; without it, the first failure ends the walk.
HRESULT ListFolders(const QnIMsgStore& store, std::vector<FolderEntry>& out,
                    std::vector<std::string>* damaged = nullptr) {
    QnSPropValue top;
    HRESULT hr = store.GetOneProp(PR_IPM_SUBTREE_ENTRYID, top);
    if (FAILED(hr)) return hr;
    if (!top.Get() || PROP_TYPE(top->ulPropTag) != PT_BINARY) return MAPI_E_NOT_FOUND;
    std::function<HRESULT(const QnSBinary&, const std::string&, const std::string&, int)> walk =
        [&](const QnSBinary& id, const std::string& path, const std::string& pathUtf8, int depth) {
            QnIMAPIFolder folder;
            HRESULT hr = store.OpenFolder(id, folder, MAPI_BEST_ACCESS);
            if (FAILED(hr)) return hr;
            if (folder.IsEmpty()) return E_FAIL;
            LPMAPITABLE table = nullptr;
            if (FAILED(hr = folder->GetHierarchyTable(0, &table))) return hr;
            std::vector<BYTE> storage(CbNewSPropTagArray(4));
            auto* cols = reinterpret_cast<LPSPropTagArray>(storage.data());
            cols->cValues = 4;
            cols->aulPropTag[0] = PR_ENTRYID;
            cols->aulPropTag[1] = PR_DISPLAY_NAME;
            cols->aulPropTag[2] = PR_CONTENT_COUNT;
            cols->aulPropTag[3] = PROP_TAG(PT_UNICODE, PROP_ID(PR_DISPLAY_NAME));
            QnSRowSet rows;
            hr = HrQueryAllRows(table, cols, nullptr, nullptr, 0, rows.Receive());
            table->Release();
            if (FAILED(hr)) return hr;
            for (ULONG r = 0; r < rows->cRows; ++r) {
                const SPropValue* p = rows->aRow[r].lpProps;
                if (PROP_TYPE(p[0].ulPropTag) != PT_BINARY) continue;
                std::string name = TextValue(p[1]);
                std::string childPath = path.empty() ? name : path + "/" + name;
                std::string nameUtf8 = PROP_TYPE(p[3].ulPropTag) == PT_UNICODE && p[3].Value.lpszW
                                           ? QnWideToUtf8(std::u16string_view(p[3].Value.lpszW))
                                           : QnAnsiToUtf8(name);
                std::string childUtf8 = pathUtf8.empty() ? nameUtf8 : pathUtf8 + "/" + nameUtf8;
                ULONG count = PROP_TYPE(p[2].ulPropTag) == PT_LONG ? p[2].Value.ul : 0;
                out.push_back({childPath,
                               std::string(reinterpret_cast<char*>(p[0].Value.bin.lpb), p[0].Value.bin.cb),
                               count, childUtf8});
                if (depth < 64 &&
                    FAILED(hr = walk(QnSBinary(p[0].Value.bin), childPath, childUtf8, depth + 1))) {
                    if (!damaged) return hr;
                    damaged->push_back("the folders below \"" + childPath + "\" could not be read: " +
                                       Error::QnExceptionMAPI(hr, "", nullptr, nullptr, 0).GetMessage());
                }
            }
            return S_OK;
        };
    return walk(QnSBinary(top->Value.bin), "", "", 0);
}

// A folder's path for the terminal, with every character its names hold.
std::string Shown(const FolderEntry& f) {
    return TerminalIsUtf8() ? f.pathUtf8 : f.path;
}

const char* KindName(ULONG kind) {
    switch (kind) {
    case 1:
        return "Mail";
    case 2:
        return "Tasks";
    case 4:
        return "Journal";
    case 8:
        return "Contacts";
    case 16:
        return "Calendar";
    case 32:
        return "StickyNotes";
    }
    return "?";
}

int CommandList(const Mailbox& box) {
    std::vector<FolderEntry> folders;
    if (HRESULT hr = ListFolders(box.store, folders); FAILED(hr)) {
        PrintError(Error::QnExceptionMAPI(hr, "Failed to read the folders of the message store.", nullptr,
                                          nullptr, 0)
                       .GetMessage());
        return kExitError;
    }
    for (const auto& f : folders) {
        QnIMAPIFolder folder;
        std::string cls;
        ULONG kind = static_cast<ULONG>(FolderKind::Mail);
        if (SUCCEEDED(
                box.store.OpenFolder(QnSBinary(SBinary{ULONG(f.entryId.size()), (LPBYTE)f.entryId.data()}),
                                     folder, MAPI_BEST_ACCESS)) &&
            !folder.IsEmpty()) {
            QnSPropValue v;
            if (SUCCEEDED(folder.GetOneProp(PR_CONTAINER_CLASS, v)) && v.Get()) cls = TextValue(*v.Get());
            kind = static_cast<ULONG>(FolderKindOfFolder(folder.Get()));
        }
        std::printf("%s\t%s\t%s\t%u\n", Shown(f).c_str(), ForTerminal(cls).c_str(), KindName(kind),
                    static_cast<unsigned>(f.count));
    }
    return kExitOk;
}

// Opens the folder at `path` as the export command does: through the session, from the store's
// and the folder's entry identifiers as hexadecimal text.
// `path` is as typed (in the terminal's encoding), so that a folder whose name the ANSI code page
// cannot hold can still be named.
int OpenFolderByPath(const Mailbox& box, const std::string& path, QnIMAPIFolder& folder) {
    std::vector<FolderEntry> folders;
    if (HRESULT hr = ListFolders(box.store, folders); FAILED(hr)) {
        PrintError(Error::QnExceptionMAPI(hr, "Failed to open folder.", nullptr, nullptr, 0).GetMessage());
        return kExitError;
    }
    const FolderEntry* found = nullptr;
    for (const auto& f : folders)
        if (Shown(f) == path) found = &f;
    if (!found) {
        std::fprintf(stderr, "fernwick-export: no folder \"%s\" in the store (--list shows the folders)\n",
                     path.c_str());
        return kExitError;
    }
    QnSPropValue storeId;
    HRESULT hr = box.store.GetOneProp(PR_ENTRYID, storeId);
    if (FAILED(hr) || !storeId.Get() || PROP_TYPE(storeId->ulPropTag) != PT_BINARY) {
        PrintError("Failed to get message store entry ID.");
        return kExitError;
    }
    QnSBinary storeHex;
    storeHex.FromHex(QnSBinary(storeId->Value.bin).ToHex());
    QnSBinary folderHex;
    folderHex.FromHex(
        QnSBinary(SBinary{ULONG(found->entryId.size()), (LPBYTE)found->entryId.data()}).ToHex());
    QnIMsgStore store;
    hr = box.session.OpenMsgStore(storeHex, store, MAPI_BEST_ACCESS);
    if (FAILED(hr) || store.IsEmpty()) {
        PrintError(
            Error::QnExceptionMAPI(hr, "Failed to open message store.", nullptr, nullptr, 0).GetMessage());
        return kExitError;
    }
    hr = store.OpenFolder(folderHex, folder, MAPI_BEST_ACCESS);
    if (FAILED(hr) || folder.IsEmpty()) {
        PrintError(Error::QnExceptionMAPI(hr, "Failed to open folder.", nullptr, nullptr, 0).GetMessage());
        return kExitError;
    }
    return kExitOk;
}

// ---- columns --------------------------------------------------------------------------------------

CExportedPropsMappings ColumnsFromList(const std::string& list, ULONG kind,
                                       const Props::CPropTagsNames& names) {
    CExportedPropsMappings mappings;
    CRefCountPtr<Props::CPropTagsContainer> catalogue = Props::CreateTagsContainer(kind);
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = ArgToAnsi(
            "--columns", list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        std::string field = item, column;
        bool named = false;
        if (size_t eq = item.find('='); eq != std::string::npos) {
            field = item.substr(0, eq);
            column = item.substr(eq + 1);
            named = true;
        }
        if (field.empty()) throw UsageError{"--columns has an empty field"};
        if (field.find_first_of("\r\n") != std::string::npos ||
            column.find_first_of("\r\n") != std::string::npos)
            throw UsageError{"--columns: a field or column name cannot hold a line break"};
        CPropertyDesc desc;
        char* end = nullptr;
        errno = 0;
        long long id = std::strtoll(field.c_str(), &end, 10);
        if (!*end) {
            // Checked before it is narrowed: 4294967345 is no field, not field 49.
            if (errno == ERANGE || id < 1 || id > 0x7FFFFFFF || !catalogue->Lookup(static_cast<LONG>(id)))
                throw UsageError{"--columns: " + field + " is not a standard field of " + KindName(kind) +
                                 " folders (--fields lists them)"};
            desc = CPropertyDesc(static_cast<Props::_PropTagsTag>(id));
        } else {
            desc = CPropertyDesc(Props::UserDefined, field);
        }
        if (!named) column = Props::DisplayNameOf(desc, names);
        if (column.empty())
            throw UsageError{"--columns: the column for \"" + ForTerminal(field) + "\" has no name"};
        if (CExportedPropsMappings::ColumnNameExists(mappings, column))
            throw UsageError{"--columns: the column name \"" + ForTerminal(column) + "\" is used twice"};
        mappings.emplace_back(desc, column);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return mappings;
}

std::string ResultText(int n, const std::string& path) {
    UINT id = 6043; // "%d elementy wyeksportowano do pliku:    \n%s"
    int last = n % 10;
    if (n == 1)
        id = 6042;
    else if ((last != 2 && last != 3 && last != 4) || n / 10 == 1)
        id = 6010;
    std::string pattern = LoadStringText(id);
    std::vector<char> text(pattern.size() + path.size() + 32);
    std::snprintf(text.data(), text.size(), pattern.c_str(), n, path.c_str());
    return text.data();
}

// The Explorer's selection over the items at these 1-based positions of the folder.
int SelectItems(const QnIMAPIFolder& folder, const std::vector<int>& positions,
                QnComPtr<Outlook::Selection>& out, ULONG& skipped) {
    LPMAPITABLE table = nullptr;
    HRESULT hr = folder->GetContentsTable(0, &table);
    if (FAILED(hr)) {
        PrintError(
            Error::QnExceptionMAPI(hr, "Failed to obtain contents table from folder.", nullptr, nullptr, 0)
                .GetMessage());
        return kExitError;
    }
    std::vector<BYTE> storage(CbNewSPropTagArray(1));
    auto* cols = reinterpret_cast<LPSPropTagArray>(storage.data());
    cols->cValues = 1;
    cols->aulPropTag[0] = PR_ENTRYID;
    QnSRowSet rows;
    hr = HrQueryAllRows(table, cols, nullptr, nullptr, 0, rows.Receive());
    table->Release();
    if (FAILED(hr)) {
        PrintError(Error::QnExceptionMAPI(hr, "Failed to read the items of the folder.", nullptr, nullptr, 0)
                       .GetMessage());
        return kExitError;
    }
    std::vector<IMessage*> messages;
    auto release = [&] {
        for (IMessage* m : messages)
            m->Release();
    };
    for (int n : positions) {
        if (static_cast<ULONG>(n) > rows->cRows) {
            release();
            throw UsageError{"--selected " + std::to_string(n) + ": the folder holds " +
                             std::to_string(rows->cRows) + " items"};
        }
        const SPropValue& id = rows->aRow[n - 1].lpProps[0];
        IUnknown* object = nullptr;
        ULONG type = 0;
        // An item that cannot be opened stays out of the selection, as Outlook would not show it.
        if (PROP_TYPE(id.ulPropTag) == PT_BINARY &&
            SUCCEEDED(folder->OpenEntry(id.Value.bin.cb, reinterpret_cast<LPENTRYID>(id.Value.bin.lpb),
                                        &IID_IMessage, MAPI_BEST_ACCESS, &type, &object)))
            messages.push_back(static_cast<IMessage*>(object));
        else
            ++skipped;
    }
    hr = QnCreateSelectionOfMessages(messages, out.Receive());
    release();
    if (FAILED(hr)) {
        PrintError("Failed to build the selection.");
        return kExitError;
    }
    return kExitOk;
}

// ---- one export run ------------------------------------------------------------------------------

// What a run wrote, and what it left out.
struct RunReport {
    std::string error; // ANSI; the run ended with this error
    bool interrupted = false;
    LONG written = 0, total = 0, empty = 0;
    ULONG unreadable = 0;
    std::vector<std::string> reasons; // ANSI, the first few
    std::string walkError;            // ANSI; the item list ended early
    std::vector<std::string> fieldsWithoutValues;
    unsigned long long unmapped = 0; // characters the code page could not hold
};

// Runs the export of `settings` (path, options, the mappings of `kind`) over `messages`. `walk`
// is the folder walk behind `messages`, when there is one, which tells the items it passed over.
RunReport RunExport(IMessagesEnum& messages, QnFolderMessages* walk, const CSettings& settings, ULONG kind) {
    RunReport report;
    const unsigned long long unmappedBefore = QnUnmappedCharacterCount();
    ConsoleProgress progress;
    CExporter exporter(&messages, settings, &progress, kind);
    try {
        exporter.Proceed();
    } catch (const Error::QnException& e) {
        report.error = e.GetMessage();
    }
    progress.Finish();
    report.interrupted = report.error.empty() && g_cancelRequested.load();
    report.unmapped = QnUnmappedCharacterCount() - unmappedBefore;
    report.written = exporter.GetExportedCount();
    report.total = messages.GetCount();
    report.empty = exporter.GetEmptyCount();
    if (walk) {
        report.unreadable = walk->GetPassedOverCount();
        report.reasons = walk->GetPassedOverReasons();
        report.walkError = walk->GetWalkErrorText();
    }
    const CExportedPropsMappings mappings = settings.GetKindMappings(kind);
    const std::vector<LONG>& counts = exporter.GetColumnValueCounts();
    if (report.error.empty() && !report.interrupted && report.written + report.empty > 0) {
        size_t k = 0;
        for (auto it = mappings.begin(); it != mappings.end() && k < counts.size(); ++it, ++k)
            if (counts[k] == 0 && !it->first.name.empty())
                report.fieldsWithoutValues.push_back(it->first.name);
    }
    return report;
}

// Warnings of a run on standard error, `where` naming the folder when there are several; true
// when items could not be read, so that the file lacks some of what was asked.
bool PrintWarnings(const RunReport& r, const std::string& where) {
    const std::string prefix = "warning: " + where;
    if (r.unreadable) {
        PrintError(prefix + std::to_string(r.unreadable) + (r.unreadable == 1 ? " item" : " items") +
                   " could not be read and are not in the file:");
        for (const std::string& reason : r.reasons)
            std::fprintf(stderr, "  %s\n", ForTerminal(reason).c_str());
        if (r.reasons.size() < r.unreadable) std::fprintf(stderr, "  ...\n");
    }
    if (!r.walkError.empty())
        PrintError(prefix + "the list of items could not be read to its end: " + r.walkError);
    if (r.empty)
        PrintError(prefix + std::to_string(r.empty) + (r.empty == 1 ? " item was" : " items were") +
                   " left out because all their columns were empty");
    for (const std::string& name : r.fieldsWithoutValues)
        PrintError(prefix + "no item has the user-defined field \"" + name + "\"; its column is empty");
    return r.unreadable || !r.walkError.empty();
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

// ---- commands -------------------------------------------------------------------------------------

int CommandFields(const QnIMAPIFolder& folder, ULONG kind, const Options& o, CSettings& settings) {
    CAvailPropertiesContainer fields = settings.GetKindFields(kind);
    const unsigned long long unmappedBefore = QnUnmappedCharacterCount();
    ConsoleProgress progress;
    fields.ReloadFromMAPI(folder, &progress);
    progress.Finish();
    std::unique_ptr<Props::CPropTagsNames> names(Props::CreateNamesTable());
    for (const CPropertyDesc& f : fields)
        std::printf("%d\t%s\n", static_cast<int>(f.id), ForTerminal(Props::DisplayNameOf(f, *names)).c_str());
    WarnUnmapped(QnUnmappedCharacterCount() - unmappedBefore);
    if (o.remember) {
        settings.SetKindFields(kind, fields);
        settings.Save();
    }
    return kExitOk;
}

int CommandExport(Mailbox& box, const QnIMAPIFolder& folder, ULONG kind, const Options& o,
                  CSettings& settings) {
    std::unique_ptr<Props::CPropTagsNames> names(Props::CreateNamesTable());
    CExportedPropsMappings mappings;
    if (o.columns) {
        mappings = ColumnsFromList(*o.columns, kind, *names);
    } else if (o.definition) {
        struct stat st {};
        if (::stat(o.definition->c_str(), &st) != 0) {
            std::fprintf(stderr, "fernwick-export: --definition %s: no such file\n", o.definition->c_str());
            return kExitError;
        }
        const std::string definition = ArgToAnsi("--definition", *o.definition);
        const std::string named = "--definition " + definition + ": ";
        switch (CSettings::ReadDefinitionFile(definition, kind, mappings)) {
        case CSettings::DefinitionInvalid:
            PrintError(named + LoadStringText(6036));
            return kExitError;
        case CSettings::DefinitionWrongKind:
            PrintError(named + LoadStringText(6035));
            return kExitError;
        case CSettings::DefinitionLoaded:
            break;
        }
    } else {
        mappings = settings.GetKindMappings(kind);
        if (mappings.empty()) CExportedPropsMappings::AppendDefaultMappings(kind, *names, mappings);
    }
    if (o.out) settings.csvPath = ArgToAnsi("--out", *o.out);
    const std::string saveDefinition =
        o.saveDefinition ? ArgToAnsi("--save-definition", *o.saveDefinition) : "";
    ApplyCsvOptions(o, settings);
    settings.onlySelected = o.selected ? 1 : 0;
    settings.SetKindMappings(kind, mappings);
    CheckNotAFolder("--out", QnNativePath(settings.csvPath.c_str()));
    if (RefuseStoreAsOutput(o.store, "--out", settings.csvPath) ||
        (o.saveDefinition && RefuseStoreAsOutput(o.store, "--save-definition", saveDefinition)) ||
        (o.remember && RefuseStoreAsOutput(o.store, "the settings file", CSettings::SettingsFilePath())))
        return kExitError;

    if (o.saveDefinition && !CSettings::WriteDefinitionFile(saveDefinition, kind, mappings)) {
        PrintError("cannot write the definition file " + saveDefinition);
        return kExitError;
    }
    if (o.remember) settings.Save();

    std::unique_ptr<IMessagesEnum> messages;
    QnComPtr<Outlook::Selection> selection;
    ULONG selectionSkipped = 0;
    if (o.selected) {
        if (int rc = SelectItems(folder, *o.selected, selection, selectionSkipped)) return rc;
        messages = std::make_unique<CMessagesEnumSelected>(selection.Get());
    } else {
        messages = std::make_unique<CMessagesEnumAll>(folder);
    }
    std::signal(SIGINT, OnInterrupt);
    RunReport report = RunExport(*messages, dynamic_cast<QnFolderMessages*>(messages.get()), settings, kind);
    std::signal(SIGINT, SIG_DFL);
    report.unreadable += selectionSkipped;
    if (!report.error.empty()) {
        PrintError(report.error);
        return kExitError;
    }
    if (report.interrupted) {
        PrintError("interrupted: " + std::to_string(report.written) + " of " + std::to_string(report.total) +
                   " items written to " + settings.csvPath + " (whole lines only)");
        return kExitInterrupted;
    }
    std::printf("%s\n", ForTerminal(ResultText(report.written, settings.csvPath)).c_str());
    const bool partial = PrintWarnings(report, "");
    WarnUnmapped(report.unmapped);
    return partial ? kExitError : kExitOk;
}

// A file name for a folder's path: its names joined by "_", characters that file systems refuse
// or that would make another path replaced by "_", at most 120 bytes, never "." or "..".
std::string SafeFileName(const std::string& path) {
    std::string name;
    for (char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        name += (u < 0x20 || std::strchr("/\\:*?\"<>|", c)) ? '_' : c;
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    while (!name.empty() && name.front() == ' ')
        name.erase(0, 1);
    if (name.size() > 120) {
        // Cut at a character's start: a UTF-8 trail byte is 10xxxxxx.
        size_t cut = 120;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    if (name.empty() || name == "." || name == "..") name = "folder";
    return name;
}

// Every folder that holds items into DIR, one CSV file each, with the remembered or the default
// columns of its kind; one line per folder and a total.
int CommandAll(Mailbox& box, const Options& o, CSettings base) {
    const std::string dir = *o.all; // as typed: the file system's own encoding
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        throw UsageError{"--all " + dir + " is not a folder"};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        PrintError("--all " + FromTerminal(dir) + ": the folder cannot be created (" + ec.message() + ")");
        return kExitError;
    }
    std::vector<FolderEntry> folders;
    std::vector<std::string> damaged;
    if (HRESULT hr = ListFolders(box.store, folders, &damaged); FAILED(hr)) {
        PrintError(Error::QnExceptionMAPI(hr, "Failed to read the folders of the message store.", nullptr,
                                          nullptr, 0)
                       .GetMessage());
        return kExitError;
    }
    ApplyCsvOptions(o, base);
    std::unique_ptr<Props::CPropTagsNames> names(Props::CreateNamesTable());
    std::set<std::string> taken; // file names given, compared without case
    int exported = 0, failed = 0;
    LONG items = 0;
    unsigned long long unmapped = 0;
    bool partial = !damaged.empty();
    for (const std::string& d : damaged)
        PrintError("warning: " + d);
    std::signal(SIGINT, OnInterrupt);
    for (const FolderEntry& f : folders) {
        if (f.count == 0) continue;
        QnIMAPIFolder folder;
        HRESULT hr = box.store.OpenFolder(
            QnSBinary(SBinary{ULONG(f.entryId.size()), (LPBYTE)f.entryId.data()}), folder, MAPI_BEST_ACCESS);
        if (FAILED(hr) || folder.IsEmpty()) {
            PrintError(
                "folder \"" + f.path + "\" could not be opened: " +
                Error::QnExceptionMAPI(FAILED(hr) ? hr : E_FAIL, "", nullptr, nullptr, 0).GetMessage());
            ++failed;
            continue;
        }
        const ULONG kind = static_cast<ULONG>(FolderKindOfFolder(folder.Get()));
        CSettings settings = base;
        CExportedPropsMappings mappings = settings.GetKindMappings(kind);
        if (mappings.empty()) CExportedPropsMappings::AppendDefaultMappings(kind, *names, mappings);
        settings.SetKindMappings(kind, mappings);
        settings.onlySelected = 0;
        // A unique name, also where the file system does not tell case apart.
        const std::string stem = SafeFileName(f.pathUtf8);
        std::string file = stem + ".csv";
        auto folded = [](std::string t) {
            for (char& c : t)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        for (int n = 2; taken.count(folded(file)); ++n)
            file = stem + " (" + std::to_string(n) + ").csv";
        taken.insert(folded(file));
        const std::string native = (std::filesystem::path(dir) / file).string();
        settings.csvPath = QnUtf8ToAnsi(native);
        if (QnAnsiToUtf8(settings.csvPath) != native) {
            // Never a name with "?" for what the code page lacks: it could be another folder's.
            std::fprintf(
                stderr,
                "fernwick-export: folder \"%s\": the file name \"%s\" cannot be written in code page %u; "
                "use --encoding utf-8\n",
                f.pathUtf8.c_str(), file.c_str(), GetACP());
            ++failed;
            continue;
        }
        if (RefuseStoreAsOutput(o.store, "--all", settings.csvPath)) return kExitError;

        std::unique_ptr<CMessagesEnumAll> messages;
        RunReport report;
        try {
            messages = std::make_unique<CMessagesEnumAll>(folder);
            report = RunExport(*messages, messages.get(), settings, kind);
        } catch (const Error::QnException& e) {
            report.error = e.GetMessage();
        }
        if (!report.error.empty()) {
            PrintError("folder \"" + f.path + "\": " + report.error);
            ++failed;
            continue;
        }
        std::printf("%s\t%ld of %ld items\t%s\n", Shown(f).c_str(), static_cast<long>(report.written),
                    static_cast<long>(report.total), native.c_str());
        std::fflush(stdout);
        ++exported;
        items += report.written;
        unmapped += report.unmapped;
        if (report.interrupted) {
            std::signal(SIGINT, SIG_DFL);
            PrintError("interrupted: in folder \"" + f.path + "\", " + std::to_string(report.written) +
                       " of " + std::to_string(report.total) + " items written (whole lines only); " +
                       std::to_string(items) + " items in " + std::to_string(exported) + " files in all");
            return kExitInterrupted;
        }
        partial |= PrintWarnings(report, "folder \"" + f.path + "\": ");
    }
    std::signal(SIGINT, SIG_DFL);
    std::printf("%d folders, %ld items written to %s\n", exported, static_cast<long>(items), dir.c_str());
    WarnUnmapped(unmapped);
    if (failed)
        PrintError(std::to_string(failed) + (failed == 1 ? " folder" : " folders") +
                   " could not be exported");
    return failed || partial ? kExitError : kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // A file-size limit makes a write fail (as a full disk does) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("fernwick-export %s\n", QN_VERSION_TEXT);
            return kExitOk;
        }
    }
    Options o;
    try {
        o = Parse(argc, argv);
        if (o.encoding) UseEncoding(*o.encoding);
        if (o.separatorText) o.separator = OneCharacter("--separator", *o.separatorText);
        if (o.qualifierText) o.qualifier = OneCharacter("--qualifier", *o.qualifierText);
        CheckNotAFolder("--store", o.store);
        if (o.definition) CheckNotAFolder("--definition", *o.definition);
        UseLanguage(o);
    } catch (const UsageError& e) {
        return ReportUsageError(e);
    }
    try {
        CSettings settings;
        settings.Load();
        if (!o.list && !o.fields) CheckCsvOptions(o, settings);
        Mailbox box;
        if (int rc = OpenMailbox(o.store, box, o)) return rc;
        if (o.list) return CommandList(box);
        if (o.all) return CommandAll(box, o, settings);
        QnIMAPIFolder folder;
        if (int rc = OpenFolderByPath(box, *o.folder, folder)) return rc;
        ULONG kind = static_cast<ULONG>(FolderKindOfFolder(folder.Get()));
        if (o.fields) return CommandFields(folder, kind, o, settings);
        return CommandExport(box, folder, kind, o, settings);
    } catch (const UsageError& e) {
        return ReportUsageError(e);
    } catch (const Error::QnException& e) {
        PrintError(e.GetMessage());
        return kExitError;
    } catch (const std::exception& e) {
        PrintError(LoadStringText(6011) + " (" + e.what() + ")");
        return kExitError;
    }
}
