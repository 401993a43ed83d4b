#include "ui/DlgExport.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "catalogue/FolderKind.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "engine/QnFolderMessages.h"
#include "mapi/QnException.h"
#include "platform/com/ComError.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinTimeZone.h"
#include "resources/resource.h"
#include "ui/CountWords.h"
#include "ui/DlgAbout.h"
#include "ui/DlgAvailFields.h"
#include "ui/ExportSummary.h"
#include "ui/FileVersionInfo.h"
#include "ui/QnDlgProgress.h"
#include "ui/ResourceLanguage.h"
#include "ui/ResourceText.h"
#include "ui/WindowPosition.h"

namespace {
constexpr UINT kAboutCommand = 16;
constexpr COLORREF kMagenta = RGB(255, 0, 255);
const char kCsvFilter[] = "CSV Files (*.csv)|*.csv|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
const char kDefinitionFilter[] = "Properties definition file (*.dat)|*.dat||";

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// A typed path as Windows reads it: the file name loses its trailing blanks and dots, and a
// relative path is taken from the working folder, "." and ".." resolved. A name of nothing but
// blanks and dots is left as typed (the write refuses it with its own message).
std::string FullPathAsWindows(const std::string& typed) {
    if (typed.empty()) return typed;
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    std::string path = typed;
    const size_t nameStart = path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    const std::string name = path.substr(nameStart);
    if (name != "." && name != "..") {
        const size_t kept = name.find_last_not_of(" .");
        if (kept == std::string::npos) return typed;
        path.resize(nameStart + kept + 1);
    }
    const bool drive =
        path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    std::string root, rest = path;
    if (drive && path.size() >= 3 && isSeparator(path[2])) {
        root = path.substr(0, 3);
        rest = path.substr(3);
    } else if (isSeparator(path[0])) {
        root = path.substr(0, 1);
        rest = path.substr(1);
    } else if (drive) {
        return path; // a drive's own current folder: left to the system
    } else {
        char cwd[4096] = {};
        const DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
        if (n == 0 || n >= sizeof cwd) return path;
        std::string folder(cwd, n);
        const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
        while (folder.size() > 1 && isSeparator(folder.back()))
            folder.pop_back();
        return FullPathAsWindows(folder + separator + path);
    }
    // Each name keeps the separator typed before it ("\\" and "/" both separate here).
    std::vector<std::pair<char, std::string>> parts;
    size_t start = 0;
    char before = root.empty() ? '/' : root.back();
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !isSeparator(rest[i])) continue;
        const std::string part = rest.substr(start, i - start);
        const char next = i < rest.size() ? rest[i] : before;
        start = i + 1;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(before, part);
        }
        before = next;
    }
    std::string full = root;
    for (size_t i = 0; i < parts.size(); ++i)
        full += (i ? std::string(1, parts[i].first) : std::string()) + parts[i].second;
    return full;
}

std::string Format(const std::string& pattern, long long n, const std::string& text) {
    std::vector<char> out(pattern.size() + text.size() + 32);
    std::snprintf(out.data(), out.size(), pattern.c_str(), int(n), text.c_str());
    return out.data();
}

// A text of the add-in's with one "%s".
std::string FormatPathText(const std::string& pattern, const std::string& path) {
    const size_t at = pattern.find("%s");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + path + pattern.substr(at + 2);
}

std::string FormatPath(UINT id, const std::string& path) {
    const std::string pattern = LoadStringText(id);
    const size_t at = pattern.find("%s");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + path + pattern.substr(at + 2);
}

// Says which fields a file was saved without: found in the store with names that the ANSI code
// page cannot hold, in which the file keeps field names. The names are shown whole, so the box is
// the wide one.
void TellUnstorable(const std::vector<QnWideString>& names) {
    if (names.empty()) return;
    const QnWideString quote = QnUtf8ToWide("\""), comma = QnUtf8ToWide(", \"");
    QnWideString list;
    for (const QnWideString& name : names)
        list += (list.empty() ? quote : comma) + name + quote;
    std::string pattern = LoadStringText(IDS_NAME_NOT_IN_CODE_PAGE);
    if (const size_t at = pattern.find("%u"); at != std::string::npos)
        pattern.replace(at, 2, std::to_string(GetACP()));
    QnWideString text = QnAnsiToWide(pattern);
    if (const size_t at = text.find(QnUtf8ToWide("%s")); at != QnWideString::npos) text.replace(at, 2, list);
    AfxMessageBox(text, MB_ICONEXCLAMATION);
}

