// Windows bodies of the system-text helpers declared in platform/win/WinMessage.h.
#include "platform/win/WinMessage.h"

std::string QnSystemMessageText(DWORD messageId, DWORD languageId) {
    LPSTR buffer = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        messageId, languageId, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = n && buffer ? std::string(buffer, n) : std::string();
    if (buffer) LocalFree(buffer);
    // A language the system has no text in: its own choice.
    if (text.empty() && languageId != 0) return QnSystemMessageText(messageId, 0);
    return text;
}

std::string QnSystemMessageText(DWORD messageId) {
    return QnSystemMessageText(messageId, 0);
}
