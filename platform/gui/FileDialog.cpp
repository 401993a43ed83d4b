// The common file dialogs: a name from a person (Qt's file dialog) or from the automation queue,
// checked the same way either way, as Windows' dialog checks what is typed into it: the default
// extension is put on first; an invalid name, a name the ANSI code page cannot hold, a missing
// folder or (when opening) a missing file is refused with a message and the dialog asks again; a
// file that would be replaced is only taken after a yes to Windows' question.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/gui/CommDlg.h"
#include "platform/gui/Automation.h"
#include "platform/gui/GuiInternal.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"

namespace {

std::deque<std::string> g_fileAnswers;
std::vector<QnAuto::FileDialogRecord> g_fileDialogs;
// The folder of the last name taken, where the next dialog without a folder of its own opens.
std::string g_lastFolder;

bool Polish() {
    return PRIMARYLANGID(GetThreadUILanguage()) == LANG_POLISH;
}

// Windows' texts of its file dialogs, UTF-8; "%s" is the name.
struct DialogTexts {
    const char* openTitle;
    const char* saveTitle;
    const char* replace;
    const char* notFound;
    const char* noFolder;
    const char* invalid;
    const char* notInCodePage;
};

const DialogTexts& Texts() {
    static const DialogTexts english{
        "Open",
        "Save As",
        "%s already exists.\nDo you want to replace it?",
        "%s\nFile not found.\nCheck the file name and try again.",
        "%s\nPath does not exist.\nCheck the path and try again.",
        "%s\nThe file name is not valid.",
        "%s\nThe file name contains characters that this program cannot use (outside the code page "
        "%u). Choose a name without them.",
    };
    static const DialogTexts polish{
        "Otwieranie",
        "Zapisywanie jako",
        "%s już istnieje.\nCzy chcesz go zamienić?",
        "%s\nNie można odnaleźć pliku.\nSprawdź nazwę pliku i spróbuj ponownie.",
        "%s\nŚcieżka nie istnieje.\nSprawdź ścieżkę i spróbuj ponownie.",
        "%s\nNazwa pliku jest nieprawidłowa.",
        "%s\nNazwa pliku zawiera znaki, których ten program nie może użyć (spoza strony kodowej %u). "
        "Wybierz nazwę bez nich.",
    };
    return Polish() ? polish : english;
}

// A text of Texts() with the name (ANSI) put in, in the ANSI code page.
std::string Say(const char* utf8, const std::string& name) {
    std::string text = QnUtf8ToAnsi(utf8);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    const size_t cp = text.find("%u");
    if (cp != std::string::npos) text.replace(cp, 2, std::to_string(GetACP()));
    return text;
}

size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string FolderOf(const std::string& path) {
    const size_t start = NameStart(path);
    return start == 0 ? std::string() : path.substr(0, start - 1 == 0 ? 1 : start - 1);
}

bool Exists(const std::string& path, bool* folder = nullptr) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (folder) *folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    return true;
}

bool FitsTheCodePage(const QString& text) {
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    return QnAnsiToWide(QnWideToAnsi(wide)) == wide;
}

} // namespace