// The file of the store, as the store gives it (an Outlook data file's path); empty when it
// gives none.
std::string StoreFilePath(const QnIMsgStore& store) {
    QnSPropValue value;
    if (store.IsEmpty() || FAILED(store.GetOneProp(PR_PST_PATH, value)) || !value.Get() ||
        PROP_TYPE(value.Get()->ulPropTag) != PT_STRING8 || !value.Get()->Value.lpszA)
        return {};
    return value.Get()->Value.lpszA;
}
} // namespace

BEGIN_MESSAGE_MAP(CDlgExport, QnDialog)
ON_CBN_SELCHANGE(IDC_SCOPE, &CDlgExport::OnScopeChanged)
ON_BN_CLICKED(IDC_BROWSE, &CDlgExport::OnBrowse)
ON_BN_CLICKED(IDC_ADD_FIELDS, &CDlgExport::OnAddFields)
ON_BN_CLICKED(IDC_REMOVE_FIELDS, &CDlgExport::OnRemoveFields)
ON_BN_CLICKED(IDC_MOVE_UP, &CDlgExport::OnMoveUp)
ON_BN_CLICKED(IDC_MOVE_DOWN, &CDlgExport::OnMoveDown)
ON_BN_CLICKED(IDC_OPTIONS, &CDlgExport::OnOptions)
ON_BN_CLICKED(IDC_SAVE_DEFINITION, &CDlgExport::OnSaveDefinition)
ON_BN_CLICKED(IDC_LOAD_DEFINITION, &CDlgExport::OnLoadDefinition)
ON_NOTIFY(LVN_KEYDOWN, IDC_FIELD_LIST, &CDlgExport::OnListKeyDown)
ON_WM_SYSCOMMAND()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgExport::CDlgExport(const QnIMsgStore& store, const QnIMAPIFolder& folder, IDispatch* selection,
                       CWnd* owner)
    : QnDialog(IDD_EXPORT, owner), selection_(selection), store_(store), folder_(folder) {
    if (!selection) QnComIssueError(E_POINTER);
    versionText_ = QnCodeFileVersion(3);
    settings_.Load();
    folderKind_ = static_cast<ULONG>(FolderKindOfFolder(folder_.Get()));
    names_ = Props::CreateNamesTable(ResourceLanguage::Instance().Code());
    selectedCount_ = QnDispatchGet(selection, OLESTR("Count")).ToLong();
    LONG count = 0;
    // A folder whose item count cannot be read shows 0.
    if (SUCCEEDED(folder_.GetLongProp(PR_CONTENT_COUNT, count))) folderCount_ = count;
}

CDlgExport::~CDlgExport() {
    if (icon_) DestroyIcon(icon_);
}

void CDlgExport::DoDataExchange(CDataExchange* dx) {
    QnDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_FIELD_LIST, list_);
    DDX_Control(dx, IDC_SCOPE, scopeCombo_);
    DDX_Control(dx, IDC_MAKER_LINK, homeLink_);
    DDX_Control(dx, IDC_SHARING_LINK, sharingLink_);
    DDX_Control(dx, IDC_DOWNLOADS_LINK, downloadsLink_);
    DDX_Control(dx, IDC_MOVE_UP, upButton_);
    DDX_Control(dx, IDC_MOVE_DOWN, downButton_);
    DDX_Control(dx, IDC_REMOVE_FIELDS, removeButton_);
    DDX_Control(dx, IDC_ADD_FIELDS, addButton_);
    DDX_Control(dx, IDOK, exportButton_);
    DDX_Control(dx, IDC_OPTIONS, optionsButton_);
    DDX_Control(dx, IDC_SAVE_DEFINITION, saveButton_);
    DDX_Control(dx, IDC_LOAD_DEFINITION, loadButton_);
    DDX_Text(dx, IDC_CSV_PATH, csvPath_);
    DDX_CBIndex(dx, IDC_SCOPE, scopeIndex_);
    DDX_Text(dx, IDC_VERSION, versionText_);
}

