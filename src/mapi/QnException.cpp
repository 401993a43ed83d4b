#include "mapi/QnException.h"

#include <cstdio>

#include "mapi/QnFsPath.h"
#include "persist/QnMemoryArchive.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"

namespace {

// "%#x" of a 32-bit code: 0x and lower-case digits, or "0" for zero.
std::string HexCode(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof(text), "%#x", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    return text;
}

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

std::string QnSourceFileName(const char* path) {
    std::string name = QnFsPath(path).GetFileName().Str();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

namespace Error {

// ---- texts -----------------------------------------------------------------------------------

#define QN_MAPI_NAME(name)                                                                                   \
    MapiErrorName {                                                                                          \
        name, #name                                                                                          \
    }
#define QN_MAPI_DESCRIBED(name, description)                                                                 \
    MapiErrorName {                                                                                          \
        name, description " (" #name ")"                                                                     \
    }

const std::array<MapiErrorName, 74> MapiErrorNames = {{
    QN_MAPI_NAME(MAPI_E_INTERFACE_NOT_SUPPORTED),
    QN_MAPI_NAME(MAPI_E_CALL_FAILED),
    QN_MAPI_NAME(MAPI_E_NO_SUPPORT),
    QN_MAPI_NAME(MAPI_E_BAD_CHARWIDTH),
    QN_MAPI_DESCRIBED(MAPI_E_STRING_TOO_LONG, "Text string is too long"),
    QN_MAPI_DESCRIBED(MAPI_E_UNKNOWN_FLAGS, "Unknown flags"),
    QN_MAPI_DESCRIBED(MAPI_E_INVALID_ENTRYID, "Invalid object entry id"),
    QN_MAPI_NAME(MAPI_E_INVALID_OBJECT),
    QN_MAPI_NAME(MAPI_E_OBJECT_CHANGED),
    QN_MAPI_NAME(MAPI_E_OBJECT_DELETED),
    QN_MAPI_NAME(MAPI_E_BUSY),
    QN_MAPI_NAME(MAPI_E_NOT_ENOUGH_DISK),
    QN_MAPI_NAME(MAPI_E_NOT_ENOUGH_RESOURCES),
    QN_MAPI_DESCRIBED(MAPI_E_NOT_FOUND, "Element not found"),
    QN_MAPI_NAME(MAPI_E_VERSION),
    QN_MAPI_DESCRIBED(MAPI_E_LOGON_FAILED, "MAPI logon failed"),
    QN_MAPI_NAME(MAPI_E_SESSION_LIMIT),
    QN_MAPI_DESCRIBED(MAPI_E_USER_CANCEL, "Action canceled by the user"),
    QN_MAPI_NAME(MAPI_E_UNABLE_TO_ABORT),
    QN_MAPI_DESCRIBED(MAPI_E_NETWORK_ERROR, "Network error"),
    QN_MAPI_DESCRIBED(MAPI_E_DISK_ERROR, "File system error or PST file size exceeded 2GB"),
    QN_MAPI_DESCRIBED(MAPI_E_NO_ACCESS, "Access denied"),
    QN_MAPI_NAME(MAPI_E_TOO_COMPLEX),
    QN_MAPI_NAME(MAPI_E_BAD_COLUMN),
    QN_MAPI_NAME(MAPI_E_EXTENDED_ERROR),
    QN_MAPI_NAME(MAPI_E_COMPUTED),
    QN_MAPI_NAME(MAPI_E_CORRUPT_DATA),
    QN_MAPI_NAME(MAPI_E_UNCONFIGURED),
    QN_MAPI_NAME(MAPI_E_FAILONEPROVIDER),
    QN_MAPI_NAME(MAPI_E_UNKNOWN_CPID),
    QN_MAPI_NAME(MAPI_E_UNKNOWN_LCID),
    QN_MAPI_NAME(MAPI_E_PASSWORD_CHANGE_REQUIRED),
    QN_MAPI_NAME(MAPI_E_PASSWORD_EXPIRED),
    QN_MAPI_NAME(MAPI_E_INVALID_WORKSTATION_ACCOUNT),
    QN_MAPI_NAME(MAPI_E_INVALID_ACCESS_TIME),
    QN_MAPI_NAME(MAPI_E_ACCOUNT_DISABLED),
    QN_MAPI_NAME(MAPI_E_END_OF_SESSION),
    QN_MAPI_NAME(MAPI_E_UNKNOWN_ENTRYID),
    QN_MAPI_NAME(MAPI_E_MISSING_REQUIRED_COLUMN),
    QN_MAPI_NAME(MAPI_W_NO_SERVICE),
    QN_MAPI_NAME(MAPI_E_BAD_VALUE),
    QN_MAPI_NAME(MAPI_E_INVALID_TYPE),
    QN_MAPI_NAME(MAPI_E_TYPE_NO_SUPPORT),
    QN_MAPI_NAME(MAPI_E_UNEXPECTED_TYPE),
    QN_MAPI_NAME(MAPI_E_TOO_BIG),
    QN_MAPI_NAME(MAPI_E_DECLINE_COPY),
    QN_MAPI_NAME(MAPI_E_UNEXPECTED_ID),
    QN_MAPI_NAME(MAPI_W_ERRORS_RETURNED),
    QN_MAPI_NAME(MAPI_E_UNABLE_TO_COMPLETE),
    QN_MAPI_NAME(MAPI_E_TIMEOUT),
    QN_MAPI_NAME(MAPI_E_TABLE_EMPTY),
    QN_MAPI_NAME(MAPI_E_TABLE_TOO_BIG),
    QN_MAPI_NAME(MAPI_E_INVALID_BOOKMARK),
    QN_MAPI_NAME(MAPI_W_POSITION_CHANGED),
    QN_MAPI_NAME(MAPI_W_APPROX_COUNT),
    QN_MAPI_NAME(MAPI_E_WAIT),
    QN_MAPI_NAME(MAPI_E_CANCEL),
    QN_MAPI_NAME(MAPI_E_NOT_ME),
    QN_MAPI_NAME(MAPI_W_CANCEL_MESSAGE),
    QN_MAPI_NAME(MAPI_E_CORRUPT_STORE),
    QN_MAPI_NAME(MAPI_E_NOT_IN_QUEUE),
    QN_MAPI_NAME(MAPI_E_NO_SUPPRESS),
    QN_MAPI_NAME(MAPI_E_COLLISION),
    QN_MAPI_NAME(MAPI_E_NOT_INITIALIZED),
    QN_MAPI_NAME(MAPI_E_NON_STANDARD),
    QN_MAPI_NAME(MAPI_E_NO_RECIPIENTS),
    QN_MAPI_NAME(MAPI_E_SUBMITTED),
    QN_MAPI_NAME(MAPI_E_HAS_FOLDERS),
    QN_MAPI_NAME(MAPI_E_HAS_MESSAGES),
    QN_MAPI_NAME(MAPI_E_FOLDER_CYCLE),
    QN_MAPI_NAME(MAPI_W_PARTIAL_COMPLETION),
    QN_MAPI_NAME(MAPI_E_AMBIGUOUS_RECIP),
    QN_MAPI_NAME(MAPI_E_INVALID_PARAMETER),
    QN_MAPI_NAME(MAPI_E_NOT_ENOUGH_MEMORY),
}};

#undef QN_MAPI_NAME
#undef QN_MAPI_DESCRIBED

std::string SystemMessageText(HRESULT code) {
    if (code == 0) return std::string();
    LPSTR buffer = nullptr;
    // The user's default language (LANG_NEUTRAL, SUBLANG_DEFAULT).
    const DWORD language = 0x0400;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), language, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text;
    if (buffer) {
        if (length) text.assign(buffer, length);
        LocalFree(buffer);
    }
    return text;
}

std::string MapiErrorText(HRESULT code) {
    std::string name;
    bool found = false;
    if (code != 0) {
        for (const MapiErrorName& row : MapiErrorNames) {
            if (row.code == code) {
                name = row.text;
                found = true;
                break;
            }
        }
    }
    if (!found) name = SystemMessageText(code);
    return name + " (" + HexCode(code) + ").";
}

std::string TrimBlanks(const std::string& text) {
    // Walk by characters: a lead byte takes its trail byte with it.
    size_t first = std::string::npos;
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t width = IsDBCSLeadByte(c) && i + 1 < text.size() ? 2 : 1;
        if (width == 2 || !IsBlank(c)) {
            if (first == std::string::npos) first = i;
            end = i + width;
        }
        i += width;
    }
    if (first == std::string::npos) return std::string();
    return text.substr(first, end - first);
}

std::string ComErrorText(HRESULT code, const std::string& description) {
    std::string message = SystemMessageText(code);
    if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0)
        message.erase(message.size() - 2);
    else if (!message.empty() && message.back() == '\n')
        message.pop_back();
    if (message.empty()) {
        const auto value = static_cast<std::uint32_t>(code);
        char text[64];
        if (value >= 0x80040201u && value <= 0x8004FFFFu)
            std::snprintf(text, sizeof(text), "IDispatch error #%d", static_cast<int>(value - 0x80040200u));
        else
            std::snprintf(text, sizeof(text), "Unknown error 0x%0X", static_cast<unsigned>(value));
        message = text;
    }
    if (description.empty()) return message;
    return description + " - " + message;
}

