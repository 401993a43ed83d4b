// The application over a MAPI session: its namespace, its Explorers and their folders.
//
// The application holds the namespace, the Explorers collection and every Explorer it opened;
// the collection holds the open ones. An Explorer's application is a plain pointer, cleared
// when the application ends (QnApplicationShutdown or its last Release).
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/com/OleWindow.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/outlook/StandIn.h"

namespace {

using namespace Outlook;
using qnobjmodel::AppStatePtr;
using qnobjmodel::kErrorSource;

class ApplicationObject;

// Reads a binary property; empty when the object has none.
std::vector<BYTE> ReadBinary(IMAPIProp* object, ULONG tag) {
    std::vector<BYTE> bytes;
    LPSPropValue value = nullptr;
    if (SUCCEEDED(HrGetOneProp(object, tag, &value)) && value && PROP_TYPE(value->ulPropTag) == PT_BINARY)
        bytes.assign(value->Value.bin.lpb, value->Value.bin.lpb + value->Value.bin.cb);
    MAPIFreeBuffer(value);
    return bytes;
}

QnWideString ReadName(IMAPIProp* object) {
    QnWideString name;
    LPSPropValue value = nullptr;
    if (SUCCEEDED(HrGetOneProp(object, PR_DISPLAY_NAME, &value)) && value &&
        PROP_TYPE(value->ulPropTag) == PT_STRING8 && value->Value.lpszA) {
        QnBstr text(QnBstrFromAnsi(value->Value.lpszA));
        name = text.ToWide();
    }
    MAPIFreeBuffer(value);
    return name;
}

QnWideString Hex(const std::vector<BYTE>& bytes) {
    SBinary bin{static_cast<ULONG>(bytes.size()), const_cast<BYTE*>(bytes.data())};
    return QnHexFromBinary(bin);
}

HRESULT CopyText(const QnWideString& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = QnBstrFromWide(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- MAPIFolder ---------------------------------------------------------------------------------

class FolderObject final : public qnobjmodel::DispatchObject<MAPIFolder> {
public:
    FolderObject(IMAPIFolder* folder, QnWideString storeId, AppStatePtr state)
        : folder_(folder), state_(std::move(state)), name_(ReadName(folder)),
          entryId_(Hex(ReadBinary(folder, PR_ENTRYID))), storeId_(std::move(storeId)) {
        if (QnWideString own = Hex(ReadBinary(folder, PR_STORE_ENTRYID)); !own.empty()) storeId_ = own;
    }

    IMAPIFolder* Folder() const { return folder_.Get(); }

    STDMETHODIMP get_Name(BSTR* name) override { return CopyText(name_, name); }
    STDMETHODIMP get_EntryID(BSTR* entryId) override { return CopyText(entryId_, entryId); }
    STDMETHODIMP get_StoreID(BSTR* storeId) override {
        return CopyText(state_->faults.emptyStoreId ? QnWideString() : storeId_, storeId);
    }
    STDMETHODIMP get_MAPIOBJECT(IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = folder_.Copy();
        return S_OK;
    }

private:
    ~FolderObject() override = default;

    QnComPtr<IMAPIFolder> folder_;
    AppStatePtr state_;
    QnWideString name_;
    QnWideString entryId_;
    QnWideString storeId_;
};

// ---- _NameSpace ---------------------------------------------------------------------------------

class NameSpaceObject final : public qnobjmodel::DispatchObject<_NameSpace> {
public:
    NameSpaceObject(IMAPISession* session, AppStatePtr state) : session_(session), state_(std::move(state)) {}

    STDMETHODIMP get_MAPIOBJECT(IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        const QnOutlookFaults& faults = state_->faults;
        if (FAILED(faults.mapiObject.result))
            return qnobjmodel::Fail(iid, kErrorSource, faults.mapiObject,
                                   OLESTR("The MAPI session is not available."));
        if (faults.mapiObjectNotSession) {
            // The namespace itself: an object, but no MAPI session.
            *object = static_cast<_NameSpace*>(this);
            AddRef();
            return S_OK;
        }
        *object = session_.Copy();
        return S_OK;
    }

private:
    ~NameSpaceObject() override = default;

    QnComPtr<IMAPISession> session_;
    AppStatePtr state_;
};

// ---- _Explorer ----------------------------------------------------------------------------------

class ExplorerObject final : public qnobjmodel::EventObject<_Explorer, IOleWindow> {
public:
    // The window the host shows the Explorer in; none before the host says.
    STDMETHODIMP GetWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = window_;
        return window_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    void SetWindow(HWND window) { window_ = window; }

private:
    HWND window_ = nullptr;

public:

    ExplorerObject(ApplicationObject* application, AppStatePtr state)
        : EventObject(DIID_ExplorerEvents), application_(application), state_(std::move(state)) {}

    HRESULT Init(IMAPIFolder* folder, const QnWideString& storeId, const QnExplorerBars& bars) {
        if (HRESULT hr = qnobjmodel::CreateExplorerBars(state_, bars, bars_.Receive()); FAILED(hr)) return hr;
        return folder ? MakeFolder(folder, storeId, folder_.Receive()) : S_OK;
    }
    HRESULT MakeFolder(IMAPIFolder* folder, const QnWideString& storeId, MAPIFolder** made) {
        *made = new (std::nothrow) FolderObject(folder, storeId, state_);
        return *made ? S_OK : E_OUTOFMEMORY;
    }

    bool IsOpen() const { return open_; }
    void MarkClosed() { open_ = false; }
    void FireEvent(DISPID member) { Fire(member); }
    HRESULT SetFolder(IMAPIFolder* folder);

protected:
    IUnknown* FindInterface(REFIID riid) override {
        if (riid == IID_IOleWindow) return static_cast<IOleWindow*>(this);
        return EventObject::FindInterface(riid);
    }

public:
    HRESULT Select(const std::vector<IMessage*>& messages);
    // The application has ended: no more events, no application, and the bars let go.
    void Detach() { application_ = nullptr; }
    void Shutdown() {
        application_ = nullptr;
        DropConnections();
        if (bars_) qnobjmodel::ShutdownBars(bars_.Get());
    }
    size_t AllConnections() const { return Connections() + (bars_ ? qnobjmodel::BarsConnections(bars_.Get()) : 0); }

    STDMETHODIMP get_Application(_Application** application) override;
    STDMETHODIMP get_CommandBars(Office::_CommandBars** bars) override {
        if (!bars) return E_POINTER;
        *bars = nullptr;
        if (FAILED(state_->faults.commandBars.result))
            return qnobjmodel::Fail(iid, kErrorSource, state_->faults.commandBars,
                                   OLESTR("Command bars are not available."));
        if (state_->faults.commandBarsNone) return S_OK;
        *bars = bars_.Copy();
        return S_OK;
    }
    STDMETHODIMP get_CurrentFolder(MAPIFolder** folder) override {
        if (!folder) return E_POINTER;
        *folder = nullptr;
        const QnOutlookFaults& faults = state_->faults;
        if (FAILED(faults.currentFolder.result))
            return qnobjmodel::Fail(iid, kErrorSource, faults.currentFolder,
                                   OLESTR("The folder cannot be opened."));
        if (!faults.currentFolderNone) *folder = folder_.Copy();
        return S_OK;
    }
    STDMETHODIMP get_Selection(Outlook::Selection** selection) override {
        if (!selection) return E_POINTER;
        *selection = nullptr;
        const QnOutlookFaults& faults = state_->faults;
        if (FAILED(faults.selection.result))
            return qnobjmodel::Fail(iid, kErrorSource, faults.selection,
                                   OLESTR("The selection is not available."));
        if (faults.selectionNone || !folder_) return S_OK;
        if (!selection_)
            if (HRESULT hr = QnCreateSelection({}, selection_.Receive()); FAILED(hr)) return hr;
        *selection = selection_.Copy();
        return S_OK;
    }
    STDMETHODIMP raw_Close() override;
    STDMETHODIMP raw_Activate() override;

private:
    ~ExplorerObject() override = default;

    ApplicationObject* application_; // not counted
    AppStatePtr state_;
    bool open_ = true;
    QnComPtr<Office::_CommandBars> bars_;
    QnComPtr<MAPIFolder> folder_;
    QnComPtr<Outlook::Selection> selection_;
};

// ---- _Explorers ---------------------------------------------------------------------------------

class ExplorersObject final : public qnobjmodel::EventObject<_Explorers> {
public:
    explicit ExplorersObject(AppStatePtr state)
        : EventObject(DIID_ExplorersEvents), state_(std::move(state)) {}
    size_t SinkCount() const { return Connections(); }

    void Add(ExplorerObject* explorer) {
        open_.emplace_back(explorer);
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_DISPATCH;
        arg.pdispVal = static_cast<_Explorer*>(explorer);
        Fire(DispId::NewExplorer, {arg});
    }
    void Remove(ExplorerObject* explorer) {
        std::erase_if(open_, [&](const QnComPtr<ExplorerObject>& e) { return e.Get() == explorer; });
    }
    ExplorerObject* Last() const { return open_.empty() ? nullptr : open_.back().Get(); }
    void Shutdown() { DropConnections(); }

    STDMETHODIMP get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(open_.size());
        return S_OK;
    }
    STDMETHODIMP raw_Item(VARIANT index, _Explorer** explorer) override {
        if (!explorer) return E_POINTER;
        *explorer = nullptr;
        if (FAILED(state_->faults.explorersItem.result))
            return qnobjmodel::Fail(iid, kErrorSource, state_->faults.explorersItem,
                                   OLESTR("The window is not available."));
        long long n = 0;
        if (!qnobjmodel::IntegerOf(index, n))
            return qnobjmodel::Fail(iid, kErrorSource, DISP_E_TYPEMISMATCH, OLESTR("Type mismatch."));
        if (n < 1 || n > static_cast<long long>(open_.size()))
            return qnobjmodel::Fail(iid, kErrorSource, DISP_E_BADINDEX, OLESTR("Array index out of bounds."));
        *explorer = static_cast<_Explorer*>(open_[static_cast<size_t>(n - 1)].Copy());
        return S_OK;
    }

private:
    ~ExplorersObject() override = default;

    AppStatePtr state_;
    std::vector<QnComPtr<ExplorerObject>> open_;
};

// ---- _Application -------------------------------------------------------------------------------

class ApplicationObject final : public qnobjmodel::DispatchObject<_Application> {
public:
    ApplicationObject(IMAPISession* session, QnWideString version)
        : session_(session), version_(std::move(version)), state_(std::make_shared<qnobjmodel::AppState>()) {}

    HRESULT Init() {
        nameSpace_.Attach(new (std::nothrow) NameSpaceObject(session_.Get(), state_));
        explorers_.Attach(new (std::nothrow) ExplorersObject(state_));
        return nameSpace_ && explorers_ ? S_OK : E_OUTOFMEMORY;
    }

    qnobjmodel::AppState& State() { return *state_; }
    IMAPISession* Session() const { return session_.Get(); }

    HRESULT OpenExplorer(IMAPIFolder* folder, const QnWideString& storeId, const QnExplorerBars& bars,
                         _Explorer** explorer) {
        if (state_->ended) return E_UNEXPECTED;
        QnComPtr<ExplorerObject> made;
        made.Attach(new (std::nothrow) ExplorerObject(this, state_));
        if (!made) return E_OUTOFMEMORY;
        if (HRESULT hr = made->Init(folder, storeId, bars); FAILED(hr)) {
            made->Shutdown();
            return hr;
        }
        all_.push_back(made);
        explorers_->Add(made.Get());
        if (made->IsOpen()) Activate(made.Get()); // a NewExplorer sink may have closed it
        *explorer = static_cast<_Explorer*>(made.Detach());
        return S_OK;
    }

    void Activate(ExplorerObject* explorer) {
        if (active_ == explorer) return;
        QnComPtr<ExplorerObject> keep(explorer);
        ExplorerObject* previous = active_;
        active_ = explorer;
        if (previous) previous->FireEvent(DispId::Deactivate);
        explorer->FireEvent(DispId::ExplorerActivate);
    }

    void Close(ExplorerObject* explorer) {
        QnComPtr<ExplorerObject> keep(explorer);
        explorer->MarkClosed();
        explorer->FireEvent(DispId::ExplorerClose);
        explorers_->Remove(explorer);
        if (active_ == explorer) {
            active_ = nullptr;
            if (ExplorerObject* next = explorers_->Last()) Activate(next);
        }
    }

    size_t AllConnections() const {
        size_t n = explorers_->SinkCount();
        for (const QnComPtr<ExplorerObject>& explorer : all_)
            n += explorer->AllConnections();
        return n;
    }
    void Shutdown() {
        if (state_->ended) return;
        QnComPtr<_Application> keep(this);
        while (ExplorerObject* open = explorers_->Last())
            Close(open);
        state_->ended = true;
        for (QnComPtr<ExplorerObject>& explorer : all_)
            explorer->Shutdown();
        all_.clear();
        explorers_->Shutdown();
        active_ = nullptr;
    }

    STDMETHODIMP raw_ActiveExplorer(_Explorer** explorer) override {
        if (!explorer) return E_POINTER;
        *explorer = active_ ? static_cast<_Explorer*>(active_) : nullptr;
        if (*explorer) (*explorer)->AddRef();
        return S_OK;
    }
    STDMETHODIMP get_Explorers(_Explorers** explorers) override {
        if (!explorers) return E_POINTER;
        *explorers = static_cast<_Explorers*>(explorers_.Copy());
        return S_OK;
    }
    STDMETHODIMP get_Session(_NameSpace** session) override {
        if (!session) return E_POINTER;
        *session = nullptr;
        if (FAILED(state_->faults.session.result))
            return qnobjmodel::Fail(iid, kErrorSource, state_->faults.session,
                                   OLESTR("The session is not available."));
        *session = static_cast<_NameSpace*>(nameSpace_.Copy());
        return S_OK;
    }
    STDMETHODIMP get_Version(BSTR* version) override { return CopyText(version_, version); }

private:
    ~ApplicationObject() override {
        // Nobody holds the application any more: its Explorers must not hand it out while they
        // close.
        for (QnComPtr<ExplorerObject>& explorer : all_)
            explorer->Detach();
        if (!state_->ended) {
            while (ExplorerObject* open = explorers_->Last())
                Close(open);
            state_->ended = true;
            for (QnComPtr<ExplorerObject>& explorer : all_)
                explorer->Shutdown();
            explorers_->Shutdown();
        }
    }

    QnComPtr<IMAPISession> session_;
    QnWideString version_;
    AppStatePtr state_;
    QnComPtr<NameSpaceObject> nameSpace_;
    QnComPtr<ExplorersObject> explorers_;
    std::vector<QnComPtr<ExplorerObject>> all_; // every Explorer opened, until the end
    ExplorerObject* active_ = nullptr;          // one of the open ones, held by the collection
};

// ---- the Explorer's members that need the application -------------------------------------------

STDMETHODIMP ExplorerObject::get_Application(_Application** application) {
    if (!application) return E_POINTER;
    *application = nullptr;
    if (!application_)
        return qnobjmodel::Fail(iid, kErrorSource, E_UNEXPECTED, OLESTR("The application has ended."));
    *application = static_cast<_Application*>(application_);
    (*application)->AddRef();
    return S_OK;
}

STDMETHODIMP ExplorerObject::raw_Close() {
    if (!open_ || !application_) return S_OK;
    application_->Close(this);
    return S_OK;
}

STDMETHODIMP ExplorerObject::raw_Activate() {
    if (!open_ || !application_)
        return qnobjmodel::Fail(iid, kErrorSource, E_FAIL, OLESTR("The window has been closed."));
    application_->Activate(this);
    return S_OK;
}

HRESULT ExplorerObject::SetFolder(IMAPIFolder* folder) {
    QnComPtr<MAPIFolder> next;
    if (folder)
        if (HRESULT hr = MakeFolder(folder, {}, next.Receive()); FAILED(hr)) return hr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[1].vt = VT_DISPATCH;
    args[1].pdispVal = next.Get();
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].byref = &cancel;
    Fire(DispId::BeforeFolderSwitch, {args[0], args[1]});
    if (cancel != VARIANT_FALSE) return S_FALSE;
    folder_ = next;
    selection_.Release();
    Fire(DispId::FolderSwitch);
    return S_OK;
}

HRESULT ExplorerObject::Select(const std::vector<IMessage*>& messages) {
    QnComPtr<Outlook::Selection> next;
    if (HRESULT hr = QnCreateSelectionOfMessages(messages, next.Receive()); FAILED(hr)) return hr;
    selection_ = next;
    Fire(DispId::SelectionChange);
    return S_OK;
}

ApplicationObject* AsApplication(_Application* application) {
    return application ? dynamic_cast<ApplicationObject*>(application) : nullptr;
}

ExplorerObject* AsExplorer(_Explorer* explorer) {
    return explorer ? dynamic_cast<ExplorerObject*>(explorer) : nullptr;
}

// The application an Explorer belongs to, if it has not ended.
ApplicationObject* ApplicationOf(ExplorerObject* explorer) {
    QnComPtr<_Application> application;
    if (FAILED(explorer->get_Application(application.Receive()))) {
        SetErrorInfo(0, nullptr);
        return nullptr;
    }
    return AsApplication(application.Get());
}

} // namespace

