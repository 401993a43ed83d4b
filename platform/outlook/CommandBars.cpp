// The command bars of an Explorer: bars, their controls, buttons with their faces and Click
// events, and popups with bars of their own.
//
// The collection holds its bars, a bar holds its controls, a popup holds its bar. A Controls
// collection is a view that holds its bar. Nothing points back up, so the only cycles are those
// of sinks that hold the buttons they listen to, which ShutdownBars breaks.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/outlook/QnOutlookExtras.h"
#include "platform/outlook/StandIn.h"

namespace {

using namespace Office;
using qnobjmodel::AppStatePtr;
using qnobjmodel::kOfficeErrorSource;

HRESULT CopyText(const QnWideString& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = QnBstrFromWide(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT OutOfBounds(REFIID iid) {
    return qnobjmodel::Fail(iid, kOfficeErrorSource, DISP_E_BADINDEX,
                           OLESTR("Index into the specified collection is out of bounds."));
}

// The plain side of every control, which the host's functions reach.
class ControlCore {
public:
    virtual ~ControlCore() = default;
    virtual void Shutdown() = 0;
    virtual size_t SinkCount() = 0; // event connections to it and to the controls it holds
    virtual void Read(QnControlFace* face) = 0;
    virtual CommandBarControl* AsControl() = 0;

protected:
    MsoControlType type_ = msoControlButton;
    int id_ = 1;
    QnWideString tag_;
    QnWideString caption_;
    bool temporary_ = false;
};

class BarObject;

// ---- the members every control has --------------------------------------------------------------

template <class Base, class I> class ControlImpl : public Base, public ControlCore {
public:
    template <class... Args>
    explicit ControlImpl(AppStatePtr state, Args&&... args)
        : Base(std::forward<Args>(args)...), state_(std::move(state)) {}

    void Setup(MsoControlType type, int id, QnWideString caption, bool temporary) {
        type_ = type;
        id_ = id;
        caption_ = std::move(caption);
        temporary_ = temporary;
    }
    CommandBarControl* AsControl() override { return static_cast<I*>(this); }

    STDMETHODIMP get_Id(int* id) override {
        if (!id) return E_POINTER;
        *id = id_;
        return S_OK;
    }
    STDMETHODIMP get_Tag(BSTR* tag) override { return CopyText(tag_, tag); }
    STDMETHODIMP put_Tag(BSTR tag) override {
        tag_ = QnBstrToWide(tag);
        return S_OK;
    }
    STDMETHODIMP get_Caption(BSTR* caption) override { return CopyText(caption_, caption); }
    STDMETHODIMP put_Caption(BSTR caption) override {
        caption_ = QnBstrToWide(caption);
        return S_OK;
    }
    STDMETHODIMP get_Type(MsoControlType* type) override {
        if (!type) return E_POINTER;
        *type = type_;
        return S_OK;
    }

protected:
    IUnknown* FindInterface(REFIID riid) override {
        if (riid == CommandBarControl::iid) return static_cast<CommandBarControl*>(static_cast<I*>(this));
        return Base::FindInterface(riid);
    }
    bool SupportsErrorInfo(REFIID riid) override { return riid == CommandBarControl::iid; }

    void ReadCommon(QnControlFace* face) {
        face->type = type_;
        face->id = id_;
        face->caption = caption_;
        face->tag = tag_;
        face->temporary = temporary_;
    }

    AppStatePtr state_;
};

// ---- a bar --------------------------------------------------------------------------------------

class BarObject final : public qnobjmodel::DispatchObject<CommandBar> {
public:
    BarObject(QnWideString name, AppStatePtr state) : name_(std::move(name)), state_(std::move(state)) {}

    const QnWideString& Name() const { return name_; }
    const AppStatePtr& State() const { return state_; }
    std::vector<QnComPtr<CommandBarControl>>& Controls() { return controls_; }
    void Shutdown() {
        std::vector<QnComPtr<CommandBarControl>> going;
        going.swap(controls_);
        for (QnComPtr<CommandBarControl>& control : going)
            dynamic_cast<ControlCore*>(control.Get())->Shutdown();
    }
    size_t SinkCount() {
        size_t n = 0;
        for (QnComPtr<CommandBarControl>& control : controls_)
            n += dynamic_cast<ControlCore*>(control.Get())->SinkCount();
        return n;
    }

    STDMETHODIMP get_Name(BSTR* name) override { return CopyText(name_, name); }
    STDMETHODIMP get_Controls(CommandBarControls** controls) override;

private:
    ~BarObject() override = default;

    QnWideString name_;
    AppStatePtr state_;
    std::vector<QnComPtr<CommandBarControl>> controls_;
};

// ---- a button -----------------------------------------------------------------------------------

class ButtonObject final : public ControlImpl<qnobjmodel::EventObject<_CommandBarButton>, _CommandBarButton> {
public:
    explicit ButtonObject(AppStatePtr state) : ControlImpl(std::move(state), DIID__CommandBarButtonEvents) {}

    // A built-in button shows the face of its own id.
    void SetBuiltIn(int faceId) {
        builtInFace_ = true;
        faceId_ = faceId;
        builtInId_ = faceId;
    }

    int Click(bool* cancelDefault) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[1].vt = VT_DISPATCH;
        args[1].pdispVal = static_cast<_CommandBarButton*>(this);
        args[0].vt = VT_BYREF | VT_BOOL;
        args[0].byref = &cancel;
        int reached = Fire(DispId::Click, {args[0], args[1]});
        if (cancelDefault) *cancelDefault = cancel != VARIANT_FALSE;
        return reached;
    }

    void Shutdown() override { DropConnections(); }
    size_t SinkCount() override { return Connections(); }
    void Read(QnControlFace* face) override {
        ReadCommon(face);
        face->style = style_;
        face->builtInFace = builtInFace_;
        face->faceId = faceId_;
        face->picture = picture_;
        face->mask = mask_;
        face->sinks = static_cast<int>(Connections());
    }

    STDMETHODIMP get_Style(MsoButtonStyle* style) override {
        if (!style) return E_POINTER;
        *style = style_;
        return S_OK;
    }
    STDMETHODIMP put_Style(MsoButtonStyle style) override {
        if (style < msoButtonAutomatic || style > 15)
            return qnobjmodel::Fail(iid, kOfficeErrorSource, E_INVALIDARG, OLESTR("Invalid style."));
        style_ = style;
        return S_OK;
    }
    STDMETHODIMP get_BuiltInFace(VARIANT_BOOL* builtIn) override {
        if (!builtIn) return E_POINTER;
        *builtIn = builtInFace_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // True goes back to the button's own face (none for a custom button).
    STDMETHODIMP put_BuiltInFace(VARIANT_BOOL builtIn) override {
        if (builtIn == VARIANT_FALSE) {
            builtInFace_ = false;
            return S_OK;
        }
        builtInFace_ = true;
        faceId_ = builtInId_;
        picture_.Release();
        mask_.Release();
        return S_OK;
    }
    STDMETHODIMP get_FaceId(int* faceId) override {
        if (!faceId) return E_POINTER;
        *faceId = faceId_;
        return S_OK;
    }
    // A face from the host's collection of faces: it replaces the pictures.
    STDMETHODIMP put_FaceId(int faceId) override {
        if (faceId < 0)
            return qnobjmodel::Fail(iid, kOfficeErrorSource, E_INVALIDARG, OLESTR("Invalid face."));
        faceId_ = faceId;
        builtInFace_ = faceId != 0 && faceId == builtInId_;
        picture_.Release();
        mask_.Release();
        return S_OK;
    }
    STDMETHODIMP get_Picture(IPictureDisp** picture) override {
        if (!picture) return E_POINTER;
        *picture = picture_.Copy();
        return S_OK;
    }
    STDMETHODIMP put_Picture(IPictureDisp* picture) override {
        if (HRESULT hr = PictureFault(); FAILED(hr)) return hr;
        if (HRESULT hr = CheckPicture(picture); FAILED(hr)) return hr;
        picture_ = picture;
        if (picture) {
            builtInFace_ = false;
            faceId_ = 0;
        }
        return S_OK;
    }
    STDMETHODIMP get_Mask(IPictureDisp** mask) override {
        if (!mask) return E_POINTER;
        *mask = mask_.Copy();
        return S_OK;
    }
    STDMETHODIMP putref_Picture(IPictureDisp* picture) override { return put_Picture(picture); }
    STDMETHODIMP put_Mask(IPictureDisp* mask) override {
        if (HRESULT hr = PictureFault(); FAILED(hr)) return hr;
        if (HRESULT hr = CheckPicture(mask); FAILED(hr)) return hr;
        mask_ = mask;
        return S_OK;
    }
    STDMETHODIMP putref_Mask(IPictureDisp* mask) override { return put_Mask(mask); }

private:
    ~ButtonObject() override = default;

    // Through IDispatch any object may come as a picture: one that is not is refused, so that
    // the host never draws from another kind of object.
    HRESULT CheckPicture(IPictureDisp* picture) {
        if (!picture) return S_OK;
        QnComPtr<IPictureDisp> same;
        if (SUCCEEDED(same.QueryFrom(picture, IID_IPictureDisp)) && same.Get() == picture) return S_OK;
        return qnobjmodel::Fail(iid, kOfficeErrorSource, DISP_E_TYPEMISMATCH, OLESTR("Type mismatch."));
    }
    HRESULT PictureFault() {
        const QnOutlookFault& fault = state_->faults.buttonPicture;
        if (FAILED(fault.result))
            return qnobjmodel::Fail(iid, kOfficeErrorSource, fault, OLESTR("The picture cannot be set."));
        return S_OK;
    }

    MsoButtonStyle style_ = msoButtonAutomatic;
    bool builtInFace_ = false;
    int faceId_ = 0;
    int builtInId_ = 0;
    QnComPtr<IPictureDisp> picture_;
    QnComPtr<IPictureDisp> mask_;
};

// ---- a popup ------------------------------------------------------------------------------------

class PopupObject final : public ControlImpl<qnobjmodel::DispatchObject<CommandBarPopup>, CommandBarPopup> {
public:
    PopupObject(AppStatePtr state, BarObject* bar) : ControlImpl(std::move(state)), bar_(bar) {}

    BarObject* Bar() const { return bar_.Get(); }
    void Shutdown() override { bar_->Shutdown(); }
    size_t SinkCount() override { return bar_->SinkCount(); }
    void Read(QnControlFace* face) override { ReadCommon(face); }

    STDMETHODIMP get_CommandBar(CommandBar** bar) override {
        if (!bar) return E_POINTER;
        *bar = static_cast<CommandBar*>(bar_.Copy());
        return S_OK;
    }
    STDMETHODIMP get_Controls(CommandBarControls** controls) override { return bar_->get_Controls(controls); }

private:
    ~PopupObject() override = default;

    QnComPtr<BarObject> bar_;
};

// ---- the controls of a bar ----------------------------------------------------------------------

class ControlsObject final : public qnobjmodel::DispatchObject<CommandBarControls> {
public:
    explicit ControlsObject(BarObject* bar) : bar_(bar) {}

    STDMETHODIMP get_Count(int* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<int>(bar_->Controls().size());
        return S_OK;
    }
    // By position (from 1) or by caption.
    STDMETHODIMP get_Item(VARIANT index, CommandBarControl** control) override {
        if (!control) return E_POINTER;
        *control = nullptr;
        const QnOutlookFault& fault = bar_->State()->faults.controlsItem;
        if (FAILED(fault.result))
            return qnobjmodel::Fail(iid, kOfficeErrorSource, fault, OLESTR("The control is not available."));
        auto& controls = bar_->Controls();
        long long n = 0;
        const VARIANT& v = qnobjmodel::Deref(index);
        if (v.vt == VT_BSTR) {
            for (QnComPtr<CommandBarControl>& c : controls) {
                QnBstr caption;
                if (SUCCEEDED(c->get_Caption(caption.Receive())) &&
                    caption.ToWide() == QnBstrToWide(v.bstrVal)) {
                    *control = c.Copy();
                    return S_OK;
                }
            }
            return OutOfBounds(iid);
        }
        if (!qnobjmodel::IntegerOf(index, n))
            return qnobjmodel::Fail(iid, kOfficeErrorSource, DISP_E_TYPEMISMATCH, OLESTR("Type mismatch."));
        if (n < 1 || n > static_cast<long long>(controls.size())) return OutOfBounds(iid);
        *control = controls[static_cast<size_t>(n - 1)].Copy();
        return S_OK;
    }
    STDMETHODIMP raw_Add(VARIANT type, VARIANT id, VARIANT parameter, VARIANT before, VARIANT temporary,
                         CommandBarControl** control) override;

private:
    ~ControlsObject() override = default;

    QnComPtr<BarObject> bar_;
};

STDMETHODIMP BarObject::get_Controls(CommandBarControls** controls) {
    if (!controls) return E_POINTER;
    *controls = nullptr;
    if (state_->faults.controlsNone) return S_OK;
    *controls = new (std::nothrow) ControlsObject(this);
    return *controls ? S_OK : E_OUTOFMEMORY;
}

// A new button, built in when `id` is one of the host's (its face is then that id's).
QnComPtr<CommandBarControl> MakeButton(const AppStatePtr& state, int id, QnWideString caption,
                                       bool temporary) {
    QnComPtr<CommandBarControl> made;
    auto* button = new (std::nothrow) ButtonObject(state);
    if (!button) return made;
    button->Setup(msoControlButton, id, std::move(caption), temporary);
    if (id > 1) button->SetBuiltIn(id);
    made.Attach(button->AsControl());
    return made;
}

QnComPtr<CommandBarControl> MakePopup(const AppStatePtr& state, int id, QnWideString caption,
                                      bool temporary) {
    QnComPtr<CommandBarControl> made;
    QnComPtr<BarObject> bar;
    bar.Attach(new (std::nothrow) BarObject(caption, state));
    if (!bar) return made;
    auto* popup = new (std::nothrow) PopupObject(state, bar.Get());
    if (!popup) return made;
    popup->Setup(msoControlPopup, id, std::move(caption), temporary);
    made.Attach(popup->AsControl());
    return made;
}

STDMETHODIMP ControlsObject::raw_Add(VARIANT type, VARIANT id, VARIANT, VARIANT before, VARIANT temporary,
                                     CommandBarControl** control) {
    if (!control) return E_POINTER;
    *control = nullptr;
    const QnOutlookFault& fault = bar_->State()->faults.controlsAdd;
    if (FAILED(fault.result))
        return qnobjmodel::Fail(iid, kOfficeErrorSource, fault, OLESTR("The control cannot be added."));
    auto invalid = [&] {
        return qnobjmodel::Fail(iid, kOfficeErrorSource, E_INVALIDARG,
                               OLESTR("Invalid procedure call or argument."));
    };
    int kind = msoControlButton, builtIn = 1;
    bool temp = false;
    if (!qnobjmodel::IsMissing(type) && FAILED(qnobjmodel::ToInt(type, &kind))) return invalid();
    if (!qnobjmodel::IsMissing(id) && FAILED(qnobjmodel::ToInt(id, &builtIn))) return invalid();
    if (!qnobjmodel::IsMissing(temporary) && FAILED(qnobjmodel::ToBool(temporary, &temp))) return invalid();
    auto& controls = bar_->Controls();
    int at = static_cast<int>(controls.size()) + 1;
    if (!qnobjmodel::IsMissing(before) &&
        (FAILED(qnobjmodel::ToInt(before, &at)) || at < 1 || at > static_cast<int>(controls.size()) + 1))
        return invalid();
    QnComPtr<CommandBarControl> made;
    if (kind == msoControlButton)
        made = MakeButton(bar_->State(), builtIn < 1 ? 1 : builtIn, OLESTR(""), temp);
    else if (kind == msoControlPopup)
        made = MakePopup(bar_->State(), 1, OLESTR(""), temp);
    else
        return invalid();
    if (!made) return E_OUTOFMEMORY;
    controls.insert(controls.begin() + (at - 1), made);
    *control = made.Detach();
    return S_OK;
}

// ---- the bars of a window -----------------------------------------------------------------------

class CommandBarsObject final : public qnobjmodel::DispatchObject<_CommandBars> {
public:
    explicit CommandBarsObject(AppStatePtr state) : state_(std::move(state)) {}

    void AddBar(QnComPtr<BarObject> bar) { bars_.push_back(std::move(bar)); }
    void Shutdown() {
        for (QnComPtr<BarObject>& bar : bars_)
            bar->Shutdown();
    }
    size_t SinkCount() {
        size_t n = 0;
        for (QnComPtr<BarObject>& bar : bars_)
            n += bar->SinkCount();
        return n;
    }

    STDMETHODIMP get_Count(int* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<int>(bars_.size());
        return S_OK;
    }
    // By position (from 1) or by name.
    STDMETHODIMP get_Item(VARIANT index, CommandBar** bar) override {
        if (!bar) return E_POINTER;
        *bar = nullptr;
        if (FAILED(state_->faults.commandBarsItem.result))
            return qnobjmodel::Fail(iid, kOfficeErrorSource, state_->faults.commandBarsItem,
                                   OLESTR("The command bar is not available."));
        const VARIANT& v = qnobjmodel::Deref(index);
        if (v.vt == VT_BSTR) {
            for (QnComPtr<BarObject>& b : bars_)
                if (b->Name() == QnBstrToWide(v.bstrVal)) {
                    *bar = static_cast<CommandBar*>(b.Copy());
                    return S_OK;
                }
            return OutOfBounds(iid);
        }
        long long n = 0;
        if (!qnobjmodel::IntegerOf(index, n))
            return qnobjmodel::Fail(iid, kOfficeErrorSource, DISP_E_TYPEMISMATCH, OLESTR("Type mismatch."));
        if (n < 1 || n > static_cast<long long>(bars_.size())) return OutOfBounds(iid);
        *bar = static_cast<CommandBar*>(bars_[static_cast<size_t>(n - 1)].Copy());
        return S_OK;
    }

private:
    ~CommandBarsObject() override = default;

    AppStatePtr state_;
    std::vector<QnComPtr<BarObject>> bars_;
};

struct BuiltInControl {
    int id;
    const OLECHAR* caption;
};

// The built-in entries of the menus.
std::vector<BuiltInControl> MenuItems(int menu) {
    switch (menu) {
    case kIdFileMenu:
        return {{4, OLESTR("&Print...")}, {752, OLESTR("E&xit")}};
    case kIdToolsMenu:
        return {{353, OLESTR("Address &Book...")}, {522, OLESTR("&Options...")}};
    case kIdHelpMenu:
        return {{927, OLESTR("&About Microsoft Office Outlook")}};
    default:
        return {};
    }
}

} // namespace

namespace qnobjmodel {

HRESULT CreateExplorerBars(const AppStatePtr& state, const QnExplorerBars& which, _CommandBars** bars) {
    *bars = nullptr;
    QnComPtr<CommandBarsObject> made;
    made.Attach(new (std::nothrow) CommandBarsObject(state));
    if (!made) return E_OUTOFMEMORY;
    auto addBar = [&](const OLECHAR* name, bool popups, std::initializer_list<BuiltInControl> controls) {
        QnComPtr<BarObject> bar;
        bar.Attach(new (std::nothrow) BarObject(name, state));
        if (!bar) return false;
        for (const BuiltInControl& c : controls) {
            QnComPtr<CommandBarControl> control =
                popups ? MakePopup(state, c.id, c.caption, false) : MakeButton(state, c.id, c.caption, false);
            if (!control) return false;
            if (popups)
                for (const BuiltInControl& item : MenuItems(c.id)) {
                    QnComPtr<CommandBarControl> button = MakeButton(state, item.id, item.caption, false);
                    if (!button) return false;
                    dynamic_cast<PopupObject*>(control.Get())->Bar()->Controls().push_back(std::move(button));
                }
            bar->Controls().push_back(std::move(control));
        }
        made->AddBar(std::move(bar));
        return true;
    };
    bool ok = true;
    if (which.menuBar)
        ok = ok && addBar(OLESTR("Menu Bar"), true,
                          {{kIdFileMenu, OLESTR("&File")},
                           {kIdEditMenu, OLESTR("&Edit")},
                           {kIdViewMenu, OLESTR("&View")},
                           {kIdToolsMenu, OLESTR("&Tools")},
                           {kIdHelpMenu, OLESTR("&Help")}});
    if (which.standard)
        ok = ok && addBar(OLESTR("Standard"), false,
                          {{1757, OLESTR("&New")}, {4, OLESTR("&Print")}, {478, OLESTR("&Delete")}});
    if (which.advanced) ok = ok && addBar(OLESTR("Advanced"), false, {});
    if (!ok) {
        made->Shutdown();
        return E_OUTOFMEMORY;
    }
    *bars = static_cast<_CommandBars*>(made.Detach());
    return S_OK;
}

void ShutdownBars(_CommandBars* bars) {
    if (auto* object = dynamic_cast<CommandBarsObject*>(bars)) object->Shutdown();
}

size_t BarsConnections(_CommandBars* bars) {
    auto* object = dynamic_cast<CommandBarsObject*>(bars);
    return object ? object->SinkCount() : 0;
}

} // namespace qnobjmodel

HRESULT QnReadControl(CommandBarControl* control, QnControlFace* face) {
    auto* core = control ? dynamic_cast<ControlCore*>(control) : nullptr;
    if (!core || !face) return E_INVALIDARG;
    *face = QnControlFace{};
    core->Read(face);
    return S_OK;
}

HRESULT QnClickControl(CommandBarControl* control, bool* cancelDefault, int* reached) {
    auto* button = control ? dynamic_cast<ButtonObject*>(control) : nullptr;
    if (!button) return E_INVALIDARG;
    int n = button->Click(cancelDefault);
    if (reached) *reached = n;
    return S_OK;
}
