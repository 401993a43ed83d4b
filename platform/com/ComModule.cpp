// The module object of an in-process server and its class factories.
#include "platform/com/ComModule.h"

#include "platform/com/ObjBase.h"
#include "platform/com/Registrar.h"
#include "platform/win/ModuleFiles.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinResource.h"

// ---- class factory --------------------------------------------------------------------------------

QnClassFactory::QnClassFactory(QnComModule* module, QnComCreator creator)
    : module_(module), creator_(creator) {}

STDMETHODIMP QnClassFactory::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

// The module holds the first reference; every reference beyond it is a client's, and the module
// stays loaded while a client holds one.
STDMETHODIMP_(ULONG) QnClassFactory::AddRef() {
    ULONG refs = ++refs_;
    if (refs == 2)
        if (QnComModule* module = module_) module->Lock();
    return refs;
}

STDMETHODIMP_(ULONG) QnClassFactory::Release() {
    ULONG refs = --refs_;
    if (refs == 1) {
        if (QnComModule* module = module_) module->Unlock();
    } else if (refs == 0) {
        delete this;
    }
    return refs;
}

STDMETHODIMP QnClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return creator_(module_, outer, riid, object);
}

STDMETHODIMP QnClassFactory::LockServer(BOOL lock) {
    QnComModule* module = module_;
    if (!module) return E_UNEXPECTED;
    if (lock)
        module->Lock();
    else
        module->Unlock();
    return S_OK;
}

// ---- module ---------------------------------------------------------------------------------------

QnComModule::QnComModule() = default;

QnComModule::~QnComModule() {
    ClearClasses();
}

void QnComModule::AddClass(REFCLSID clsid, QnComCreator creator, UINT registryScriptId) {
    std::lock_guard<std::mutex> lock(mutex_);
    classes_.push_back(ClassEntry{clsid, creator, registryScriptId, nullptr});
}

void QnComModule::ClearClasses() {
    std::vector<ClassEntry> classes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        classes.swap(classes_);
    }
    for (ClassEntry& entry : classes)
        if (auto* factory = static_cast<QnClassFactory*>(entry.factory)) {
            // A client that still holds the factory keeps a working object that no longer
            // counts in a module that is gone.
            factory->Orphan();
            factory->Release();
        }
}

HRESULT QnComModule::DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (ClassEntry& entry : classes_) {
            if (entry.clsid != clsid) continue;
            if (!entry.factory) {
                entry.factory = new (std::nothrow) QnClassFactory(this, entry.creator);
                if (!entry.factory) return E_OUTOFMEMORY;
            }
            factory = entry.factory;
            break;
        }
    }
    if (!factory) {
        LPFNGETCLASSOBJECT fallback = fallback_;
        if (!fallback) return CLASS_E_CLASSNOTAVAILABLE;
        HRESULT hr = fallback(clsid, riid, object);
        if (FAILED(hr)) *object = nullptr;
        return hr;
    }
    return factory->QueryInterface(riid, object);
}

HMODULE QnComModule::ModuleHandle() const {
    if (!handle_) handle_ = QnModuleFromAddress(this);
    return handle_;
}

std::string QnComModule::ModuleFileName() const {
    char path[4096];
    DWORD n = GetModuleFileNameA(ModuleHandle(), path, sizeof(path));
    return n > 0 && n < sizeof(path) ? std::string(path, n) : std::string();
}

QnWideString QnComModule::ModuleFileNameW() const {
    return QnModuleFileNameW(ModuleHandle());
}

void QnComModule::SetAppId(REFGUID appId) {
    appId_ = QnGuidToString(appId);
}

HRESULT
QnComModule::UpdateRegistryFromResource(UINT id, bool doRegister,
                                        const std::vector<std::pair<std::string, std::string>>& extra) {
    QnRegistrar registrar;
    // As wide text: the folder's name may have letters that the ANSI code page lacks.
    registrar.AddReplacement("MODULE", ModuleFileNameW());
    registrar.SetPerUser(perUser_);
    if (!appId_.empty()) registrar.AddReplacement("APPID", appId_);
    for (const auto& [name, value] : extra)
        registrar.AddReplacement(name, value);
    HRESULT hr = doRegister ? registrar.ResourceRegister(ModuleHandle(), MAKEINTRESOURCEA(id))
                            : registrar.ResourceUnregister(ModuleHandle(), MAKEINTRESOURCEA(id));
    registrarError_ = registrar.ErrorText();
    return hr;
}

HRESULT QnComModule::RegisterServer() {
    std::vector<UINT> scripts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const ClassEntry& entry : classes_)
            if (entry.scriptId) scripts.push_back(entry.scriptId);
    }
    for (size_t i = 0; i < scripts.size(); ++i) {
        HRESULT hr = UpdateRegistryFromResource(scripts[i], true);
        if (FAILED(hr)) {
            // The classes registered before the failure are taken back; the first error is kept.
            std::string error = registrarError_;
            for (size_t j = 0; j < i; ++j)
                UpdateRegistryFromResource(scripts[j], false);
            registrarError_ = error;
            return hr;
        }
    }
    return S_OK;
}

HRESULT QnComModule::UnregisterServer() {
    std::vector<UINT> scripts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const ClassEntry& entry : classes_)
            if (entry.scriptId) scripts.push_back(entry.scriptId);
    }
    for (UINT id : scripts)
        if (HRESULT hr = UpdateRegistryFromResource(id, false); FAILED(hr)) return hr;
    return S_OK;
}