// ---- the host's functions -----------------------------------------------------------------------

HRESULT QnCreateApplication(IMAPISession* session, const OLECHAR* version, _Application** application) {
    if (!application) return E_POINTER;
    *application = nullptr;
    if (!session) return E_INVALIDARG;
    QnComPtr<ApplicationObject> made;
    made.Attach(new (std::nothrow) ApplicationObject(session, version ? version : OLESTR("16.0.0.0")));
    if (!made) return E_OUTOFMEMORY;
    if (HRESULT hr = made->Init(); FAILED(hr)) return hr;
    *application = static_cast<_Application*>(made.Detach());
    return S_OK;
}

HRESULT QnApplicationSetFaults(_Application* application, const QnOutlookFaults& faults) {
    ApplicationObject* app = AsApplication(application);
    if (!app) return E_INVALIDARG;
    app->State().faults = faults;
    return S_OK;
}

HRESULT QnApplicationShutdown(_Application* application) {
    ApplicationObject* app = AsApplication(application);
    if (!app) return E_INVALIDARG;
    app->Shutdown();
    return S_OK;
}

HRESULT QnOpenExplorer(_Application* application, IMAPIFolder* folder, const QnExplorerBars& bars,
                       _Explorer** explorer) {
    if (!explorer) return E_POINTER;
    *explorer = nullptr;
    ApplicationObject* app = AsApplication(application);
    if (!app) return E_INVALIDARG;
    return app->OpenExplorer(folder, {}, bars, explorer);
}