namespace qngui {

void FollowUiLanguage() {
    static QTranslator* translator = nullptr;
    static bool polish = false;
    if (!QCoreApplication::instance()) return;
    const bool wanted = Polish();
    if (wanted == polish && (translator != nullptr) == wanted) return;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    polish = wanted;
    if (!wanted) return;
    auto* t = new QTranslator;
    if (t->load(QStringLiteral("qt_pl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        translator = t;
    } else {
        delete t; // Qt's own texts stay English where its translations are not installed
    }
}

} // namespace qngui

namespace QnAuto {
void AnswerFileDialog(const std::string& path) {
    g_fileAnswers.push_back(path);
}
void ClearFileAnswers() {
    g_fileAnswers.clear();
}
std::vector<FileDialogRecord> FileDialogs() {
    return g_fileDialogs;
}
} // namespace QnAuto

namespace {
DWORD g_extendedError = 0;

// "Name\0pattern\0Name\0pattern\0\0" as "Name|pattern|Name|pattern||".
std::string BarFilter(LPCSTR filter) {
    std::string bars;
    if (!filter) return bars;
    for (const char* p = filter; *p; p += std::strlen(p) + 1)
        bars += std::string(p) + "|";
    return bars + "|";
}
} // namespace

// A person's answer from Qt's dialog: false when cancelled; `fits` tells whether the name is
// whole in the ANSI code page.
static bool AskAPerson(bool open, const std::string& filter, const std::string& title, const std::string& folder,
                       const std::string& name, HWND owner, std::string& chosen, bool& fits) {
    qngui::FollowUiLanguage();
    // "Name|pattern|Name|pattern||" becomes Qt's "Name (pattern);;Name (pattern)".
    QStringList parts = qngui::ToQt(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString pattern = parts[i + 1];
        pattern.replace(';', ' ');
        filters << (parts[i].contains(pattern) ? parts[i] : parts[i] + " (" + pattern + ")");
    }
    HWND o = qngui::Live(owner);
    QWidget* parent = o && o->widget ? o->widget->window() : nullptr;
    QFileDialog dialog(parent, qngui::ToQt(title), qngui::ToQt(folder), filters.join(";;"));
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile); // the checks are ours, after the default extension
    dialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    if (!name.empty()) dialog.selectFile(qngui::ToQt(name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const QString result = dialog.selectedFiles().front();
    fits = FitsTheCodePage(result);
    chosen = qngui::FromQt(QDir::toNativeSeparators(result));
    return !chosen.empty();
}

static BOOL AskForName(LPOPENFILENAMEA ofn, bool open_) {
    g_extendedError = 0;
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        g_extendedError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    const DialogTexts& texts = Texts();
    const std::string title =
        ofn->lpstrTitle ? ofn->lpstrTitle : QnUtf8ToAnsi(open_ ? texts.openTitle : texts.saveTitle);
    HWND owner = ofn->hwndOwner;
    const std::string filter_ = BarFilter(ofn->lpstrFilter);
    const std::string defaultExt_ = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
    const std::string fileName_(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    const DWORD flags_ = ofn->Flags;
    // Where the dialog opens: the folder of the initial name, the caller's folder, the last one
    // taken, or the user's documents.
    std::string folder = FolderOf(fileName_);
    if (folder.empty() && ofn->lpstrInitialDir) folder = ofn->lpstrInitialDir;
    if (folder.empty()) folder = g_lastFolder;
    if (folder.empty()) folder = qngui::FromQt(QDir::homePath());
    std::string name = fileName_.substr(NameStart(fileName_));
    QnAuto::FileDialogRecord record;
    record.open = open_;
    record.filter = filter_;
    record.defaultExt = defaultExt_;
    record.initialName = fileName_;
    record.flags = flags_;
    record.folder = folder;
    g_fileDialogs.push_back(std::move(record));

    bool scripted = false; // once answered from the queue, never by a person
    for (;;) {
        std::string chosen;
        bool fits = true;
        if (!g_fileAnswers.empty()) {
            scripted = true;
            chosen = g_fileAnswers.front();
            g_fileAnswers.pop_front();
            if (chosen.empty()) return FALSE;
        } else if (scripted || !QnHasGuiApplication() ||
                   QGuiApplication::platformName() == QLatin1String("offscreen") ||
                   !AskAPerson(open_, filter_, title, folder, name, owner, chosen, fits)) {
            return FALSE;
        }
        // Blanks around a typed name are dropped, as Windows' dialog drops them.
        const size_t first = chosen.find_first_not_of(' ');
        chosen = first == std::string::npos ? std::string() : chosen.substr(first, chosen.find_last_not_of(' ') - first + 1);
        std::string refusal;
        const std::string shown = chosen.substr(NameStart(chosen));
        if (!fits) {
            refusal = Say(texts.notInCodePage, shown);
        } else if (QnCheckWindowsPath(chosen.c_str()) != ERROR_SUCCESS || shown.empty()) {
            refusal = Say(texts.invalid, shown);
        } else {
            if (!defaultExt_.empty() && shown.find('.') == std::string::npos) chosen += "." + defaultExt_;
            const std::string full = chosen.substr(NameStart(chosen));
            bool isFolder = false;
            const bool exists = Exists(chosen, &isFolder);
            const std::string parent = FolderOf(chosen);
            if (exists && isFolder) {
                refusal = Say(texts.invalid, full);
            } else if (!parent.empty() && !Exists(parent)) {
                refusal = Say(texts.noFolder, parent);
            } else if (open_ && !exists && (flags_ & OFN_FILEMUSTEXIST)) {
                refusal = Say(texts.notFound, full);
            } else if (!open_ && exists && (flags_ & OFN_OVERWRITEPROMPT)) {
                if (MessageBoxA(owner, Say(texts.replace, full).c_str(), title.c_str(),
                                MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
                    folder = parent;
                    name = full;
                    continue;
                }
            }
        }
        if (!refusal.empty()) {
            MessageBoxA(owner, refusal.c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
            if (!FolderOf(chosen).empty()) folder = FolderOf(chosen);
            name = chosen.substr(NameStart(chosen));
            continue;
        }
        if (chosen.size() >= ofn->nMaxFile) {
            g_extendedError = FNERR_BUFFERTOOSMALL;
            return FALSE;
        }
        std::memcpy(ofn->lpstrFile, chosen.c_str(), chosen.size() + 1);
        const size_t nameAt = NameStart(chosen);
        const size_t dot = chosen.find('.', nameAt);
        ofn->nFileOffset = WORD(nameAt);
        ofn->nFileExtension = WORD(dot == std::string::npos ? chosen.size() : chosen.rfind('.') + 1);
        g_lastFolder = FolderOf(chosen);
        return TRUE;
    }
}

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    return AskForName(ofn, true);
}
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) {
    return AskForName(ofn, false);
}
DWORD CommDlgExtendedError() {
    return g_extendedError;
}
