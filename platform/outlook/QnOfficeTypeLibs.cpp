#include "platform/outlook/QnOfficeTypeLibs.h"

#include <string>

#include "platform/com/ComPtr.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

namespace {

struct Library {
    int resource;
    const GUID* libid;
    WORD major;
    WORD minor;
};

constexpr Library kLibraries[] = {
    {1, &LIBID_Outlook, QN_OUTLOOK_TYPELIB_MAJOR, QN_OUTLOOK_TYPELIB_MINOR},
    {2, &LIBID_Office, QN_OFFICE_TYPELIB_MAJOR, QN_OFFICE_TYPELIB_MINOR},
    {3, &LIBID_AddInDesignerObjects, QN_ADDIN_DESIGNER_TYPELIB_MAJOR, QN_ADDIN_DESIGNER_TYPELIB_MINOR},
};

// The library of resource `resource` of the carrying module, loaded without registering it.
HRESULT LoadOwnLibrary(int resource, ITypeLib** library) {
    std::string path = QnOfficeTypeLibraryModule();
    if (path.empty()) return TYPE_E_CANTLOADLIBRARY;
    if (resource != 1) path += "\\" + std::to_string(resource);
    const QnWideString wide = QnUtf8ToWide(path);
    return LoadTypeLibEx(wide.c_str(), REGKIND_NONE, library);
}

} // namespace

HRESULT QnOfficeTypeInfo(REFIID iid, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Loaded on first use and never released: the stand-ins' objects may outlive any owner
    // that would release them, up to the end of the process.
    static ITypeLib* const* const libraries = [] {
        static ITypeLib* loaded[2] = {};
        for (int i = 0; i < 2; ++i)
            if (FAILED(LoadOwnLibrary(kLibraries[i].resource, &loaded[i]))) loaded[i] = nullptr;
        return loaded;
    }();
    HRESULT hr = TYPE_E_CANTLOADLIBRARY;
    for (int i = 0; i < 2; ++i) {
        if (!libraries[i]) continue;
        hr = libraries[i]->GetTypeInfoOfGuid(iid, info);
        if (SUCCEEDED(hr)) return hr;
    }
    return hr;
}

std::string QnOfficeTypeLibraryModule() {
    HMODULE module = QnModuleFromAddress(reinterpret_cast<const void*>(&QnOfficeTypeLibraryModule));
    char path[MAX_PATH * 2];
    const DWORD length = module ? GetModuleFileNameA(module, path, sizeof path) : 0;
    if (length == 0 || length >= sizeof path) return {};
    return QnAnsiToUtf8(std::string(path, length));
}

HRESULT QnRegisterOfficeTypeLibraries(bool doRegister) {
    const std::string module = QnOfficeTypeLibraryModule();
    if (module.empty()) return TYPE_E_CANTLOADLIBRARY;
    // The three libraries in one write of the hive; at every start but the first, none.
    QnRegistryBatch batch(HKEY_CLASSES_ROOT);
    for (const Library& l : kLibraries) {
        HRESULT hr;
        if (doRegister) {
            std::string path = module;
            if (l.resource != 1) path += "\\" + std::to_string(l.resource);
            const QnWideString wide = QnUtf8ToWide(path);
            QnComPtr<ITypeLib> lib;
            hr = LoadTypeLibEx(wide.c_str(), REGKIND_REGISTER, lib.Receive());
        } else {
            hr = UnRegisterTypeLib(*l.libid, l.major, l.minor, 0, SYS_WIN64);
        }
        if (FAILED(hr)) return hr;
    }
    return batch.Commit() == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}
