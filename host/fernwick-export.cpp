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
        PrintError(
            Error::QnExceptionMAPI(hr, Text(IDS_CLI_FAILED_READ_FOLDERS), nullptr, nullptr, 0).GetMessage());
        return kExitError;
    }
    const std::string damagedLabel = TermText(IDS_CLI_DAMAGED_COLUMN);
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
                    static_cast<unsigned>(f.count), f.damage.empty() ? "" : ("\t" + damagedLabel).c_str(),
                    Utf8ForTerminal(f.damage).c_str());
    }
    for (const std::string& d : damaged)
        PrintWarning(d);
    const std::string above = StoreDamage(box.store);
    if (!above.empty()) PrintTermWarning(Utf8ForTerminal(above));
    const bool marked =
        std::any_of(folders.begin(), folders.end(), [](const FolderEntry& f) { return !f.damage.empty(); });
    return damaged.empty() && above.empty() && !marked ? kExitOk : kExitError;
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
        if (field.empty()) throw UsageError{TermText(IDS_CLI_EMPTY_FIELD)};
        if (field.find_first_of("\r\n") != std::string::npos ||
            column.find_first_of("\r\n") != std::string::npos)
            throw UsageError{TermText(IDS_CLI_COLUMNS_LINE_BREAK)};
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
                throw UsageError{
                    TermText(IDS_CLI_NOT_A_STANDARD_FIELD, {ForTerminal(number), KindName(kind)})};
            desc = CPropertyDesc(static_cast<Props::_PropTagsTag>(id));
        } else {
            desc = CPropertyDesc(Props::UserDefined, field);
        }
        if (!named) column = Props::DisplayNameOf(desc, names);
        if (column.empty()) throw UsageError{TermText(IDS_CLI_COLUMN_NO_NAME, {ForTerminal(field)})};
        if (CExportedPropsMappings::ColumnNameExists(mappings, column))
            throw UsageError{TermText(IDS_CLI_COLUMN_TWICE, {ForTerminal(column)})};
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
            Error::QnExceptionMAPI(hr, Text(IDS_CLI_FAILED_CONTENTS), nullptr, nullptr, 0).GetMessage());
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
        PrintError(
            Error::QnExceptionMAPI(hr, Text(IDS_CLI_FAILED_READ_ITEMS), nullptr, nullptr, 0).GetMessage());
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
            throw UsageError{TermText(CountId(IDS_CLI_SELECTED_BEYOND, rows->cRows),
                                      {std::to_string(n), std::to_string(rows->cRows)})};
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
        PrintError(Text(IDS_CLI_FAILED_SELECTION));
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
        PrintTermError(TermText(IDS_CLI_NO_SUCH_FILE, {"--definition", typed}));
        return kExitError;
    }
    const std::string definition = ArgToAnsi("--definition", typed);
    const std::string named = "--definition " + definition + ": ";
    switch (CSettings::ReadDefinitionFile(definition, kind, mappings)) {
    case CSettings::DefinitionInvalid:
        if (GetLastError() == ERROR_FILE_TOO_LARGE)
            PrintError(named + Text(IDS_CLI_DEFINITION_TOO_LARGE));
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
    const std::string outOption = o.out ? "--out" : Text(IDS_CLI_THE_REMEMBERED_PATH);
    if (RefuseStoreAsOutput(o.store, outOption, settings.csvPath) ||
        RefuseReadFileAsOutput(outOption, settings.csvPath, settingsFile, Text(IDS_CLI_THE_SETTINGS_FILE)) ||
        RefuseReadFileAsOutput(outOption, settings.csvPath, definitionRead,
                               Text(IDS_CLI_THE_DEFINITION_READ)) ||
        (o.saveDefinition && RefuseStoreAsOutput(o.store, "--save-definition", saveDefinition)) ||
        (o.saveDefinition && RefuseReadFileAsOutput("--save-definition", saveDefinition, settingsFile,
                                                    Text(IDS_CLI_THE_SETTINGS_FILE))) ||
        (o.saveDefinition && RefuseReadFileAsOutput("--save-definition", saveDefinition, settings.csvPath,
                                                    Text(IDS_CLI_THE_CSV_OF_RUN))) ||
        (o.remember && RefuseStoreAsOutput(o.store, Text(IDS_CLI_THE_SETTINGS_FILE), settingsFile)))
        return kExitError;
    // A file is replaced only where this command line names it: the remembered path may be
    // another folder's export.
    if (!o.out && !o.overwrite && QnFileKindOf(settings.csvPath.c_str()) == QnFileKind::Regular) {
        PrintError(Text(IDS_CLI_REMEMBERED_EXISTS, {settings.csvPath}));
        return kExitError;
    }

    if (o.saveDefinition && !CSettings::WriteDefinitionFile(saveDefinition, kind, mappings)) {
        const DWORD code = GetLastError();
        PrintError(SystemErrorSentence(code) + Text(IDS_CLI_CANNOT_WRITE_DEFINITION, {saveDefinition}));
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
        PrintError(Text(CountId(IDS_CLI_INTERRUPTED, report.total),
                        {std::to_string(report.written), std::to_string(report.total), settings.csvPath}));
        return kExitInterrupted;
    }
    std::fprintf(toStdout ? stderr : stdout, "%s\n",
                 ForTerminal(ExportedText(report.written, toStdout ? "-" : settings.csvPath)).c_str());
    bool partial = PrintWarnings(report, "");
    if (const std::string damage = FolderDamage(folder); !damage.empty()) {
        PrintTermWarning(Utf8ForTerminal(damage));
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
        throw UsageError{TermText(IDS_CLI_ALL_NOT_A_FOLDER, {dir})};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        PrintError(Text(IDS_CLI_ALL_CANNOT_CREATE, {FromTerminal(dir), FromTerminal(ec.message())}));
        return kExitError;
    }
    std::vector<FolderEntry> folders;
    std::vector<std::string> damaged;
    if (HRESULT hr = ListFolders(box.store, folders, &damaged); FAILED(hr)) {
        PrintError(
            Error::QnExceptionMAPI(hr, Text(IDS_CLI_FAILED_READ_FOLDERS), nullptr, nullptr, 0).GetMessage());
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
        PrintWarning(d);
    if (const std::string above = StoreDamage(box.store); !above.empty()) {
        PrintTermWarning(Utf8ForTerminal(above));
        partial = true;
    }
    CatchInterrupt(true);
    for (const FolderEntry& f : folders) {
        // What the store could not read of the folder, whether or not anything of it is exported.
        if (!f.damage.empty()) {
            PrintTermWarning(Utf8ForTerminal(f.damage));
            partial = true;
        }
        if (f.count == 0) continue;
        QnIMAPIFolder folder;
        HRESULT hr = box.store.OpenFolder(
            QnSBinary(SBinary{ULONG(f.entryId.size()), (LPBYTE)f.entryId.data()}), folder, MAPI_BEST_ACCESS);
        if (FAILED(hr) || folder.IsEmpty()) {
            PrintError(Text(
                IDS_CLI_FOLDER_NOT_OPENED,
                {f.path,
                 Error::QnExceptionMAPI(FAILED(hr) ? hr : E_FAIL, "", nullptr, nullptr, 0).GetMessage()}));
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
            PrintTermError(
                TermText(IDS_CLI_FILE_NAME_CODE_PAGE,
                         {Utf8ForTerminal(f.pathUtf8), Utf8ForTerminal(file), std::to_string(GetACP())}));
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
        const std::string where = Text(IDS_CLI_IN_FOLDER, {f.path});
        if (!report.error.empty()) {
            PrintError(where + report.error);
            ++failed;
            continue;
        }
        if (!report.fileWritten && !report.interrupted) {
            // Not one item could be read: no file, or the earlier one as it was.
            PrintWarnings(report, where);
            PrintError(where + Text(IDS_CLI_NO_ITEM_READ,
                                    {fs::exists(native) ? Text(IDS_CLI_EARLIER_KEPT, {settings.csvPath})
                                                        : Text(IDS_CLI_NO_FILE_WRITTEN)}));
            ++failed;
            continue;
        }
        std::printf("%s\t%s\t%s\n", ListedPath(f).c_str(),
                    TermText(CountId(IDS_CLI_ALL_WRITTEN, report.total),
                             {std::to_string(report.written), std::to_string(report.total)})
                        .c_str(),
                    native.c_str());
        std::fflush(stdout);
        ++exported;
        items += report.written;
        unmapped += report.unmapped;
        if (report.interrupted) {
            CatchInterrupt(false);
            PrintError(Text(CountId(IDS_CLI_INTERRUPTED_IN_FOLDER, report.total),
                            {f.path, std::to_string(report.written), std::to_string(report.total),
                             std::to_string(items), Text(CountId(IDS_CLI_ITEMS_WORD, items)),
                             std::to_string(exported), Text(CountId(IDS_CLI_FILES_WORD, exported))}));
            return kExitInterrupted;
        }
        partial |= PrintWarnings(report, where);
    }
    CatchInterrupt(false);
    std::printf("%s\n", TermText(IDS_CLI_ALL_TOTAL, {std::to_string(exported), std::to_string(items), dir,
                                                     TermText(CountId(IDS_CLI_FOLDERS_WORD, exported)),
                                                     TermText(CountId(IDS_CLI_ITEMS_WORD, items))})
                            .c_str());
    WarnUnmapped(unmapped);
    if (failed) PrintError(Text(CountId(IDS_CLI_FOLDERS_FAILED, failed), {std::to_string(failed)}));
    return failed || partial ? kExitError : kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // A file-size limit makes a write fail (as a full disk does) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // The language first: every line of the run is in it, the usage errors and --help too.
    try {
        UseLanguage(LanguageAsked(argc, argv));
    } catch (const UsageError& e) {
        return ReportUsageError(e);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HelpText().c_str(), stdout);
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
            throw UsageError{
                TermText(IDS_CLI_REMEMBER_ENCODING, {*o.encoding, std::to_string(settingsCodePage)})};
        if (o.bom && GetACP() != CP_UTF8) throw UsageError{TermText(IDS_CLI_BOM_NEEDS_UTF8)};
        if (o.separatorText) o.separator = OneCharacter("--separator", *o.separatorText);
        if (o.qualifierText) o.qualifier = OneCharacter("--qualifier", *o.qualifierText);
        // A hive that cannot be read keeps its keys from this run (the settings' window positions
        // and the like are not stored), and the regional settings in it are not seen.
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT})
            if (std::string name, path; int error = QnRegistryHiveFaultOf(hive, name, path))
                PrintTermWarning(TermText(IDS_CLI_HIVE_UNREADABLE, {name, path, std::strerror(error)}));
        // The zone the C library and the platform fall back to is UTC: dates would be hours off.
        if (std::string tz; QnTimeZoneNamesNoZone(tz)) PrintTermWarning(TermText(IDS_CLI_TZ_NO_ZONE, {tz}));
        CheckNotAFolder("--store", o.store);
        if (o.definition) CheckNotAFolder("--definition", *o.definition);
    } catch (const UsageError& e) {
        return ReportUsageError(e);
    }
    try {
        CSettings settings;
        settings.Load();
        if (!settings.RefusedFile().empty())
            PrintWarning(Text(IDS_CLI_SETTINGS_TOO_LARGE, {settings.RefusedFile()}));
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
