// The Office object model shared by the Office hosts, as the add-in calls it: command bars and
// their controls, and the ribbon's callbacks. The interfaces carry Office's published identifiers
// and are reduced to the members the add-in or a host uses. Like Outlook.h, each interface has
// its raw members (virtual, returning HRESULT: get_X, put_X, raw_Method) and, before them,
// wrappers (GetX, PutX, Method) that return the value and raise QnComError when the member fails,
// with the description the object left for the thread.
//
// Interfaces that the add-in implements itself (IRibbonExtensibility) name their members as
// the implementation writes them, without the raw_ prefix and without wrappers.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Picture.h"
#include "platform/com/Variant.h"

namespace Office {

// {000C03xx-0000-0000-C000-000000000046}, the pattern of Office's interface identifiers.
constexpr IID OfficeIid(std::uint32_t data1) {
    return {data1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}

enum MsoControlType : LONG {
    msoControlCustom = 0,
    msoControlButton = 1,
    msoControlEdit = 2,
    msoControlDropdown = 3,
    msoControlComboBox = 4,
    msoControlPopup = 10,
};

enum MsoButtonStyle : LONG {
    msoButtonAutomatic = 0,
    msoButtonIcon = 1,
    msoButtonCaption = 2,
    msoButtonIconAndCaption = 3,
};

// Ids of built-in controls.
constexpr int kIdFileMenu = 30002;
constexpr int kIdEditMenu = 30003;
constexpr int kIdViewMenu = 30004;
constexpr int kIdToolsMenu = 30007;
constexpr int kIdHelpMenu = 30010;

// Dispatch identifiers of the command bars' members, as the stand-ins' Office library gives
// them (the ribbon's interfaces carry their own, 1 upwards).
namespace DispId {
constexpr DISPID Item = 0; // the default member of the collections
constexpr DISPID Count = 0x60030001;
constexpr DISPID Name = 0x60030010;
constexpr DISPID Controls = 0x60030011;
constexpr DISPID Add = 0x60030020;
constexpr DISPID Id = 0x60030030;
constexpr DISPID Tag = 0x60030031;
constexpr DISPID Caption = 0x60030032;
constexpr DISPID Type = 0x60030033;
constexpr DISPID Style = 0x60030040;
constexpr DISPID BuiltInFace = 0x60030041;
constexpr DISPID FaceId = 0x60030042;
constexpr DISPID Picture = 0x60030043;
constexpr DISPID Mask = 0x60030044;
constexpr DISPID CommandBar = 0x60030050;
// _CommandBarButtonEvents
constexpr DISPID Click = 1;
} // namespace DispId

// The outgoing interface of a command-bar button: Click(IDispatch* Ctrl, VARIANT_BOOL*
// CancelDefault), dispatch id 1, the button first in the arguments (so rgvarg[1] in DISPPARAMS).
inline constexpr IID DIID__CommandBarButtonEvents = OfficeIid(0x000C0351);

struct CommandBar;
struct CommandBarControls;
struct CommandBarControl;

namespace detail {
template <class T, class I, class M> T Get(I* self, M member) {
    T value{};
    if (HRESULT hr = (self->*member)(&value); FAILED(hr)) QnComIssueErrorEx(hr, self, I::iid);
    return value;
}
template <class T, class I, class M> QnComPtr<T> GetPtr(I* self, M member) {
    QnComPtr<T> value;
    if (HRESULT hr = (self->*member)(value.Receive()); FAILED(hr)) QnComIssueErrorEx(hr, self, I::iid);
    return value;
}
template <class I, class M> QnBstr GetBstr(I* self, M member) {
    QnBstr value;
    if (HRESULT hr = (self->*member)(value.Receive()); FAILED(hr)) QnComIssueErrorEx(hr, self, I::iid);
    return value;
}
template <class I> void Check(I* self, HRESULT hr) {
    if (FAILED(hr)) QnComIssueErrorEx(hr, self, I::iid);
}
} // namespace detail

// The command bars of a window, indexed from 1 (Item also takes a bar's name).
struct _CommandBars : IDispatch {
    static constexpr IID iid = OfficeIid(0x000C0302);

    int GetCount() { return detail::Get<int>(this, &_CommandBars::get_Count); }
    QnComPtr<CommandBar> GetItem(const VARIANT& index) {
        QnComPtr<CommandBar> value;
        detail::Check(this, get_Item(index, value.Receive()));
        return value;
    }

    STDMETHOD(get_Count)(int* count) = 0;
    STDMETHOD(get_Item)(VARIANT index, CommandBar** bar) = 0;

protected:
    ~_CommandBars() = default;
};

// One bar: its name and its controls.
struct CommandBar : IDispatch {
    static constexpr IID iid = OfficeIid(0x000C0304);

    QnBstr GetName() { return detail::GetBstr(this, &CommandBar::get_Name); }
    QnComPtr<CommandBarControls> GetControls() {
        return detail::GetPtr<CommandBarControls>(this, &CommandBar::get_Controls);
    }

    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_Controls)(CommandBarControls** controls) = 0;

protected:
    ~CommandBar() = default;
};

// The controls of a bar, indexed from 1.
struct CommandBarControls : IDispatch {
    static constexpr IID iid = OfficeIid(0x000C0306);