BOOL CDlgExport::OnInitDialog() {
    QnDialog::OnInitDialog();
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kAboutCommand, LoadStringText(IDS_ABOUT_MENU).c_str());
    }
    list_.SetUpColumns();
    homeLink_.SetLink(LoadStringText(IDS_HOME_URL), "");
    sharingLink_.SetLink(LoadStringText(IDS_SHARING_URL), "");
    downloadsLink_.SetLink(LoadStringText(IDS_DOWNLOADS_URL), "");
    if (!icon_) icon_ = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_EXPORT_DIALOG));
    if (icon_) SetIcon(icon_, TRUE);
    scopeCombo_.AddString(LoadStringText(IDS_SCOPE_ALL));
    scopeCombo_.AddString(LoadStringText(IDS_SCOPE_SELECTED));
    upButton_.SetBitmaps(IDB_MOVE_UP, kMagenta);
    downButton_.SetBitmaps(IDB_MOVE_DOWN, kMagenta);
    removeButton_.SetBitmaps(IDB_REMOVE, kMagenta);
    addButton_.SetIcon(IDI_ADD_FIELDS);
    exportButton_.SetBitmaps(IDB_EXPORT, kMagenta);
    optionsButton_.SetBitmaps(IDB_OPTIONS, kMagenta);
    RestoreState();
    QnRestoreWindowPosition(*this, CSettings::MainWndPosValue);
    UpdateItemCount();
    return TRUE;
}

void CDlgExport::RestoreState() {
    CExportedPropsMappings mappings = settings_.GetKindMappings(folderKind_);
    if (mappings.empty()) CExportedPropsMappings::AppendDefaultMappings(folderKind_, *names_, mappings);
    list_.FillFromMappings(mappings, CPropertyDesc());
    csvPath_ = settings_.csvPath;
    scopeIndex_ = settings_.onlySelected ? 1 : 0;
    options_.m_qualifier = settings_.qualifier;
    options_.m_separator = settings_.separator;
    options_.m_replaceLineBreaks = settings_.replaceLineBreaks;
    options_.m_replacement = settings_.lineBreakReplacement;
    options_.m_fileCodePage = CSettings::ReadFileEncoding();
    UpdateData(FALSE);
}

void CDlgExport::StoreState() {
    UpdateData(TRUE);
    settings_.SetKindMappings(folderKind_, list_.GetMappings());
    settings_.csvPath = csvPath_;
    settings_.onlySelected = scopeIndex_ == 1 ? 1 : 0;
    settings_.qualifier = options_.m_qualifier;
    settings_.separator = options_.m_separator;
    settings_.replaceLineBreaks = options_.m_replaceLineBreaks ? 1 : 0;
    settings_.lineBreakReplacement = options_.m_replacement;
    CSettings::WriteFileEncoding(options_.m_fileCodePage);
    if (settings_.Save()) {
        saveFailureTold_ = false;
        const std::vector<QnWideString> unstorable = settings_.UnstorableFieldNames();
        if (unstorable != unstorableTold_) TellUnstorable(unstorable);
        unstorableTold_ = unstorable;
    } else if (!saveFailureTold_) {
        // The user's choices would be gone at the next start without a word.
        saveFailureTold_ = true;
        const DWORD code = GetLastError();
        Error::QnExceptionCommon error(static_cast<HRESULT>(code),
                                       FormatPath(IDS_SETTINGS_NOT_SAVED, CSettings::SettingsFilePath()),
                                       QN_ERROR_SITE_NAMED("DlgExport", "CDlgExport::StoreState"));
        AfxMessageBox(error.GetMessage(), MB_ICONEXCLAMATION);
    }
}

