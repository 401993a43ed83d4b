// fernwick-export: the command-line front end of the export run. It opens a message store the
// way the host does (a provider behind a MAPI session), opens the folder through the session
// from its store and entry identifiers as the export command does, and runs the same export as
// the export dialog, with the settings file and definition files of the add-in.
#include <algorithm>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "catalogue/AvailPropertiesContainer.h"
#include "catalogue/ExportedPropsMappings.h"
#include "catalogue/FolderKind.h"
#include "catalogue/PropTagsContainer.h"
#include "catalogue/PropTagsNames.h"
#include "engine/MessagesEnum.h"
#include "engine/QnSBinary.h"
#include "host/CliOptions.h"
#include "host/CliRun.h"
#include "host/CliStore.h"
#include "host/CliText.h"
#include "mapi/QnException.h"
#include "mapi/QnMAPIWrappers.h"
#include "persist/Settings.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/outlook/Outlook.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinReg.h"
#include "platform/win/WinTimeZone.h"
#include "platform/win/WinNls.h"
#include "resources/resource.h"
#include "ui/CountWords.h"
#include "ui/ResourceText.h"

using namespace cli;
namespace fs = std::filesystem;

namespace {

int CommandList(const Mailbox& box) {
    std::vector<FolderEntry> folders;
    std::vector<std::string> damaged;
    if (HRESULT hr = ListFolders(box.store, folders, &damaged); FAILED(hr)) {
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
        // A fifth column, only for a folder of which the store could not read everything.
        std::printf("%s\t%s\t%s\t%u%s%s\n", ListedPath(f).c_str(), ForTerminal(cls).c_str(), KindName(kind),
                    static_cast<unsigned>(f.count),
                    f.damage.empty() ? "" : "\tdamaged: ", Utf8ForTerminal(f.damage).c_str());
    }
    for (const std::string& d : damaged)
        PrintError("warning: " + d);
    const std::string above = StoreDamage(box.store);
    if (!above.empty())
        std::fprintf(stderr, "fernwick-export: warning: %s\n", Utf8ForTerminal(above).c_str());
    const bool marked =
        std::any_of(folders.begin(), folders.end(), [](const FolderEntry& f) { return !f.damage.empty(); });
    return damaged.empty() && above.empty() && !marked ? kExitOk : kExitError;
}

// "item" for one, "items" for any other count.
const char* ItemsWord(long long n) {
    return n == 1 ? "item" : "items";
}

// A text of the add-in's with one "%s".
std::string FormatText(const std::string& pattern, const std::string& text) {
    std::string out;
    const size_t at = pattern.find("%s");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + text + pattern.substr(at + 2);
}

// The system's text for an error, with its code, and a line end; empty for no error.
std::string SystemErrorSentence(DWORD code) {
    if (!code) return {};
    return Error::QnExceptionCommon(static_cast<HRESULT>(code), "", nullptr, nullptr, 0).GetMessage() + "\n";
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
        // A number with blanks around it is that field's id (" 49 " is field 49); any other text,
        // blanks and all, is a user-defined field's name.
        const size_t first = field.find_first_not_of(" \t"), last = field.find_last_not_of(" \t");
        const std::string number = first == std::string::npos ? field : field.substr(first, last - first + 1);
        const bool digits = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
        errno = 0;
        long long id = digits ? std::strtoll(number.c_str(), nullptr, 10) : 0;
        if (digits) {
            // Checked before it is narrowed: 4294967345 is no field, not field 49.
            if (errno == ERANGE || id < 1 || id > 0x7FFFFFFF || !catalogue->Lookup(static_cast<LONG>(id)))
                throw UsageError{"--columns: " + number + " is not a standard field of " + KindName(kind) +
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

// ---- commands -------------------------------------------------------------------------------------

// The columns of a definition file (`typed` as given) for folders of `kind`; an exit status, the
// error told.
int LoadDefinition(const std::string& typed, ULONG kind, CExportedPropsMappings& mappings) {
    struct stat st {};
    if (::stat(typed.c_str(), &st) != 0) {
        std::fprintf(stderr, "fernwick-export: --definition %s: no such file\n", typed.c_str());
        return kExitError;
    }
    const std::string definition = ArgToAnsi("--definition", typed);
    const std::string named = "--definition " + definition + ": ";
    switch (CSettings::ReadDefinitionFile(definition, kind, mappings)) {
    case CSettings::DefinitionInvalid:
        if (GetLastError() == ERROR_FILE_TOO_LARGE)
            PrintError(named + "larger than any definition file (16 MB); not read");
        else
            PrintError(named + LoadStringText(6036));
        return kExitError;
    case CSettings::DefinitionWrongKind:
        PrintError(named + LoadStringText(6035));
        return kExitError;
    case CSettings::DefinitionIncomplete:
        PrintError(FormatText(LoadStringText(IDS_DEFINITION_INCOMPLETE), definition));
        return kExitError;
    case CSettings::DefinitionLoaded:
        break;
    }
    return kExitOk;
}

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
        if (!settings.Save()) {
            const DWORD code = GetLastError();
            PrintError(SystemErrorSentence(code) +
                       FormatText(LoadStringText(IDS_SETTINGS_NOT_SAVED), CSettings::SettingsFilePath()));
            return kExitError;
        }
    }
    return kExitOk;
}

int CommandExport(const QnIMAPIFolder& folder, ULONG kind, const Options& o, CSettings& settings) {
    std::unique_ptr<Props::CPropTagsNames> names(Props::CreateNamesTable());
    CExportedPropsMappings mappings;
    if (o.columns) {
        mappings = ColumnsFromList(*o.columns, kind, *names);
    } else if (o.definition) {
        if (int rc = LoadDefinition(*o.definition, kind, mappings)) return rc;
    } else {
        mappings = settings.GetKindMappings(kind);
        if (mappings.empty()) CExportedPropsMappings::AppendDefaultMappings(kind, *names, mappings);
    }
    // "-" is standard output, written in place; the run's own lines then go to standard error.
    const bool toStdout = o.out && *o.out == "-";
    if (toStdout)
        settings.csvPath = "/dev/stdout";
    else if (o.out)
        settings.csvPath = ArgToAnsi("--out", *o.out);
    const std::string saveDefinition =
        o.saveDefinition ? ArgToAnsi("--save-definition", *o.saveDefinition) : "";
    ApplyCsvOptions(o, settings);
    settings.onlySelected = o.selected ? 1 : 0;
    settings.SetKindMappings(kind, mappings);
    CheckNotAFolder("--out", QnNativePath(settings.csvPath.c_str()));
    // What the run reads is never what it writes: the store, the settings file, the definition.
    const std::string settingsFile = CSettings::SettingsFilePath();
    const std::string definitionRead = o.definition ? ArgToAnsi("--definition", *o.definition) : "";
    const std::string outOption = o.out ? "--out" : "the remembered path";
    if (RefuseStoreAsOutput(o.store, outOption, settings.csvPath) ||
        RefuseReadFileAsOutput(outOption, settings.csvPath, settingsFile, "the settings file") ||
        RefuseReadFileAsOutput(outOption, settings.csvPath, definitionRead,
                               "the definition file being read") ||
        (o.saveDefinition && RefuseStoreAsOutput(o.store, "--save-definition", saveDefinition)) ||
        (o.saveDefinition &&
         RefuseReadFileAsOutput("--save-definition", saveDefinition, settingsFile, "the settings file")) ||
        (o.saveDefinition && RefuseReadFileAsOutput("--save-definition", saveDefinition, settings.csvPath,
                                                    "the CSV file of the run")) ||
        (o.remember && RefuseStoreAsOutput(o.store, "the settings file", settingsFile)))
        return kExitError;
    // A file is replaced only where this command line names it: the remembered path may be
    // another folder's export.
    if (!o.out && !o.overwrite && QnFileKindOf(settings.csvPath.c_str()) == QnFileKind::Regular) {
        PrintError("the remembered path " + settings.csvPath +
                   " (of the last export) names a file that exists; give --out to name the file to "
                   "write, or --overwrite to replace this one");
        return kExitError;
    }

    if (o.saveDefinition && !CSettings::WriteDefinitionFile(saveDefinition, kind, mappings)) {
        const DWORD code = GetLastError();
        PrintError(SystemErrorSentence(code) + "cannot write the definition file " + saveDefinition);
        return kExitError;
    }
    if (o.remember && !settings.Save()) {
        const DWORD code = GetLastError();
        PrintError(SystemErrorSentence(code) +
                   FormatText(LoadStringText(IDS_SETTINGS_NOT_SAVED), settingsFile));
        return kExitError;
    }

    std::unique_ptr<IMessagesEnum> messages;
    QnComPtr<Outlook::Selection> selection;
    ULONG selectionSkipped = 0;
    if (o.selected) {
        if (int rc = SelectItems(folder, *o.selected, selection, selectionSkipped)) return rc;
        messages = std::make_unique<CMessagesEnumSelected>(selection.Get());
    } else {
        messages = std::make_unique<CMessagesEnumAll>(folder);
    }
    CatchInterrupt(true);
    RunReport report =
        RunExport(*messages, dynamic_cast<QnFolderMessages*>(messages.get()), settings, kind, false, o.bom);
    CatchInterrupt(false);
    report.unreadable += selectionSkipped;
    if (!report.error.empty()) {
        PrintError(report.error);
        return kExitError;
    }
    if (report.interrupted) {
        PrintError("interrupted: " + std::to_string(report.written) + " of " + std::to_string(report.total) +
                   " " + ItemsWord(report.total) + " written to " + settings.csvPath + " (whole lines only)");
        return kExitInterrupted;
    }
    std::fprintf(toStdout ? stderr : stdout, "%s\n",
                 ForTerminal(ExportedText(report.written, toStdout ? "-" : settings.csvPath)).c_str());
    bool partial = PrintWarnings(report, "");
    if (const std::string damage = FolderDamage(folder); !damage.empty()) {
        std::fprintf(stderr, "fernwick-export: warning: %s\n", Utf8ForTerminal(damage).c_str());
        partial = true;
    }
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

// Every folder that holds items into DIR, one CSV file each, with the columns of its kind: those
// of the definition file given for the kind, else the remembered or the default ones; one line
// per folder and a total.
int CommandAll(Mailbox& box, const Options& o, CSettings base) {
    const std::string dir = *o.all; // as typed: the file system's own encoding
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        throw UsageError{"--all " + dir + " is not a folder"};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        PrintError("--all " + FromTerminal(dir) + ": the folder cannot be created (" +
                   FromTerminal(ec.message()) + ")");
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
    // The columns of each kind given by a definition file, all read before anything is written.
    std::map<ULONG, CExportedPropsMappings> defined;
    for (const auto& [kind, file] : o.kindDefinitions) {
        CheckNotAFolder("--definition", file);
        if (int rc = LoadDefinition(file, kind, defined[kind])) return rc;
    }
    std::unique_ptr<Props::CPropTagsNames> names(Props::CreateNamesTable());
    std::set<std::string> taken; // file names given, compared without case
    int exported = 0, failed = 0;
    LONG items = 0;
    unsigned long long unmapped = 0;
    bool partial = !damaged.empty();
    for (const std::string& d : damaged)
        PrintError("warning: " + d);
    if (const std::string above = StoreDamage(box.store); !above.empty()) {
        std::fprintf(stderr, "fernwick-export: warning: %s\n", Utf8ForTerminal(above).c_str());
        partial = true;
    }
    CatchInterrupt(true);
    for (const FolderEntry& f : folders) {
        // What the store could not read of the folder, whether or not anything of it is exported.
        if (!f.damage.empty()) {
            std::fprintf(stderr, "fernwick-export: warning: %s\n", Utf8ForTerminal(f.damage).c_str());
            partial = true;
        }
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
        CExportedPropsMappings mappings =
            defined.count(kind) ? defined[kind] : settings.GetKindMappings(kind);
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
            report = RunExport(*messages, messages.get(), settings, kind, true, o.bom);
        } catch (const Error::QnException& e) {
            report.error = e.GetMessage();
        }
        if (!report.error.empty()) {
            PrintError("folder \"" + f.path + "\": " + report.error);
            ++failed;
            continue;
        }
        if (!report.fileWritten && !report.interrupted) {
            // Not one item could be read: no file, or the earlier one as it was.
            PrintWarnings(report, "folder \"" + f.path + "\": ");
            PrintError("folder \"" + f.path + "\": no item could be read; " +
                       (fs::exists(native) ? "the earlier file " + native + " was kept"
                                           : std::string("no file was written")));
            ++failed;
            continue;
        }
        std::printf("%s\t%ld of %ld %s\t%s\n", ListedPath(f).c_str(), static_cast<long>(report.written),
                    static_cast<long>(report.total), ItemsWord(report.total), native.c_str());
        std::fflush(stdout);
        ++exported;
        items += report.written;
        unmapped += report.unmapped;
        if (report.interrupted) {
            CatchInterrupt(false);
            PrintError("interrupted: in folder \"" + f.path + "\", " + std::to_string(report.written) +
                       " of " + std::to_string(report.total) + " " + ItemsWord(report.total) +
                       " written (whole lines only); " + std::to_string(items) + " " + ItemsWord(items) +
                       " in " + std::to_string(exported) + (exported == 1 ? " file" : " files") + " in all");
            return kExitInterrupted;
        }
        partial |= PrintWarnings(report, "folder \"" + f.path + "\": ");
    }
    CatchInterrupt(false);
    std::printf("%d %s, %ld %s written to %s\n", exported, exported == 1 ? "folder" : "folders",
                static_cast<long>(items), ItemsWord(items), dir.c_str());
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
        const UINT settingsCodePage = GetACP();
        if (o.encoding) UseEncoding(*o.encoding);
        // The settings file is the add-in's too: its texts stay in the code page it reads them in.
        if (o.remember && GetACP() != settingsCodePage)
            throw UsageError{"--remember cannot be used with --encoding " + *o.encoding +
                             ": the settings file keeps its texts in code page " +
                             std::to_string(settingsCodePage)};
        if (o.bom && GetACP() != CP_UTF8)
            throw UsageError{"--bom is the mark of UTF-8: it goes with --encoding utf-8"};
        if (o.separatorText) o.separator = OneCharacter("--separator", *o.separatorText);
        if (o.qualifierText) o.qualifier = OneCharacter("--qualifier", *o.qualifierText);
        // A hive that cannot be read keeps its keys from this run (the settings' window positions
        // and the like are not stored), and the regional settings in it are not seen.
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT})
            if (const std::string fault = QnRegistryHiveFault(hive); !fault.empty())
                std::fprintf(stderr, "fernwick-export: warning: %s\n", fault.c_str());
        // The zone the C library and the platform fall back to is UTC: dates would be hours off.
        if (std::string tz; QnTimeZoneNamesNoZone(tz))
            std::fprintf(stderr,
                         "fernwick-export: warning: TZ=%s names no time zone; times are taken as UTC\n",
                         tz.c_str());
        CheckNotAFolder("--store", o.store);
        if (o.definition) CheckNotAFolder("--definition", *o.definition);
        UseLanguage(o);
    } catch (const UsageError& e) {
        return ReportUsageError(e);
    }
    try {
        CSettings settings;
        settings.Load();
        if (!settings.RefusedFile().empty())
            PrintError("warning: the settings file " + settings.RefusedFile() +
                       " is larger than any settings file (16 MB): it was not read and is not replaced");
        if (!o.list && !o.fields) CheckCsvOptions(o, settings);
        Mailbox box;
        if (int rc = OpenMailbox(o.store, box, o)) return rc;
        if (o.list) return CommandList(box);
        if (o.all) return CommandAll(box, o, settings);
        QnIMAPIFolder folder;
        if (int rc = OpenFolderByPath(box, *o.folder, folder)) return rc;
        // The folder's class tells its kind, as in Outlook, unless --kind says otherwise.
        const ULONG kind = o.kind ? *o.kind : static_cast<ULONG>(FolderKindOfFolder(folder.Get()));
        if (o.fields) return CommandFields(folder, kind, o, settings);
        return CommandExport(folder, kind, o, settings);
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