    int GetCount() { return detail::Get<int>(this, &CommandBarControls::get_Count); }
    QnComPtr<CommandBarControl> GetItem(const VARIANT& index) {
        QnComPtr<CommandBarControl> value;
        detail::Check(this, get_Item(index, value.Receive()));
        return value;
    }
    // A new control: Type an MsoControlType (msoControlButton, msoControlPopup), Before the
    // 1-based place to insert it (omitted: at the end), Temporary whether it is dropped when the
    // host ends. Omitted arguments are VT_ERROR with DISP_E_PARAMNOTFOUND.
    QnComPtr<CommandBarControl> Add(const VARIANT& type, const VARIANT& id, const VARIANT& parameter,
                                    const VARIANT& before, const VARIANT& temporary) {
        QnComPtr<CommandBarControl> value;
        detail::Check(this, raw_Add(type, id, parameter, before, temporary, value.Receive()));
        return value;
    }

    STDMETHOD(get_Count)(int* count) = 0;
    STDMETHOD(get_Item)(VARIANT index, CommandBarControl** control) = 0;
    STDMETHOD(raw_Add)
    (VARIANT type, VARIANT id, VARIANT parameter, VARIANT before, VARIANT temporary,
     CommandBarControl** control) = 0;

protected:
    ~CommandBarControls() = default;
};

// Any control of a bar.
struct CommandBarControl : IDispatch {
    static constexpr IID iid = OfficeIid(0x000C0308);

    int GetId() { return detail::Get<int>(this, &CommandBarControl::get_Id); }
    QnBstr GetTag() { return detail::GetBstr(this, &CommandBarControl::get_Tag); }
    void PutTag(BSTR tag) { detail::Check(this, put_Tag(tag)); }
    QnBstr GetCaption() { return detail::GetBstr(this, &CommandBarControl::get_Caption); }
    void PutCaption(BSTR caption) { detail::Check(this, put_Caption(caption)); }
    MsoControlType GetType() { return detail::Get<MsoControlType>(this, &CommandBarControl::get_Type); }

    STDMETHOD(get_Id)(int* id) = 0;
    STDMETHOD(get_Tag)(BSTR* tag) = 0;
    STDMETHOD(put_Tag)(BSTR tag) = 0;
    STDMETHOD(get_Caption)(BSTR* caption) = 0;
    STDMETHOD(put_Caption)(BSTR caption) = 0;
    STDMETHOD(get_Type)(MsoControlType* type) = 0;

protected:
    ~CommandBarControl() = default;
};

// A button. Its face is either a built-in one (BuiltInFace, FaceId) or the pictures Picture and
// Mask, which callers usually put by name through IDispatch, as a put or a put by reference
// (the same); an object that is not a picture is refused with DISP_E_TYPEMISMATCH.
struct _CommandBarButton : CommandBarControl {
    static constexpr IID iid = OfficeIid(0x000C030E);

