// The server side of in-process COM: class factories, the objects they create (plain or
// aggregated), and the module object of a library that serves classes (the role of ATL's module
// with its object map). A library that serves classes holds one QnComModule of its own and
// answers its four exported functions through it:
//
//   QnComModule g_module;   // with its object map set up at load
//   HRESULT DllCanUnloadNow() { return g_module.DllCanUnloadNow(); }
//   HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** o) { return g_module.DllGetClassObject(c, i, o); }
//
// The module counts live objects and locks: each object made by QnComObject raises it while it
// lives, LockServer raises it, and a class factory that a client holds raises it as long as the
// client holds it. The library may be unloaded only while that count is 0.
#pragma once

#include <atomic>
#include <concepts>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"

#if defined(_WIN32)
#include <objbase.h>
#endif

#if !defined(_WIN32)
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IClassFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) = 0;
    STDMETHOD(LockServer)(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;
#endif // !_WIN32

// The exported functions of an in-process server, as a host finds them by name (called as
// STDAPICALLTYPE: stdcall on 32-bit Windows; the SDK declares the first two there).
#if !defined(_WIN32)
using LPFNGETCLASSOBJECT = HRESULT(STDAPICALLTYPE*)(REFCLSID clsid, REFIID riid, void** object);
using LPFNCANUNLOADNOW = HRESULT(STDAPICALLTYPE*)();
#endif
using LPFNREGISTERSERVER = HRESULT(STDAPICALLTYPE*)();

class QnComModule;

// Makes a new object of one class: `outer` is the controlling unknown when the object is to be
// aggregated (null otherwise). Answers as IClassFactory::CreateInstance does.
using QnComCreator = HRESULT (*)(QnComModule* module, IUnknown* outer, REFIID riid, void** object);

class QnComModule {
public:
    QnComModule();
    virtual ~QnComModule();
    QnComModule(const QnComModule&) = delete;
    QnComModule& operator=(const QnComModule&) = delete;

    // The count of live objects and locks.
    LONG Lock() { return ++count_; }
    LONG Unlock() { return --count_; }
    LONG GetLockCount() const { return count_; }

    // One class that the module serves: its class identifier, how its objects are made, and the
    // registration script (a "REGISTRY" resource of the module, 0 for none).
    void AddClass(REFCLSID clsid, QnComCreator creator, UINT registryScriptId = 0);
    // Forgets the classes and drops the module's references to their factories.
    void ClearClasses();

    // Where classes that the map does not hold are looked for next (the class library's own
    // factories, say); null for nowhere.
    void SetFallbackClassObject(LPFNGETCLASSOBJECT fallback) { fallback_ = fallback; }

    // S_FALSE while objects or locks are counted, else S_OK.
    HRESULT DllCanUnloadNow() const { return count_ > 0 ? S_FALSE : S_OK; }
    // The class factory of a class of the map, made on the first request (under the module's
    // lock) and kept until the module goes. A class the map does not hold is asked of the
    // fallback; CLASS_E_CLASSNOTAVAILABLE when there is none or it does not serve the class either.
    // E_POINTER without an out pointer; E_NOINTERFACE when the factory does not answer `riid`.
    HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);

    // The module (shared object) that holds this module object; the main program for objects
    // that live in it.
    HMODULE ModuleHandle() const;
    // The module's file: in the ANSI code page (a letter it lacks is lost) and as wide text.
    std::string ModuleFileName() const;
    QnWideString ModuleFileNameW() const;
    // Registration scripts run for the user alone (HKCU\Software\Classes in place of HKCR) or
    // for the machine.
    void SetPerUser(bool perUser) { perUser_ = perUser; }
    bool PerUser() const { return perUser_; }

    // The application identifier that replaces %APPID% in registration scripts.
    void SetAppId(REFGUID appId);
    const std::string& AppIdText() const { return appId_; }

    // Runs a registration script of the module's resources with the replacements %MODULE% (the
    // module's full path), %APPID% (when set) and `extra`. See platform/com/Registrar.h.
    HRESULT UpdateRegistryFromResource(UINT id, bool doRegister,
                                       const std::vector<std::pair<std::string, std::string>>& extra = {});
    // The scripts of every class of the map, in map order. Registration stops at the first
    // failure and takes back the classes registered before it; unregistration stops at the first
    // failure.
    HRESULT RegisterServer();
    HRESULT UnregisterServer();
    // What the last script that failed said; empty after a success.
    const std::string& RegistrarErrorText() const { return registrarError_; }

private:
    struct ClassEntry {
        CLSID clsid;
        QnComCreator creator;
        UINT scriptId;
        IClassFactory* factory = nullptr; // one reference held by the module
    };

    std::atomic<LONG> count_{0};
    std::mutex mutex_;
    std::vector<ClassEntry> classes_;
    mutable HMODULE handle_ = nullptr;
    bool perUser_ = false;
    std::atomic<LPFNGETCLASSOBJECT> fallback_{nullptr};
    std::string appId_;
    std::string registrarError_;
};