bool CDlgExport::MayWriteTo(const std::string& path) {
    if (path.empty()) return true; // the run says what is missing
    const std::string store = StoreFilePath(store_);
    if (!store.empty() && QnSameFile(path.c_str(), store.c_str())) {
        AfxMessageBox(FormatPath(IDS_OUTPUT_IS_STORE, path), MB_ICONEXCLAMATION);
        return false;
    }
    if (QnSameFile(path.c_str(), CSettings::SettingsFilePath().c_str())) {
        AfxMessageBox(FormatPath(IDS_OUTPUT_IS_SETTINGS, path), MB_ICONEXCLAMATION);
        return false;
    }
    // Typed, or remembered from another folder's export: asked as the file dialog asks.
    if (path != browsedPath_ && QnFileKindOf(path.c_str()) == QnFileKind::Regular)
        return AfxMessageBox(FormatPath(IDS_FILE_EXISTS_REPLACE, path), MB_YESNO | MB_ICONEXCLAMATION) ==
               IDYES;
    return true;
}

std::string CDlgExport::CountText(long long n) {
    return Format("(%d %s)", n, LoadStringText(ItemCountWordId(n)));
}

std::string CDlgExport::ResultText(long long n, const std::string& path) {
    return ExportedText(n, path);
}

// A run pumps this dialog's messages; a rescan, or a modal window over it (options, about, a file
// dialog), leaves it disabled: commands that still arrive then (posted ones) do nothing.
bool CDlgExport::Busy() const {
    return running_ || !::IsWindowEnabled(m_hWnd);
}

void CDlgExport::UpdateItemCount() {
    UpdateData(TRUE);
    long long n = scopeIndex_ ? selectedCount_ : folderCount_;
    SetDlgItemText(IDC_ITEM_COUNT, CountText(n));
}

void CDlgExport::OnScopeChanged() {
    UpdateItemCount();
}

void CDlgExport::OnBrowse() {
    if (Busy()) return;
    UpdateData(TRUE);
    CFileDialog dialog(FALSE, "csv", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kCsvFilter, this);
    // It opens where the path of the edit box points (a relative one: in the working folder).
    const std::string full = FullPathAsWindows(csvPath_);
    const size_t slash = full.find_last_of("\\/");
    const std::string folder =
        slash == std::string::npos ? std::string() : full.substr(0, slash == 0 ? 1 : slash);
    if (!folder.empty()) dialog.m_ofn.lpstrInitialDir = folder.c_str();
    if (dialog.DoModal() != IDOK) return;
    csvPath_ = dialog.GetPathName();
    browsedPath_ = csvPath_; // the file dialog asked before a file that exists is replaced
    UpdateData(FALSE);
}

void CDlgExport::GiveChooserItsFields() {
    if (!chooser_) return;
    chooser_->m_chosenFields.clear();
    for (const auto& [field, column] : list_.GetMappings())
        chooser_->m_chosenFields.push_back(field);
    chooser_->m_fields = settings_.GetKindFields(folderKind_);
}

void CDlgExport::OnAddFields() {
    if (Busy()) return;
    if (!chooser_) {
        auto* chooser = new CDlgAvailFields(folder_, this);
        if (!chooser->Create(IDD_AVAIL_FIELDS, this)) {
            delete chooser;
            return;
        }
        chooser_ = chooser;
    }
    GiveChooserItsFields();
    // A hidden chooser rebuilds its list as it becomes visible.
    chooser_->ShowWindow(SW_SHOW);
}

void CDlgExport::OnRemoveFields() {
    if (Busy()) return;
    list_.DeleteSelectedItems();
    if (chooser_) {
        GiveChooserItsFields();
        chooser_->RefreshList();
    }
}

std::vector<int> CDlgExport::SelectedRows() const {
    std::vector<int> selected;
    for (int r = list_.GetNextItem(-1, LVNI_SELECTED); r >= 0; r = list_.GetNextItem(r, LVNI_SELECTED))
        selected.push_back(r);
    return selected;
}

void CDlgExport::OnMoveUp() {
    if (Busy()) return;
    std::vector<int> selected = SelectedRows();
    if (selected.empty() || selected.front() == 0) return;
    for (int row : selected)
        list_.SwapItems(row - 1, row);
    // Every moved row keeps its selection (SwapItems selects the destination only).
    for (int row : selected)
        list_.SetItemState(row - 1, LVIS_SELECTED, LVIS_SELECTED);
}

void CDlgExport::OnMoveDown() {
    if (Busy()) return;
    std::vector<int> selected = SelectedRows();
    if (selected.empty() || selected.back() == list_.GetItemCount() - 1) return;
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        list_.SwapItems(*it + 1, *it);
    for (int row : selected)
        list_.SetItemState(row + 1, LVIS_SELECTED, LVIS_SELECTED);
}

