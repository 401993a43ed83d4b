// Sinks for the events of Outlook's windows: an Explorer's (Activate, SelectionChange, Close and
// the five the add-in ignores) and the Explorers collection's (NewExplorer). Their event
// descriptions come from Outlook's registered type library, its highest version.
#pragma once

#include "addin/IQnOutlookEventSink.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispEventSink.h"
#include "platform/com/ObjectImpl.h"
#include "platform/outlook/Outlook.h"
#include "platform/outlook/QnOfficeTypeLibs.h"

namespace Outlook {

// IQnOutlookEventSink over the platform's dispatch event sink for the event interface `Events`.
// The object is counted: its owner (the sinks container) and the source's connection point hold
// it.
template <class T, const IID* Events>
class COutlookEventSinkBase : public QnObjectImpl<QnDispEventSink<T>, IQnOutlookEventSink> {
public:
    static constexpr DWORD kNotConnected = 0xFEFEFEFE;

    COutlookEventSinkBase() : QnObjectImpl<QnDispEventSink<T>, IQnOutlookEventSink>(LIBID_Outlook, *Events) {}

    STDMETHODIMP Advise(IUnknown* source, bool* connected) override {
        Unadvise();
        if (connected) *connected = false;
        if (!source) return S_OK;
        if (SUCCEEDED(this->DispEventAdvise(source))) {
            source_ = QnComPtr<IUnknown>(source);
            cookie_ = this->Cookie();
            if (connected) *connected = true;
        }
        return S_OK;
    }
    STDMETHODIMP Unadvise() override {
        if (source_) {
            this->DispEventUnadvise();
            cookie_ = kNotConnected;
            source_.Release();
        }
        return S_OK;
    }
    STDMETHODIMP IsAdvised(bool* connected) override {
        if (!connected) return E_POINTER;
        *connected = static_cast<bool>(source_);
        return S_OK;
    }

    IUnknown* Source() const { return source_.Get(); }

protected:
    ~COutlookEventSinkBase() override = default;
    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{IID_IUnknown, static_cast<IQnOutlookEventSink*>(this)},
                                      {IID_IDispatch, static_cast<IDispatch*>(this)},
                                      {*Events, static_cast<IDispatch*>(this)}});
    }

private:
    QnComPtr<IUnknown> source_;
    DWORD cookie_ = kNotConnected;
};

// The Explorer's events, in the order of the event interface; every handler does nothing.
class COutlookEventSinkExplorer
    : public COutlookEventSinkBase<COutlookEventSinkExplorer, &DIID_ExplorerEvents> {
public:
    COutlookEventSinkExplorer();

    virtual HRESULT Activate() { return S_OK; }
    virtual HRESULT FolderSwitch() { return S_OK; }
    virtual HRESULT BeforeFolderSwitch(IDispatch*, VARIANT_BOOL*) { return S_OK; }
    virtual HRESULT ViewSwitch() { return S_OK; }
    virtual HRESULT BeforeViewSwitch(VARIANT, VARIANT_BOOL*) { return S_OK; }
    virtual HRESULT Deactivate() { return S_OK; }
    virtual HRESULT SelectionChange() { return S_OK; }
    virtual HRESULT Close() { return S_OK; }
};

// The add-in's Explorer sink: the first Activate or SelectionChange initialises the extension;
// Close uninitialises it and disconnects the sink.
class COutlookEventSinkExplorerImpl : public COutlookEventSinkExplorer {
public:
    HRESULT Activate() override;
    HRESULT SelectionChange() override;
    HRESULT Close() override;

private:
    void InitializeFernwickExtension();
};

// The Explorers collection's event.
class COutlookEventSinkExplorers
    : public COutlookEventSinkBase<COutlookEventSinkExplorers, &DIID_ExplorersEvents> {
public:
    COutlookEventSinkExplorers();

    virtual HRESULT NewExplorer(IDispatch*) { return S_OK; }
};

// The add-in's Explorers sink: a new Explorer initialises the extension.
class COutlookEventSinkExplorersImpl : public COutlookEventSinkExplorers {
public:
    HRESULT NewExplorer(IDispatch* explorer) override;
};

} // namespace Outlook

// New sinks, each with one reference for the caller.
QnComPtr<IQnOutlookEventSink> QnCreateExplorerEventSink();
QnComPtr<IQnOutlookEventSink> QnCreateExplorersEventSink();
