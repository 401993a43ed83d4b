// A module's own file and loading a module by its full path, over the dynamic loader. Paths are
// the loader's (UTF-8) turned into wide text and back, so no letter goes through the ANSI code
// page.
#include "platform/win/ModuleFiles.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/win/BaseInternal.h"
#include "platform/win/WinNls.h"

using namespace qnbase;

namespace {

std::string NativeOf(QnWideStringView path) {
    std::string native = QnWideToUtf8(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

bool IsFullPath(QnWideStringView path) {
    if (path.empty()) return false;
    if (path[0] == u'/' || path[0] == u'\\') return true;
    // "X:\" and "X:/", as the Windows paths of the tests spell them.
    return path.size() > 2 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
}

} // namespace

QnWideString QnModuleFileNameW(HMODULE module) {
    std::string path;
    void* self = ::dlopen(nullptr, RTLD_NOW);
    if (self) ::dlclose(self);
    if (!module || module == self) {
        std::vector<char> exe(4096);
        const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
        if (n > 0) path.assign(exe.data(), static_cast<size_t>(n));
    } else {
        link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
    }
    return QnUtf8ToWide(path);
}

QnWideString QnFolderOfPath(QnWideStringView path) {
    const size_t cut = path.find_last_of(u"\\/");
    return cut == QnWideStringView::npos ? QnWideString() : QnWideString(path.substr(0, cut + 1));
}

bool QnIsFileW(QnWideStringView path) {
    struct stat st {};
    return !path.empty() && ::stat(NativeOf(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

HMODULE QnLoadModuleByFullPath(QnWideStringView path) {
    if (!IsFullPath(path)) {
        g_lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const std::string native = NativeOf(path);
    void* h = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        struct stat st {};
        g_lastError = ::stat(native.c_str(), &st) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    return static_cast<HMODULE>(h);
}