void CDlgExport::InsertChosenFields() {
    if (running_) return;
    if (!chooser_) return;
    settings_.SetKindFields(folderKind_, chooser_->m_fields);
    if (chooser_->m_fieldsToInsert.empty()) return;
    CExportedPropsMappings mappings = list_.GetMappings();
    for (const CPropertyDesc& field : chooser_->m_fieldsToInsert) {
        std::string column = field.IsUserDefined() ? field.name : names_->NameOf(field.id);
        if (column.empty()) continue;
        mappings.emplace_back(field, column);
    }
    settings_.SetKindMappings(folderKind_, mappings);
    list_.FillFromMappings(mappings, chooser_->m_fieldsToInsert.front());
    GiveChooserItsFields();
    chooser_->RefreshList();
}

void CDlgExport::OnOptions() {
    if (Busy()) return;
    options_.DoModal();
}

void CDlgExport::OnSaveDefinition() {
    if (Busy()) return;
    CFileDialog dialog(FALSE, "dat", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kDefinitionFilter, this);
    if (dialog.DoModal() != IDOK) return;
    std::string path = Trim(dialog.GetPathName());
    if (path.empty()) return;
    const CExportedPropsMappings mappings = list_.GetMappings();
    if (CSettings::WriteDefinitionFile(path, folderKind_, mappings)) {
        TellUnstorable(CSettings::UnstorableFieldNames(mappings));
    } else {
        // A definition that could not be written is said, not passed over in silence.
        std::vector<char> out(LoadStringText(IDS_CANNOT_WRITE_FILE).size() + path.size() + 8);
        std::snprintf(out.data(), out.size(), LoadStringText(IDS_CANNOT_WRITE_FILE).c_str(), path.c_str());
        AfxMessageBox(out.data(), MB_ICONEXCLAMATION);
    }
}

void CDlgExport::OnLoadDefinition() {
    if (Busy()) return;
    CFileDialog dialog(TRUE, "dat", "", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kDefinitionFilter, this);
    if (dialog.DoModal() != IDOK) return;
    std::string path = Trim(dialog.GetPathName());
    if (path.empty()) return;
    CExportedPropsMappings mappings;
    switch (CSettings::ReadDefinitionFile(path, folderKind_, mappings)) {
    case CSettings::DefinitionInvalid:
        AfxMessageBox(LoadStringText(IDS_DEFINITION_INVALID), MB_OK);
        break;
    case CSettings::DefinitionWrongKind:
        AfxMessageBox(LoadStringText(IDS_DEFINITION_WRONG_KIND), MB_OK);
        break;
    case CSettings::DefinitionIncomplete:
        AfxMessageBox(FormatPath(IDS_DEFINITION_INCOMPLETE, path), MB_ICONEXCLAMATION);
        break;
    case CSettings::DefinitionLoaded:
        list_.FillFromMappings(mappings, CPropertyDesc());
        break;
    }
}

void CDlgExport::OnListKeyDown(NMHDR* header, LRESULT*) {
    if (Busy()) return;
    auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
    if (key->wVKey == VK_F2) {
        int row = list_.GetNextItem(-1, LVNI_SELECTED);
        if (row >= 0) list_.EditSubItem(row, 1);
    } else if (key->wVKey == VK_DELETE) {
        OnRemoveFields();
    }
}

void CDlgExport::OnSysCommand(UINT id, LPARAM) {
    if ((id & 0xFFF0) == kAboutCommand) {
        if (Busy()) return;
        CDlgAbout about(nullptr);
        about.DoModal();
    } else {
        Default();
    }
}

void CDlgExport::OnOK() {
    // Not while the dialog is disabled: a rescan's progress window pumps this dialog's messages,
    // and an export started there would run inside the scan.
    if (Busy()) return;
    Export();
}

void CDlgExport::OnCancel() {
    // Not while an export or a rescan runs: its progress window pumps this dialog's messages.
    if (running_ || (chooser_ && chooser_->IsRunning())) return;
    QnDialog::OnCancel();
}

