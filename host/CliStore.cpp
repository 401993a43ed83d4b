#include "host/CliStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <locale.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <wctype.h>

#include "engine/QnSBinary.h"
#include "host/CliOptions.h"
#include "host/CliText.h"
#include "mapi/QnException.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "resources/resource.h"

namespace cli {

namespace {

// Whether `path` (ANSI, as the run writes it) names the store's file: the same device and inode,
// so a symbolic or hard link to it counts too.
bool IsStoreFile(const std::string& store, const std::string& path) {
    struct stat a {};
    struct stat b {};
    return ::stat(store.c_str(), &a) == 0 && ::stat(QnNativePath(path.c_str()).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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
        // A password is a line of text: a file that goes on without one (a device such as
        // /dev/zero, a file that is no password file) is not read on.
        constexpr size_t kLongestPassword = 4096;
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
            if (password.size() == kLongestPassword) {
                std::fclose(f);
                Forget(password);
                throw UsageError{TermText(IDS_CLI_PASSWORD_TOO_LONG, {*o.passwordFile})};
            }
            password += static_cast<char>(c);
        }
        std::fclose(f);
        if (!password.empty() && password.back() == '\r') password.pop_back();
        if (password.empty()) throw UsageError{TermText(IDS_CLI_PASSWORD_EMPTY, {*o.passwordFile})};
    } else if (const char* env = std::getenv("FERNWICK_PST_PASSWORD")) {
        password = env;
    }
    return password;
}

// Asks for the password on the terminal, without echo; empty when there is no terminal.
std::string AskPassword(const std::string& path) {
    if (!isatty(STDIN_FILENO)) return {};
    std::fputs(TermText(IDS_CLI_PASSWORD_PROMPT, {path}).c_str(), stderr);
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

} // namespace

bool RefuseStoreAsOutput(const std::string& store, const std::string& option, const std::string& path) {
    if (path.empty() || !IsStoreFile(store, path)) return false;
    PrintError(Text(IDS_CLI_OUTPUT_IS_STORE, {option, path}));
    return true;
}

bool RefuseReadFileAsOutput(const std::string& option, const std::string& path, const std::string& read,
                            const std::string& what) {
    if (path.empty() || read.empty()) return false;
    bool same = QnSameFile(path.c_str(), read.c_str());
    if (!same) {
        std::error_code e1, e2;
        const std::filesystem::path a = std::filesystem::weakly_canonical(QnNativePath(path.c_str()), e1);
        const std::filesystem::path b = std::filesystem::weakly_canonical(QnNativePath(read.c_str()), e2);
        same = !e1 && !e2 && a == b;
    }
    if (!same) return false;
    PrintError(Text(IDS_CLI_OUTPUT_IS_READ, {option, path, what}));
    return true;
}

int OpenMailbox(const std::string& path, Mailbox& box, const Options& o) {
    IMsgStore* raw = nullptr;
    std::string error;
    const StoreKind kind = KindOfStoreFile(path);
    if (kind == StoreKind::Other) {
        PrintTermError(TermText(IDS_CLI_NOT_A_STORE, {path}));
        return kExitError;
    }
    if (kind == StoreKind::Unreadable) {
        PrintTermError(TermText(IDS_CLI_STORE_UNREADABLE, {path, std::strerror(errno)}));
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
        if (hr == MAPI_E_LOGON_FAILED) error += Text(IDS_CLI_GIVE_PASSWORD);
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
            Error::QnExceptionMAPI(hr, Text(IDS_CLI_FAILED_SESSION), nullptr, nullptr, 0).GetMessage());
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
        PrintError(Error::QnExceptionMAPI(FAILED(hr) ? hr : MAPI_E_NOT_FOUND, Text(IDS_CLI_FAILED_OPEN_STORE),
                                          nullptr, nullptr, 0)
                       .GetMessage());
        return kExitError;
    }
    hr = box.session.OpenMsgStore(QnSBinary(rows->aRow[0].lpProps[0].Value.bin), box.store, MAPI_BEST_ACCESS);
    if (FAILED(hr) || box.store.IsEmpty()) {
        PrintError(Error::QnExceptionMAPI(FAILED(hr) ? hr : E_FAIL, Text(IDS_CLI_FAILED_OPEN_STORE), nullptr,
                                          nullptr, 0)
                       .GetMessage());
        return kExitError;
    }
    return kExitOk;
}

std::string TextValue(const SPropValue& v) {
    return PROP_TYPE(v.ulPropTag) == PT_STRING8 && v.Value.lpszA ? std::string(v.Value.lpszA) : std::string();
}

HRESULT ListFolders(const QnIMsgStore& store, std::vector<FolderEntry>& out,
                    std::vector<std::string>* damaged) {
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
            std::vector<BYTE> storage(CbNewSPropTagArray(5));
            auto* cols = reinterpret_cast<LPSPropTagArray>(storage.data());
            cols->cValues = 5;
            cols->aulPropTag[0] = PR_ENTRYID;
            cols->aulPropTag[1] = PR_DISPLAY_NAME;
            cols->aulPropTag[2] = PR_CONTENT_COUNT;
            cols->aulPropTag[3] = PROP_TAG(PT_UNICODE, PROP_ID(PR_DISPLAY_NAME));
            cols->aulPropTag[4] = PR_QN_DAMAGE;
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
                std::string damage = p[4].ulPropTag == PR_QN_DAMAGE && p[4].Value.lpszW
                                         ? QnWideToUtf8(std::u16string_view(p[4].Value.lpszW))
                                         : std::string();
                out.push_back({childPath,
                               std::string(reinterpret_cast<char*>(p[0].Value.bin.lpb), p[0].Value.bin.cb),
                               count, childUtf8, damage});
                if (depth < 64 &&
                    FAILED(hr = walk(QnSBinary(p[0].Value.bin), childPath, childUtf8, depth + 1))) {
                    if (!damaged) return hr;
                    damaged->push_back(
                        Text(IDS_CLI_FOLDERS_BELOW,
                             {childPath, Error::QnExceptionMAPI(hr, "", nullptr, nullptr, 0).GetMessage()}));
                }
            }
            return S_OK;
        };
    return walk(QnSBinary(top->Value.bin), "", "", 0);
}

