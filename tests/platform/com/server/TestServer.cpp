// A small in-process server for the tests: a module with its object map and the four exported
// functions of a server library.
#include "TestServer.h"

#include <stdexcept>

#include "platform/com/ComModule.h"

namespace {

QnComModule g_module;
constexpr GUID kAppId = {0x5E0C2A61, 0x7B1D, 0x4C4E, {0x9A, 0x7F, 0x2F, 0x6B, 0x1C, 0x3D, 0x4E, 0xA0}};

class Widget : public IQnTestWidget {
public:
    void* QueryLocal(REFIID riid) {
        return riid == IID_IQnTestWidget ? static_cast<IQnTestWidget*>(this) : nullptr;
    }
    STDMETHODIMP GetKind(LONG* kind) override {
        *kind = 1;
        return S_OK;
    }
};

class Aggregatable : public IQnTestWidget {
public:
    static constexpr bool kAggregatable = true;
    void* QueryLocal(REFIID riid) {
        return riid == IID_IQnTestWidget ? static_cast<IQnTestWidget*>(this) : nullptr;
    }
    STDMETHODIMP GetKind(LONG* kind) override {
        *kind = 2;
        return S_OK;
    }
};

class Fallback : public IQnTestWidget {
public:
    void* QueryLocal(REFIID riid) {
        return riid == IID_IQnTestWidget ? static_cast<IQnTestWidget*>(this) : nullptr;
    }
    STDMETHODIMP GetKind(LONG* kind) override {
        *kind = 3;
        return S_OK;
    }
};

// Where the map sends the classes it does not hold: a second module with one class.
QnComModule g_fallbackModule;

HRESULT FallbackClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return g_fallbackModule.DllGetClassObject(clsid, riid, object);
}

class Failing : public Widget {
public:
    HRESULT FinalConstruct() { return E_ACCESSDENIED; }
};

struct Registration {
    Registration() {
        g_module.SetAppId(kAppId);
        g_module.AddClass(CLSID_QnTestWidget, &QnComObject<Widget>::CreateInstance, 101);
        g_module.AddClass(CLSID_QnTestAggregatable, &QnComObject<Aggregatable>::CreateInstance, 102);
        g_module.AddClass(CLSID_QnTestFailing, &QnComObject<Failing>::CreateInstance);
        g_fallbackModule.AddClass(CLSID_QnTestFallback, &QnComObject<Fallback>::CreateInstance);
        g_module.SetFallbackClassObject(&FallbackClassObject);
    }
} g_registration;

} // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_module.DllCanUnloadNow() == S_OK && g_fallbackModule.DllCanUnloadNow() == S_OK ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (clsid == CLSID_QnTestThrowing) throw std::runtime_error("a server that throws");
    return g_module.DllGetClassObject(clsid, riid, object);
}
__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    return g_module.RegisterServer();
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return g_module.UnregisterServer();
}
}