// ---- QnException -----------------------------------------------------------------------------

QnException::QnException(const char* file, int line) : QnException(file, nullptr, line) {}

QnException::QnException(const char* file, const char* function, int line)
    : file_(file ? QnFsPath(file).GetFileName().Str() : std::string()), function_(function ? function : ""),
      line_(line) {}

QnException::~QnException() = default;

void QnException::Store(QnMemoryArchive& archive) const {
    archive.WriteString(file_);
    archive.WriteString(function_);
    archive.WriteInt(line_);
}

void QnException::Load(QnMemoryArchive& archive) {
    archive.ReadString(file_);
    archive.ReadString(function_);
    archive.ReadInt(line_);
}

int QnException::ShowMessage(UINT style, const std::string& note) const {
    std::string text = TrimBlanks(GetMessage());
    if (!text.empty() && !note.empty()) text += "\n\n" + note;
    if (text.empty()) {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), ", Line: %d", static_cast<int>(line_));
        text = "Unknown error occured\nFile: " + file_ + buffer;
    }
    return MessageBoxA(nullptr, text.c_str(), "Error", style);
}

// ---- QnExceptionCommon -----------------------------------------------------------------------

QnExceptionCommon::QnExceptionCommon(const char* file, const char* function, int line)
    : QnException(file, function, line) {}