namespace {

// The provider's account of damage on a folder or the store (UTF-8); empty when there is none.
template <class Wrapper> std::string DamageOf(const Wrapper& object) {
    QnSPropValue v;
    if (object.IsEmpty() || FAILED(object.GetOneProp(PR_QN_DAMAGE, v)) || !v.Get() ||
        v->ulPropTag != PR_QN_DAMAGE || !v->Value.lpszW)
        return {};
    return QnWideToUtf8(std::u16string_view(v->Value.lpszW));
}

} // namespace

std::string FolderDamage(const QnIMAPIFolder& folder) {
    return DamageOf(folder);
}

std::string StoreDamage(const QnIMsgStore& store) {
    return DamageOf(store);
}

std::string Utf8ForTerminal(const std::string& utf8) {
    return TerminalIsUtf8() ? utf8 : ForTerminal(QnUtf8ToAnsi(utf8));
}

std::string Shown(const FolderEntry& f) {
    return TerminalIsUtf8() ? f.pathUtf8 : f.path;
}

std::string ListedPath(const FolderEntry& f) {
    std::string out;
    for (char c : Shown(f)) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

namespace {

// A folder's name typed in the terminal's encoding, without letter case: Outlook's folder names
// do not tell case apart.
std::string Folded(const std::string& text) {
    if (!TerminalIsUtf8()) return QnLowerAnsi(text);
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    QnWideString wide = QnUtf8ToWide(text);
    for (auto& c : wide)
        c = static_cast<WCHAR>(utf8 ? towlower_l(static_cast<wint_t>(c), utf8)
                                    : towlower(static_cast<wint_t>(c)));
    return QnWideToUtf8(wide);
}

// The folders whose path is `typed`, in --list order: those spelt exactly so (as --list shows
// them, too), else those that differ only in letter case.
std::vector<const FolderEntry*> FoldersNamed(const std::vector<FolderEntry>& folders,
                                             const std::string& typed) {
    std::vector<const FolderEntry*> exact, blind;
    const std::string folded = Folded(typed);
    for (const auto& f : folders) {
        if (Shown(f) == typed || ListedPath(f) == typed)
            exact.push_back(&f);
        else if (Folded(Shown(f)) == folded || Folded(ListedPath(f)) == folded)
            blind.push_back(&f);
    }
    return exact.empty() ? blind : exact;
}

} // namespace

const FolderEntry* FindFolder(const std::vector<FolderEntry>& folders, const std::string& typed) {
    std::vector<const FolderEntry*> named = FoldersNamed(folders, typed);
    size_t which = 1;
    std::string path = typed;
    // "PATH[N]": the N-th of the folders that share PATH, unless a folder is named so itself.
    if (named.empty() && typed.size() > 3 && typed.back() == ']') {
        const size_t open = typed.rfind('[');
        const std::string digits =
            open == std::string::npos ? std::string() : typed.substr(open + 1, typed.size() - open - 2);
        if (!digits.empty() && digits.size() < 6 &&
            digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0') {
            path = typed.substr(0, open);
            which = std::stoul(digits);
            named = FoldersNamed(folders, path);
            if (!named.empty() && which > named.size()) {
                PrintTermError(
                    TermText(CountId(IDS_CLI_NOT_SO_MANY_FOLDERS, static_cast<long long>(named.size())),
                             {std::to_string(named.size()), path, std::to_string(which)}));
                return nullptr;
            }
        }
    }
    if (named.empty()) {
        PrintTermError(TermText(IDS_CLI_NO_SUCH_FOLDER, {typed}));
        return nullptr;
    }
    if (named.size() > 1 && path == typed)
        PrintTermError(TermText(IDS_CLI_NOTE,
                                {TermText(IDS_CLI_FIRST_OF_FOLDERS, {std::to_string(named.size()), typed})}));
    return named[which - 1];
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

int OpenFolderByPath(const Mailbox& box, const std::string& path, QnIMAPIFolder& folder) {
    std::vector<FolderEntry> folders;
    if (HRESULT hr = ListFolders(box.store, folders); FAILED(hr)) {
        PrintError(
            Error::QnExceptionMAPI(hr, Text(IDS_CLI_FAILED_OPEN_FOLDER), nullptr, nullptr, 0).GetMessage());
        return kExitError;
    }
    const FolderEntry* found = FindFolder(folders, path);
    if (!found) return kExitError;
    QnSPropValue storeId;
    HRESULT hr = box.store.GetOneProp(PR_ENTRYID, storeId);
    if (FAILED(hr) || !storeId.Get() || PROP_TYPE(storeId->ulPropTag) != PT_BINARY) {
        PrintError(Text(IDS_CLI_FAILED_STORE_ID));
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
            Error::QnExceptionMAPI(hr, Text(IDS_CLI_FAILED_OPEN_STORE), nullptr, nullptr, 0).GetMessage());
        return kExitError;
    }
    hr = store.OpenFolder(folderHex, folder, MAPI_BEST_ACCESS);
    if (FAILED(hr) || folder.IsEmpty()) {
        PrintError(
            Error::QnExceptionMAPI(hr, Text(IDS_CLI_FAILED_OPEN_FOLDER), nullptr, nullptr, 0).GetMessage());
        return kExitError;
    }
    return kExitOk;
}

} // namespace cli
