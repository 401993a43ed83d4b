// String tables: the strings of a module's resources, in UTF-16 and in the ANSI code page.
#include "platform/win/WinResource.h"

#include <algorithm>
#include <cstring>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace {

bool FindModuleString(HINSTANCE instance, UINT id, std::u16string_view& text) {
    const QnResourceSet* set = QnModuleResources(instance);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!set->FindString(id, text)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    return true;
}

} // namespace

std::string QnLoadStringA(HINSTANCE instance, UINT id, bool* found) {
    std::u16string_view text;
    const bool ok = FindModuleString(instance, id, text);
    if (found) *found = ok;
    return ok ? QnWideToAnsi(text) : std::string();
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (!buffer || bufferMax <= 0) return 0;
    std::u16string_view text;
    if (!FindModuleString(instance, id, text)) {
        buffer[0] = '\0';
        return 0;
    }
    const std::string ansi = QnWideToAnsi(text);
    size_t count = ansi.size();
    if (count > static_cast<size_t>(bufferMax) - 1) {
        // Cut at the last whole character that fits.
        const size_t room = static_cast<size_t>(bufferMax) - 1;
        count = 0;
        while (count < room) {
            const size_t width = IsDBCSLeadByte(static_cast<BYTE>(ansi[count])) ? 2 : 1;
            if (count + width > room) break;
            count += width;
        }
    }
    std::memcpy(buffer, ansi.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (!buffer || bufferMax < 0) return 0;
    std::u16string_view text;
    const bool ok = FindModuleString(instance, id, text);
    if (bufferMax == 0) {
        *reinterpret_cast<LPCWSTR*>(buffer) = ok ? text.data() : nullptr;
        return ok ? static_cast<int>(text.size()) : 0;
    }
    const size_t count = ok ? std::min(text.size(), static_cast<size_t>(bufferMax) - 1) : 0;
    std::copy_n(text.data(), count, buffer);
    buffer[count] = u'\0';
    return static_cast<int>(count);
}
