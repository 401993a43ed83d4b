// Modules over the dynamic loader: a module handle is the handle that dlopen gives for the shared
// object.
#include "platform/win/BaseInternal.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "platform/win/WinNls.h"

using namespace qnbase;

HMODULE LoadLibraryA(LPCSTR fileName) {
    std::string native = QnNativePath(fileName);
    if (native.empty()) {
        g_lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    void* h = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        struct stat st {};
        g_lastError = (native.find('/') != std::string::npos && ::stat(native.c_str(), &st) == 0)
                          ? ERROR_BAD_EXE_FORMAT
                          : ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    return static_cast<HMODULE>(h);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module) return Fail(ERROR_INVALID_HANDLE);
    if (::dlclose(module) != 0) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    void* h = module ? static_cast<void*>(module) : RTLD_DEFAULT;
    void* sym = ::dlsym(h, name);
    if (!sym) {
        g_lastError = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

HMODULE QnModuleFromAddress(const void* address) {
    if (!address) return static_cast<HMODULE>(::dlopen(nullptr, RTLD_NOW));
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname) return nullptr;
    // A second reference through dlopen gives the module's handle; drop the extra reference.
    void* h = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return static_cast<HMODULE>(h);
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return static_cast<HMODULE>(::dlopen(nullptr, RTLD_NOW));
    void* h = ::dlopen(QnNativePath(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) {
        g_lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    ::dlclose(h);
    return static_cast<HMODULE>(h);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path;
    void* self = ::dlopen(nullptr, RTLD_NOW);
    if (self) ::dlclose(self);
    if (!module || module == self) {
        std::vector<char> exe(4096);
        ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
        if (n > 0) path.assign(exe.data(), static_cast<size_t>(n));
    } else {
        link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
    }
    if (path.empty()) {
        g_lastError = ERROR_MOD_NOT_FOUND;
        return 0;
    }
    std::string ansi = QnUtf8ToAnsi(path);
    if (!buffer || size == 0) {
        g_lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    // As on Windows: a cut name keeps its terminator and reports ERROR_INSUFFICIENT_BUFFER.
    if (ansi.size() >= size) {
        std::memcpy(buffer, ansi.data(), size - 1);
        buffer[size - 1] = '\0';
        g_lastError = ERROR_INSUFFICIENT_BUFFER;
        return size;
    }
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    g_lastError = ERROR_SUCCESS;
    return static_cast<DWORD>(ansi.size());
}
