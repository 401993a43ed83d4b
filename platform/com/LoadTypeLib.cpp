// Loading a type library: from memory, from a file, or from a TYPELIB resource of a module
// ("<module>\N" names resource N), and registering it when asked.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/com/ComPtr.h"
#include "platform/com/TypeLibInternal.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"

namespace {

bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 0x7FFFFFFF;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

HRESULT QnLoadTypeLibFromMemory(const void* bytes, size_t size, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    *lib = nullptr;
    if (!bytes && size) return E_INVALIDARG;
    auto* tl = new (std::nothrow) qncom::QnTypeLib();
    if (!tl) return E_OUTOFMEMORY;
    HRESULT hr;
    try {
        hr = tl->Load(static_cast<const BYTE*>(bytes), size);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        tl->Release();
        return hr;
    }
    *lib = tl;
    return S_OK;
}

// The bytes of the library that `path` names and the absolute path to register it under.
static HRESULT QnFindTypeLibBytes(LPCOLESTR path, std::vector<BYTE>& bytes, std::string& fullPath) {
    if (!path || !*path) return E_INVALIDARG;
    const std::string text = QnUtf8ToAnsi(QnWideToUtf8(path));
    std::string module = text; // ANSI, as the calls below take it
    std::string native = QnNativePath(text.c_str());
    int resource = 1;
    if (!IsFile(native)) {
        // "<module>\N": resource N of the module.
        const size_t cut = text.find_last_of("\\/");
        if (cut == std::string::npos || cut + 1 == text.size()) return TYPE_E_CANTLOADLIBRARY;
        const std::string number = text.substr(cut + 1);
        if (number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos)
            return TYPE_E_CANTLOADLIBRARY;
        resource = std::stoi(number);
        module = text.substr(0, cut);
        native = QnNativePath(module.c_str());
        if (!IsFile(native)) return TYPE_E_CANTLOADLIBRARY;
    }
    std::vector<BYTE> file;
    if (!ReadWholeFile(native, file)) return TYPE_E_CANTLOADLIBRARY;
    fullPath = native;
    if (!fullPath.empty() && fullPath[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) fullPath = std::string(cwd) + "/" + fullPath;
    }
    if (file.size() >= 4 && std::memcmp(file.data(),
                                        "\x7F"
                                        "ELF",
                                        4) == 0) {
        std::unique_ptr<QnResourceSet> holder;
        const QnResourceSet* set = QnFileResources(module.c_str(), holder);
        const QnResEntry* e = set ? set->Find("TYPELIB", MAKEINTRESOURCEA(resource)) : nullptr;
        if (!e) return TYPE_E_CANTLOADLIBRARY;
        bytes.assign(e->data, e->data + e->size);
        // The registered path names the resource when it is not the first.
        if (resource != 1) fullPath += "\\" + std::to_string(resource);
        return S_OK;
    }
    if (resource != 1) return TYPE_E_CANTLOADLIBRARY; // a plain file holds one library
    bytes = std::move(file);
    return S_OK;
}

HRESULT LoadTypeLibEx(LPCOLESTR path, REGKIND kind, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    *lib = nullptr;
    std::vector<BYTE> bytes;
    std::string fullPath;
    HRESULT hr = QnFindTypeLibBytes(path, bytes, fullPath);
    if (FAILED(hr)) return hr;
    QnComPtr<ITypeLib> loaded;
    if (FAILED(hr = QnLoadTypeLibFromMemory(bytes.data(), bytes.size(), loaded.Receive()))) return hr;
    if (kind == REGKIND_REGISTER) {
        const std::u16string wide = QnUtf8ToWide(fullPath);
        if (FAILED(hr = RegisterTypeLib(loaded.Get(), wide.c_str(), nullptr))) return hr;
    }
    *lib = loaded.Detach();
    return S_OK;
}

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib) {
    return LoadTypeLibEx(path, REGKIND_NONE, lib);
}
