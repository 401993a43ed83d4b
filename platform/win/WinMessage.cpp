// System message texts (the English texts Windows gives for the codes this system can meet) and
// the message box seam.
#include "platform/win/WinMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/win/WinBase.h"
#include "platform/win/WinError.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"

namespace {

// System error codes.
const std::unordered_map<DWORD, const char*>& Win32Texts() {
    static const std::unordered_map<DWORD, const char*> texts = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {12, "The access code is invalid."},
        {13, "The data is invalid."},
        {14, "Not enough memory resources are available to complete this operation."},
        {15, "The system cannot find the drive specified."},
        {17, "The system cannot move the file to a different disk drive."},
        {18, "There are no more files."},
        {19, "The media is write protected."},
        {21, "The device is not ready."},
        {25, "The drive cannot locate a specific area or track on the disk."},
        {29, "The system cannot write to the specified device."},
        {30, "The system cannot read from the specified device."},
        {31, "A device attached to the system is not functioning."},
        {32, "The process cannot access the file because it is being used by another process."},
        {33, "The process cannot access the file because another process has locked a portion of the file."},
        {38, "Reached the end of the file."},
        {39, "The disk is full."},
        {50, "The request is not supported."},
        {80, "The file exists."},
        {82, "The directory or file cannot be created."},
        {87, "The parameter is incorrect."},
        {109, "The pipe has been ended."},
        {110, "The system cannot open the device or file specified."},
        {111, "The file name is too long."},
        {112, "There is not enough space on the disk."},
        {120, "This function is not supported on this system."},
        {122, "The data area passed to a system call is too small."},
        {123, "The filename, directory name, or volume label syntax is incorrect."},
        {126, "The specified module could not be found."},
        {127, "The specified procedure could not be found."},
        {131, "An attempt was made to move the file pointer before the beginning of the file."},
        {145, "The directory is not empty."},
        {223, "The file size exceeds the limit allowed and cannot be saved."},
        {161, "The specified path is invalid."},
        {170, "The requested resource is in use."},
        {183, "Cannot create a file when that file already exists."},
        {193, "%1 is not a valid Win32 application."},
        {203, "The system could not find the environment option that was entered."},
        {206, "The filename or extension is too long."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {267, "The directory name is invalid."},
        {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
        {998, "Invalid access to memory location."},
        {1009, "The configuration registry database is corrupt."},
        {1010, "The configuration registry key is invalid."},
        {1011, "The configuration registry key could not be opened."},
        {1012, "The configuration registry key could not be read."},
        {1013, "The configuration registry key could not be written."},
        {1015, "The registry is corrupted. The structure of one of the files containing registry data is "
               "corrupted, or the system's memory image of the file is corrupted, or the file could not be "
               "recovered because the alternate copy or log was absent or corrupted."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
        {1117, "The request could not be performed because of an I/O device error."},
        {1223, "The operation was canceled by the user."},
        {1400, "Invalid window handle."},
        {1812, "The specified image file did not contain a resource section."},
        {1813, "The specified resource type cannot be found in the image file."},
        {1814, "The specified resource name cannot be found in the image file."},
        {1815, "The specified resource language ID cannot be found in the image file."},
        {1921, "The name of the file cannot be resolved by the system."},
    };
    return texts;
}

// Polish texts of the system error codes that a user of the exporter meets (files, folders,
// disks); the other codes have their English text only. UTF-8, handed out in the ANSI code page.
const std::unordered_map<DWORD, const char*>& PolishWin32Texts() {
    static const std::unordered_map<DWORD, const char*> texts = {
        {0, "Operacja zakończona pomyślnie."},
        {2, "Nie można odnaleźć określonego pliku."},
        {3, "Nie można odnaleźć określonej ścieżki."},
        {4, "System nie może otworzyć pliku."},
        {5, "Odmowa dostępu."},
        {19, "Nośnik jest chroniony przed zapisem."},
        {32, "Proces nie może uzyskać dostępu do pliku, ponieważ jest on używany przez inny proces."},
        {39, "Dysk jest pełny."},
        {80, "Plik istnieje."},
        {82, "Nie można utworzyć katalogu lub pliku."},
        {110, "System nie może otworzyć określonego urządzenia lub pliku."},
        {111, "Nazwa pliku jest za długa."},
        {112, "Za mało miejsca na dysku."},
        {123, "Nazwa pliku, nazwa katalogu lub składnia etykiety woluminu jest niepoprawna."},
        {145, "Katalog nie jest pusty."},
        {223, "Rozmiar pliku przekracza dozwolony limit i nie można go zapisać."},
        {183, "Nie można utworzyć pliku, który już istnieje."},
        {206, "Nazwa pliku lub rozszerzenie jest za długie."},
        {267, "Nazwa katalogu jest nieprawidłowa."},
        {1117, "Nie można wykonać żądania z powodu błędu urządzenia We/Wy."},
    };
    return texts;
}

// The user's display language, as Windows takes it from the account: here the language of the
// messages of the environment (LC_ALL, LC_MESSAGES, LANG, the first one set), Polish or English.
LANGID UserUILanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        return std::strncmp(value, "pl", 2) == 0 ? MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT)
                                                 : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    }
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

// The language of system texts on this thread (SetThreadUILanguage); the user's until set.
thread_local LANGID g_uiLanguage = UserUILanguage();

// Result codes outside FACILITY_WIN32.
const std::unordered_map<DWORD, const char*>& ResultTexts() {
    static const std::unordered_map<DWORD, const char*> texts = {
        {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure"},
        {static_cast<DWORD>(E_NOTIMPL), "Not implemented"},
        {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported"},
        {static_cast<DWORD>(E_POINTER), "Invalid pointer"},
        {static_cast<DWORD>(E_ABORT), "Operation aborted"},
        {static_cast<DWORD>(E_FAIL), "Unspecified error"},
        {static_cast<DWORD>(DISP_E_UNKNOWNINTERFACE), "Unknown interface."},
        {static_cast<DWORD>(DISP_E_MEMBERNOTFOUND), "Member not found."},
        {static_cast<DWORD>(DISP_E_PARAMNOTFOUND), "Parameter not found."},
        {static_cast<DWORD>(DISP_E_TYPEMISMATCH), "Type mismatch."},
        {static_cast<DWORD>(DISP_E_UNKNOWNNAME), "Unknown name."},
        {static_cast<DWORD>(DISP_E_NONAMEDARGS), "No named arguments."},
        {static_cast<DWORD>(DISP_E_BADVARTYPE), "Bad variable type."},
        {static_cast<DWORD>(DISP_E_EXCEPTION), "Exception occurred."},
        {static_cast<DWORD>(DISP_E_OVERFLOW), "Out of present range."},
        {static_cast<DWORD>(DISP_E_BADINDEX), "Invalid index."},
        {static_cast<DWORD>(DISP_E_BADPARAMCOUNT), "Invalid number of parameters."},
        {static_cast<DWORD>(DISP_E_PARAMNOTOPTIONAL), "Parameter not optional."},
        {static_cast<DWORD>(STG_E_INVALIDFUNCTION), "Unable to perform requested operation."},
        {static_cast<DWORD>(STG_E_FILENOTFOUND), "%1 could not be found."},
        {static_cast<DWORD>(STG_E_ACCESSDENIED), "Access Denied."},
        {static_cast<DWORD>(STG_E_INVALIDPOINTER), "Invalid pointer error."},
        {static_cast<DWORD>(STG_E_MEDIUMFULL), "There is insufficient disk space to complete operation."},
        {static_cast<DWORD>(STG_E_READFAULT), "A disk error occurred during a read operation."},
        {static_cast<DWORD>(STG_E_WRITEFAULT), "A disk error occurred during a write operation."},
        {static_cast<DWORD>(STG_E_INVALIDPARAMETER), "Invalid parameter error."},
        {static_cast<DWORD>(CLASS_E_NOAGGREGATION),
         "Class does not support aggregation (or class object is remote)"},
        {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
        {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered"},
        {static_cast<DWORD>(REGDB_E_READREGDB), "Could not read key from registry"},
        {static_cast<DWORD>(REGDB_E_WRITEREGDB), "Could not write key to registry"},
        {static_cast<DWORD>(CO_E_NOTINITIALIZED), "CoInitialize has not been called."},
        {static_cast<DWORD>(CO_E_CLASSSTRING), "Invalid class string"},
        {static_cast<DWORD>(CO_E_DLLNOTFOUND), "DLL for class not found"},
        {static_cast<DWORD>(CO_E_ERRORINDLL), "Error in the DLL"},
        {static_cast<DWORD>(RPC_E_CHANGED_MODE), "Cannot change thread mode after it is set."},
    };
    return texts;
}

const char* FindText(DWORD id) {
    auto hr = static_cast<HRESULT>(id);
    if (id <= 0xFFFF || (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32)) {
        auto it = Win32Texts().find(id & 0xFFFF);
        return it == Win32Texts().end() ? nullptr : it->second;
    }
    auto it = ResultTexts().find(id);
    return it == ResultTexts().end() ? nullptr : it->second;
}

std::mutex g_boxMutex;
QnMessageBoxHandler g_boxHandler;

int DefaultAnswer(UINT style) {
    switch (style & 0xF) {
    case MB_OK:
        return IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL; // OK/Cancel, Yes/No/Cancel, Retry/Cancel, Cancel/Try/Continue
    }
}

} // namespace

std::string QnSystemMessageText(DWORD messageId) {
    return QnSystemMessageText(messageId, 0);
}

std::string QnSystemMessageText(DWORD messageId, DWORD languageId) {
    // Neutral and default languages stand for the thread's user-interface language.
    const WORD primary = PRIMARYLANGID(static_cast<LANGID>(languageId));
    const WORD wanted = primary == LANG_NEUTRAL ? PRIMARYLANGID(g_uiLanguage) : primary;
    auto hr = static_cast<HRESULT>(messageId);
    if (wanted == LANG_POLISH &&
        (messageId <= 0xFFFF || (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32))) {
        auto it = PolishWin32Texts().find(messageId & 0xFFFF);
        if (it != PolishWin32Texts().end()) return QnUtf8ToAnsi(it->second) + "\r\n";
    }
    const char* text = FindText(messageId);
    return text ? std::string(text) + "\r\n" : std::string();
}

LANGID GetThreadUILanguage() {
    return g_uiLanguage;
}

LANGID SetThreadUILanguage(LANGID language) {
    g_uiLanguage = language ? language : UserUILanguage(); // 0: back to the user's
    return g_uiLanguage;
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) *reinterpret_cast<char**>(buffer) = nullptr;
    std::string text = QnSystemMessageText(messageId, languageId);
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    auto length = static_cast<DWORD>(text.size());
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        size_t bytes = std::max<size_t>(text.size() + 1, size);
        auto* memory = static_cast<char*>(std::calloc(bytes, 1));
        if (!memory) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(memory, text.c_str(), text.size() + 1);
        *reinterpret_cast<char**>(buffer) = memory;
        return length;
    }
    if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return length;
}

void* LocalFree(void* memory) {
    std::free(memory);
    return nullptr;
}

namespace {
thread_local const QnWideBoxText* t_wideBox = nullptr;

// The wide texts of the box being shown (none for an ANSI one), for the length of one box.
class WideBoxScope {
public:
    explicit WideBoxScope(const QnWideBoxText* now) : outer_(t_wideBox) { t_wideBox = now; }
    ~WideBoxScope() { t_wideBox = outer_; }
    WideBoxScope(const WideBoxScope&) = delete;
    WideBoxScope& operator=(const WideBoxScope&) = delete;

private:
    const QnWideBoxText* outer_;
};
} // namespace

QnMessageBoxHandler QnSetMessageBoxHandler(QnMessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    QnMessageBoxHandler previous = std::move(g_boxHandler);
    g_boxHandler = std::move(handler);
    return previous;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    QnMessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_boxMutex);
        handler = g_boxHandler;
    }
    if (!handler) return QnDefaultMessageBox(owner, body, title, style);
    // A box of its own, even when shown from within a wide one.
    WideBoxScope scope(nullptr);
    return handler(owner, body, title, style);
}

const QnWideBoxText* QnMessageBoxWideText() {
    return t_wideBox;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
    QnWideBoxText whole;
    if (text) whole.text = text;
    whole.caption = caption ? QnWideString(caption) : QnUtf8ToWide("Error");
    QnMessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_boxMutex);
        handler = g_boxHandler;
    }
    if (!handler) return QnDefaultWideMessageBox(whole, style);
    // Not counted as lost characters: the handler is given the whole texts beside these.
    std::string body, title;
    {
        QnUncountedConversions uncounted;
        body = QnWideToAnsi(whole.text);
        title = QnWideToAnsi(whole.caption);
    }
    WideBoxScope scope(&whole);
    return handler(owner, body, title, style);
}

int QnDefaultWideMessageBox(const QnWideBoxText& box, UINT style) {
    const std::string line = "[" + QnWideToUtf8(box.caption) + "] " + QnWideToUtf8(box.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return DefaultAnswer(style);
}

int QnDefaultMessageBox(HWND, const std::string& body, const std::string& title, UINT style) {
    std::string line = "[" + QnAnsiToUtf8(title) + "] " + QnAnsiToUtf8(body) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return DefaultAnswer(style);
}