QnExceptionCommon::QnExceptionCommon(HRESULT code, std::string message, const char* file,
                                     const char* function, int line)
    : QnException(file, function, line), code_(code), message_(std::move(message)) {}

QnExceptionCommon::~QnExceptionCommon() = default;

std::string QnExceptionCommon::GetMessage() const {
    const std::string system = TrimBlanks(SystemMessageText(code_));
    std::string text;
    if (!system.empty())
        text = system + " (" + HexCode(code_) + ")\n\n" + message_;
    else
        text = "(" + HexCode(code_) + ") " + message_;
    return TrimBlanks(text);
}

std::unique_ptr<QnException> QnExceptionCommon::Clone() const {
    return std::make_unique<QnExceptionCommon>(*this);
}

void QnExceptionCommon::Store(QnMemoryArchive& archive) const {
    QnException::Store(archive);
    archive.WriteInt(code_);
    archive.WriteString(message_);
}

void QnExceptionCommon::Load(QnMemoryArchive& archive) {
    QnException::Load(archive);
    archive.ReadInt(code_);
    archive.ReadString(message_);
}

// ---- QnExceptionMAPI -------------------------------------------------------------------------

QnExceptionMAPI::QnExceptionMAPI(HRESULT code, std::string message, const char* file, const char* function,
                                 int line)
    : QnExceptionCommon(code, std::move(message), file, function, line) {}

QnExceptionMAPI::~QnExceptionMAPI() = default;

std::string QnExceptionMAPI::GetMessage() const {
    std::string text = MapiErrorText(GetCode());
    if (GetText().empty()) return text;
    return GetText() + " \n" + text;
}

std::unique_ptr<QnException> QnExceptionMAPI::Clone() const {
    return std::make_unique<QnExceptionMAPI>(*this);
}

// ---- QnExceptionText -------------------------------------------------------------------------

QnExceptionText::QnExceptionText(const char* file, int line) : QnException(file, line) {}

QnExceptionText::QnExceptionText(const char* file, const char* function, int line)
    : QnException(file, function, line) {}

QnExceptionText::~QnExceptionText() = default;

std::string QnExceptionText::GetMessage() const {
    return message_;
}

std::unique_ptr<QnException> QnExceptionText::Clone() const {
    return std::make_unique<QnExceptionText>(*this);
}

void QnExceptionText::Store(QnMemoryArchive& archive) const {
    QnException::Store(archive);
    archive.WriteString(message_);
}

void QnExceptionText::Load(QnMemoryArchive& archive) {
    QnException::Load(archive);
    archive.ReadString(message_);
}

} // namespace Error

int AppMessageBox(const std::string& text, UINT style) {
    return MessageBoxA(nullptr, text.c_str(), QnApplicationTitle, style);
}
