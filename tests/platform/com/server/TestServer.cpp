// A small in-process server for the tests: a module with its object map and the four exported
// functions of a server library.
#include "TestServer.h"

#include <stdexcept>

#include "platform/com/ComModule.h"

namespace {

QnComModule g_module;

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

class Failing : public Widget {
public:
    HRESULT FinalConstruct() { return E_ACCESSDENIED; }
};

struct Registration {
    Registration() {
        g_module.AddClass(CLSID_QnTestWidget, &QnComObject<Widget>::CreateInstance);
        g_module.AddClass(CLSID_QnTestAggregatable, &QnComObject<Aggregatable>::CreateInstance);
        g_module.AddClass(CLSID_QnTestFailing, &QnComObject<Failing>::CreateInstance);
    }
} g_registration;

} // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_module.DllCanUnloadNow();
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (clsid == CLSID_QnTestThrowing) throw std::runtime_error("a server that throws");
    return g_module.DllGetClassObject(clsid, riid, object);
}
}