HRESULT QnOpenExplorerOn(_Application* application, const SBinary& storeId, const SBinary& folderId,
                         const QnExplorerBars& bars, _Explorer** explorer) {
    if (!explorer) return E_POINTER;
    *explorer = nullptr;
    ApplicationObject* app = AsApplication(application);
    if (!app) return E_INVALIDARG;
    QnComPtr<IMsgStore> store;
    if (HRESULT hr = app->Session()->OpenMsgStore(0, storeId.cb, reinterpret_cast<LPENTRYID>(storeId.lpb),
                                                  nullptr, MAPI_BEST_ACCESS, store.Receive());
        FAILED(hr))
        return hr;
    QnComPtr<IUnknown> object;
    ULONG type = 0;
    if (HRESULT hr = store->OpenEntry(folderId.cb, reinterpret_cast<LPENTRYID>(folderId.lpb),
                                      &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, object.Receive());
        FAILED(hr))
        return hr;
    QnComPtr<IMAPIFolder> folder;
    if (HRESULT hr = folder.QueryFrom(object.Get(), IID_IMAPIFolder); FAILED(hr)) return hr;
    return app->OpenExplorer(folder.Get(), QnHexFromBinary(storeId), bars, explorer);
}

HRESULT QnExplorerSetFolder(_Explorer* explorer, IMAPIFolder* folder) {
    ExplorerObject* e = AsExplorer(explorer);
    if (!e) return E_INVALIDARG;
    return e->SetFolder(folder);
}

