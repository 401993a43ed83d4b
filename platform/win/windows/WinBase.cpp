// Windows bodies of the module helpers declared in platform/win/WinBase.h.
#include "platform/win/WinBase.h"

#include "platform/win/WinNls.h"

HMODULE QnModuleFromAddress(const void* address) {
    if (!address) return GetModuleHandleA(nullptr);
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

std::string QnNativePath(LPCSTR path) {
    return path ? QnAnsiToUtf8(path) : std::string();
}