void CDlgExport::Export() {
    if (running_) return; // a second click while the run pumps messages
    // Asked before anything is stored or written: "no" leaves everything as it was.
    UpdateData(TRUE);
    // The path that is written, remembered and named in the messages: the full one, as Windows
    // reads what was typed; the edit box shows it.
    if (const std::string full = FullPathAsWindows(csvPath_); full != csvPath_) {
        csvPath_ = full;
        SetDlgItemText(IDC_CSV_PATH, csvPath_);
    }
    if (!MayWriteTo(csvPath_)) return;
    // Dates go out in UTC when TZ names no zone, as the C library reads it: the user hears why.
    if (std::string tz; QnTimeZoneNamesNoZone(tz))
        AfxMessageBox(FormatPath(IDS_TIME_ZONE_UNKNOWN, tz), MB_ICONEXCLAMATION);
    StoreState();
    std::unique_ptr<IMessagesEnum> messages;
    struct Running {
        CDlgExport& self;
        bool chooserWasDisabled = false;
        explicit Running(CDlgExport& s) : self(s) {
            self.running_ = true;
            self.EnableWindow(FALSE);
            if (self.chooser_) chooserWasDisabled = self.chooser_->EnableWindow(FALSE);
        }
        ~Running() {
            self.running_ = false;
            if (self.chooser_ && IsWindow(self.chooser_->m_hWnd) && !chooserWasDisabled)
                self.chooser_->EnableWindow(TRUE);
            if (IsWindow(self.m_hWnd)) self.EnableWindow(TRUE);
        }
    };
    std::string fileNote; // after an error: what became of the file
    try {
        long long exported = 0;
        bool stopped = false;
        ExportSummary summary;
        {
            QnDlgProgressHolder holder(this);
            Running running(*this);
            if (settings_.onlySelected)
                messages = std::make_unique<CMessagesEnumSelected>(selection_.Get());
            else
                messages = std::make_unique<CMessagesEnumAll>(folder_);
            CExporter exporter(messages.get(), CSettings(settings_), holder.Progress(), folderKind_);
            // A UTF-8 file starts with its mark, by which Excel knows it for UTF-8.
            exporter.SetFileEncoding(options_.m_fileCodePage, true);
            try {
                exporter.Proceed();
            } catch (...) {
                fileNote = exporter.FileOutcomeText();
                throw;
            }
            exported = exporter.GetExportedCount();
            stopped = exporter.WasStopped();
            summary = SummaryOfRun(exporter, dynamic_cast<const QnFolderMessages*>(messages.get()),
                                   settings_.GetKindMappings(folderKind_), exporter.GetUnwritableCount());
            if (!settings_.onlySelected) summary.damage = FolderDamageText(folder_);
        }
        // A run cut short says so before its count: the file does not hold the whole folder.
        std::string result = ResultText(exported, settings_.csvPath);
        if (stopped) result = LoadStringText(IDS_EXPORT_STOPPED) + "\n" + result;
        // Then what the file lacks: the same counts as the command line's warnings.
        if (const std::string lacks = ExportSummaryText(summary); !lacks.empty()) result += "\n\n" + lacks;
        AfxMessageBox(result, stopped || summary.Lacks() ? MB_ICONEXCLAMATION : MB_ICONINFORMATION);
        EndDialog(IDOK);
    } catch (const QnComError& error) {
        AfxMessageBox(Error::ComErrorText(error.Error(), error.Description()), MB_ICONERROR);
    } catch (const Error::QnException& error) {
        error.ShowMessage(MB_ICONEXCLAMATION, fileNote);
    } catch (CException* error) {
        char text[512] = {};
        error->GetErrorMessage(text, sizeof text);
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        error->Delete();
    } catch (...) {
        AfxMessageBox(LoadStringText(IDS_EXPORT_UNKNOWN_ERROR), MB_OK);
    }
    try {
        messages.reset();
    } catch (...) {
    }
}

void CDlgExport::OnDestroy() {
    StoreState();
    QnSaveWindowPosition(*this, CSettings::MainWndPosValue);
    if (chooser_ && IsWindow(chooser_->m_hWnd)) chooser_->DestroyWindow(); // it deletes itself
    chooser_ = nullptr;
    Default();
}