    MsoButtonStyle GetStyle() { return detail::Get<MsoButtonStyle>(this, &_CommandBarButton::get_Style); }
    void PutStyle(MsoButtonStyle style) { detail::Check(this, put_Style(style)); }
    VARIANT_BOOL GetBuiltInFace() {
        return detail::Get<VARIANT_BOOL>(this, &_CommandBarButton::get_BuiltInFace);
    }
    void PutBuiltInFace(VARIANT_BOOL builtIn) { detail::Check(this, put_BuiltInFace(builtIn)); }
    int GetFaceId() { return detail::Get<int>(this, &_CommandBarButton::get_FaceId); }
    void PutFaceId(int faceId) { detail::Check(this, put_FaceId(faceId)); }
    QnComPtr<IPictureDisp> GetPicture() {
        return detail::GetPtr<IPictureDisp>(this, &_CommandBarButton::get_Picture);
    }
    void PutPicture(IPictureDisp* picture) { detail::Check(this, put_Picture(picture)); }
    QnComPtr<IPictureDisp> GetMask() {
        return detail::GetPtr<IPictureDisp>(this, &_CommandBarButton::get_Mask);
    }
    void PutMask(IPictureDisp* mask) { detail::Check(this, put_Mask(mask)); }

    STDMETHOD(get_Style)(MsoButtonStyle* style) = 0;
    STDMETHOD(put_Style)(MsoButtonStyle style) = 0;
    STDMETHOD(get_BuiltInFace)(VARIANT_BOOL* builtIn) = 0;
    STDMETHOD(put_BuiltInFace)(VARIANT_BOOL builtIn) = 0;
    STDMETHOD(get_FaceId)(int* faceId) = 0;
    STDMETHOD(put_FaceId)(int faceId) = 0;
    STDMETHOD(get_Picture)(IPictureDisp** picture) = 0;
    STDMETHOD(put_Picture)(IPictureDisp* picture) = 0;
    STDMETHOD(putref_Picture)(IPictureDisp* picture) = 0;
    STDMETHOD(get_Mask)(IPictureDisp** mask) = 0;
    STDMETHOD(put_Mask)(IPictureDisp* mask) = 0;
    STDMETHOD(putref_Mask)(IPictureDisp* mask) = 0;

protected:
    ~_CommandBarButton() = default;
};

// A menu: a control that opens a bar of its own.
struct CommandBarPopup : CommandBarControl {
    static constexpr IID iid = OfficeIid(0x000C030A);

    QnComPtr<CommandBar> GetCommandBar() {
        return detail::GetPtr<CommandBar>(this, &CommandBarPopup::get_CommandBar);
    }
    QnComPtr<CommandBarControls> GetControls() {
        return detail::GetPtr<CommandBarControls>(this, &CommandBarPopup::get_Controls);
    }

    STDMETHOD(get_CommandBar)(CommandBar** bar) = 0;
    STDMETHOD(get_Controls)(CommandBarControls** controls) = 0;

protected:
    ~CommandBarPopup() = default;
};

// The ribbon the host built from the add-in's markup: the add-in asks it to query its callbacks
// again, for all its controls or for one.
struct IRibbonUI : IDispatch {
    static constexpr IID iid = OfficeIid(0x000C03A7);

    void Invalidate() { detail::Check(this, raw_Invalidate()); }
    void InvalidateControl(BSTR controlId) { detail::Check(this, raw_InvalidateControl(controlId)); }

    STDMETHOD(raw_Invalidate)() = 0;
    STDMETHOD(raw_InvalidateControl)(BSTR controlId) = 0;

protected:
    ~IRibbonUI() = default;
};

// The control a ribbon callback is about: its id in the markup, the window it sits in (an
// Explorer or an Inspector) and its tag.
struct IRibbonControl : IDispatch {
    static constexpr IID iid = OfficeIid(0x000C0395);

    QnBstr GetId() { return detail::GetBstr(this, &IRibbonControl::get_Id); }
    QnComPtr<IDispatch> GetContext() { return detail::GetPtr<IDispatch>(this, &IRibbonControl::get_Context); }
    QnBstr GetTag() { return detail::GetBstr(this, &IRibbonControl::get_Tag); }

    STDMETHOD(get_Id)(BSTR* id) = 0;
    STDMETHOD(get_Context)(IDispatch** context) = 0;
    STDMETHOD(get_Tag)(BSTR* tag) = 0;

protected:
    ~IRibbonControl() = default;
};

// Implemented by an add-in that brings ribbon markup: the host asks it for the markup of each
// kind of window ("Microsoft.Outlook.Explorer", ...); an empty or null result means none.
struct IRibbonExtensibility : IDispatch {
    static constexpr IID iid = OfficeIid(0x000C0396);

    STDMETHOD(GetCustomUI)(BSTR ribbonId, BSTR* ribbonXml) = 0;

protected:
    ~IRibbonExtensibility() = default;
};

} // namespace Office