// ---- objects ------------------------------------------------------------------------------------

// A class served by a module derives from its interfaces and defines
//   void* QueryLocal(REFIID riid)   the interface pointer for `riid` (IUnknown aside), or null;
//                                   no reference is added
// and may define
//   static constexpr bool kAggregatable = true;   so that it can be aggregated
//   HRESULT FinalConstruct();                     run after construction; a failure drops the object
//   void FinalRelease();                          run before destruction
// QnComObject<T> supplies its IUnknown members. Aggregated, they go to the controlling unknown,
// and the object's own reference count lives in its inner unknown, which the aggregator holds.
template <class T> class QnComObject final : public T {
public:
    // Creates an object, as IClassFactory::CreateInstance does: CLASS_E_NOAGGREGATION for an
    // outer unknown when the class cannot be aggregated or when `riid` is not IID_IUnknown.
    static HRESULT CreateInstance(QnComModule* module, IUnknown* outer, REFIID riid, void** object) {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer && (!Aggregatable() || riid != IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        auto* self = new (std::nothrow) QnComObject(module, outer);
        if (!self) return E_OUTOFMEMORY;
        self->inner_.refs = 1; // held while FinalConstruct and the request run
        HRESULT hr = S_OK;
        if constexpr (requires(T & t) {
                          { t.FinalConstruct() } -> std::same_as<HRESULT>;
                      })
            hr = self->T::FinalConstruct();
        if (SUCCEEDED(hr)) hr = self->inner_.QueryInterface(riid, object);
        self->inner_.Release();
        return hr;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return controlling_->QueryInterface(riid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return controlling_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return controlling_->Release(); }

    // The object's own unknown (the one an aggregator holds).
    IUnknown* InnerUnknown() { return &inner_; }

private:
    static constexpr bool Aggregatable() {
        if constexpr (requires { T::kAggregatable; })
            return T::kAggregatable;
        else
            return false;
    }

    struct Inner final : IUnknown {
        QnComObject* owner = nullptr;
        std::atomic<ULONG> refs{0};

        STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
            if (!object) return E_POINTER;
            *object = nullptr;
            if (riid == IID_IUnknown) {
                *object = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            void* found = owner->T::QueryLocal(riid);
            if (!found) return E_NOINTERFACE;
            *object = found;
            // The interface's own AddRef goes to the controlling unknown.
            static_cast<IUnknown*>(found)->AddRef();
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override {
            ULONG left = --refs;
            if (left == 0) {
                refs = 1; // guards against a release from inside the final release
                if constexpr (requires(T & t) { t.FinalRelease(); }) owner->T::FinalRelease();
                delete owner;
            }
            return left;
        }
    };

    QnComObject(QnComModule* module, IUnknown* outer) : module_(module) {
        inner_.owner = this;
        controlling_ = outer ? outer : static_cast<IUnknown*>(&inner_);
        if (module_) module_->Lock();
    }
    ~QnComObject() {
        if (module_) module_->Unlock();
    }

    QnComModule* module_;
    IUnknown* controlling_;
    Inner inner_;
};

// A class factory that makes objects with a creator function. It counts in its module while a
// client holds it (beyond the module's own reference), and LockServer counts there too.
class QnClassFactory final : public IClassFactory {
public:
    // The factory starts with one reference, which the caller owns.
    QnClassFactory(QnComModule* module, QnComCreator creator);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    friend class QnComModule;
    ~QnClassFactory() = default;
    // The module is going: the factory no longer counts in it.
    void Orphan() { module_ = nullptr; }
    std::atomic<QnComModule*> module_;
    QnComCreator creator_;
    std::atomic<ULONG> refs_{1};
};
