// Windows bodies of the resource helpers declared in platform/win/WinResource.h.
#include "platform/win/WinResource.h"

#include <atomic>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace {
std::atomic<HINSTANCE> g_currentResources{nullptr};
} // namespace

std::string QnLoadStringA(HINSTANCE instance, UINT id, bool* found) {
    // With no buffer size, the system hands out a pointer to the text inside the resource.
    LPCWSTR text = nullptr;
    const int length = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (found) *found = length > 0 && text;
    if (length <= 0 || !text) return {};
    return QnWideToAnsi(QnWideStringView(text, size_t(length)));
}

// As in a DLL built with MFC: the module that holds this code until someone sets another.
HINSTANCE AfxGetResourceHandle() {
    HINSTANCE current = g_currentResources.load();
    return current ? current : QnModuleFromAddress(reinterpret_cast<const void*>(&AfxGetResourceHandle));
}

void AfxSetResourceHandle(HINSTANCE instance) {
    g_currentResources.store(instance);
}