HRESULT QnExplorerSetWindow(_Explorer* explorer, HWND window) {
    ExplorerObject* e = AsExplorer(explorer);
    if (!e) return E_INVALIDARG;
    e->SetWindow(window);
    return S_OK;
}

HRESULT QnExplorerSelect(_Explorer* explorer, const std::vector<IMessage*>& messages) {
    ExplorerObject* e = AsExplorer(explorer);
    if (!e) return E_INVALIDARG;
    return e->Select(messages);
}

HRESULT QnExplorerSelectIds(_Explorer* explorer, const std::vector<SBinary>& entryIds) {
    ExplorerObject* e = AsExplorer(explorer);
    if (!e) return E_INVALIDARG;
    ApplicationObject* app = ApplicationOf(e);
    if (!app) return E_UNEXPECTED;
    std::vector<QnComPtr<IMessage>> held;
    std::vector<IMessage*> messages;
    for (const SBinary& id : entryIds) {
        QnComPtr<IUnknown> object;
        ULONG type = 0;
        if (HRESULT hr = app->Session()->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMessage,
                                                   MAPI_BEST_ACCESS, &type, object.Receive());
            FAILED(hr))
            return hr;
        QnComPtr<IMessage> message;
        if (HRESULT hr = message.QueryFrom(object.Get(), IID_IMessage); FAILED(hr)) return hr;
        messages.push_back(message.Get());
        held.push_back(std::move(message));
    }
    return e->Select(messages);
}

QnWideString QnHexFromBinary(const SBinary& bytes) {
    static const OLECHAR kDigits[] = OLESTR("0123456789ABCDEF");
    QnWideString text;
    text.reserve(bytes.cb * 2);
    for (ULONG k = 0; k < bytes.cb; ++k) {
        text += kDigits[bytes.lpb[k] >> 4];
        text += kDigits[bytes.lpb[k] & 0xF];
    }
    return text;
}

bool QnBinaryFromHex(QnWideStringView hex, std::vector<BYTE>* bytes) {
    auto digit = [](OLECHAR c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2) return false;
    std::vector<BYTE> out;
    out.reserve(hex.size() / 2);
    for (size_t k = 0; k < hex.size(); k += 2) {
        int hi = digit(hex[k]), lo = digit(hex[k + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<BYTE>(hi << 4 | lo));
    }
    *bytes = std::move(out);
    return true;
}

size_t QnApplicationConnections(_Application* application) {
    ApplicationObject* app = AsApplication(application);
    return app ? app->AllConnections() : 0;
}
