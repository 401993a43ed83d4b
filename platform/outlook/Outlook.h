// The Outlook object model as the add-in calls it: the dual interfaces with Outlook's published
// identifiers, reduced to the members the add-in uses. Each interface has its raw members
// (virtual, returning HRESULT) and, before them, wrappers that return the value and raise
// QnComError when the member fails, with the description the object left for the thread.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

namespace Outlook {

// The Class property of Outlook objects.
enum OlObjectClass : LONG {
    olAppointment = 26,
    olContact = 40,
    olDocument = 41,
    olJournal = 42,
    olMail = 43,
    olNote = 44,
    olPost = 45,
    olReport = 46,
    olRemote = 47,
    olTask = 48,
    olTaskRequest = 49,
    olTaskRequestUpdate = 50,
    olTaskRequestAccept = 51,
    olTaskRequestDecline = 52,
    olMeetingRequest = 53,
    olMeetingCancellation = 54,
    olMeetingResponseNegative = 55,
    olMeetingResponsePositive = 56,
    olMeetingResponseTentative = 57,
    olDistributionList = 69,
    olSelection = 74,
};

// Dispatch identifiers of the members, as Outlook's type library gives them.
namespace DispId {
constexpr DISPID Application = 0xF000;
constexpr DISPID Parent = 0xF001;
constexpr DISPID Class = 0xF00A;
constexpr DISPID Session = 0xF00B;
constexpr DISPID MAPIOBJECT = 0xF100;
constexpr DISPID MessageClass = 0x001A;
constexpr DISPID Count = 0x0050;
constexpr DISPID Item = 0x0051;
} // namespace DispId

// {000630xx-0000-0000-C000-000000000046}, the pattern of Outlook's interface identifiers.
constexpr IID OutlookIid(std::uint32_t data1) {
    return {data1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}

namespace detail {
template <class I> OlObjectClass GetClass(I* self) {
    OlObjectClass value{};
    if (HRESULT hr = self->get_Class(&value); FAILED(hr)) QnComIssueErrorEx(hr, self, I::iid);
    return value;
}
template <class I> QnComPtr<IUnknown> GetMAPIOBJECT(I* self) {
    QnComPtr<IUnknown> value;
    if (HRESULT hr = self->get_MAPIOBJECT(value.Receive()); FAILED(hr)) QnComIssueErrorEx(hr, self, I::iid);
    return value;
}
template <class I> QnBstr GetMessageClass(I* self) {
    QnBstr value;
    if (HRESULT hr = self->get_MessageClass(value.Receive()); FAILED(hr)) QnComIssueErrorEx(hr, self, I::iid);
    return value;
}
} // namespace detail

// The items selected in an Explorer, indexed from 1.
struct Selection : IDispatch {
    static constexpr IID iid = OutlookIid(0x00063087);

    OlObjectClass GetClass() { return detail::GetClass(this); }
    LONG GetCount() {
        LONG value = 0;
        if (HRESULT hr = get_Count(&value); FAILED(hr)) QnComIssueErrorEx(hr, this, iid);
        return value;
    }
    QnComPtr<IDispatch> Item(const VARIANT& index) {
        QnComPtr<IDispatch> value;
        if (HRESULT hr = raw_Item(index, value.Receive()); FAILED(hr)) QnComIssueErrorEx(hr, this, iid);
        return value;
    }

    STDMETHOD(get_Class)(OlObjectClass* value) = 0;
    STDMETHOD(get_Count)(LONG* value) = 0;
    STDMETHOD(raw_Item)(VARIANT index, IDispatch** item) = 0;

protected:
    ~Selection() = default;
};

// An item interface: Class, MAPIOBJECT (the item's MAPI message, which answers IID_IMessage) and
// MessageClass, in the order of Outlook's type library.
// clang-format off
#define QN_OUTLOOK_ITEM_INTERFACE(Name, data1)                                                   \
    struct Name : IDispatch {                                                                    \
        static constexpr IID iid = OutlookIid(data1);                                            \
                                                                                                 \
        OlObjectClass GetClass() { return detail::GetClass(this); }                              \
        QnComPtr<IUnknown> GetMAPIOBJECT() { return detail::GetMAPIOBJECT(this); }               \
        QnBstr GetMessageClass() { return detail::GetMessageClass(this); }                       \
                                                                                                 \
        STDMETHOD(get_Class)(OlObjectClass* value) = 0;                                          \
        STDMETHOD(get_MAPIOBJECT)(IUnknown** value) = 0;                                         \
        STDMETHOD(get_MessageClass)(BSTR* value) = 0;                                            \
                                                                                                 \
    protected:                                                                                   \
        ~Name() = default;                                                                       \
    };
// clang-format on

QN_OUTLOOK_ITEM_INTERFACE(_AppointmentItem, 0x00063033)
QN_OUTLOOK_ITEM_INTERFACE(_ContactItem, 0x00063021)
QN_OUTLOOK_ITEM_INTERFACE(_DistListItem, 0x00063081)
QN_OUTLOOK_ITEM_INTERFACE(_DocumentItem, 0x00063020)
QN_OUTLOOK_ITEM_INTERFACE(_JournalItem, 0x00063022)
QN_OUTLOOK_ITEM_INTERFACE(_MailItem, 0x00063034)
QN_OUTLOOK_ITEM_INTERFACE(_MeetingItem, 0x00063062)
QN_OUTLOOK_ITEM_INTERFACE(_PostItem, 0x00063024)
QN_OUTLOOK_ITEM_INTERFACE(_RemoteItem, 0x00063023)
QN_OUTLOOK_ITEM_INTERFACE(_ReportItem, 0x00063026)
QN_OUTLOOK_ITEM_INTERFACE(_TaskItem, 0x00063035)
QN_OUTLOOK_ITEM_INTERFACE(_TaskRequestAcceptItem, 0x00063038)
QN_OUTLOOK_ITEM_INTERFACE(_TaskRequestDeclineItem, 0x00063039)
QN_OUTLOOK_ITEM_INTERFACE(_TaskRequestItem, 0x00063036)
QN_OUTLOOK_ITEM_INTERFACE(_TaskRequestUpdateItem, 0x00063037)

#undef QN_OUTLOOK_ITEM_INTERFACE

// A sticky note. Outlook gives notes no MAPIOBJECT.
struct _NoteItem : IDispatch {
    static constexpr IID iid = OutlookIid(0x00063025);

    OlObjectClass GetClass() { return detail::GetClass(this); }
    QnBstr GetMessageClass() { return detail::GetMessageClass(this); }

    STDMETHOD(get_Class)(OlObjectClass* value) = 0;
    STDMETHOD(get_MessageClass)(BSTR* value) = 0;

protected:
    ~_NoteItem() = default;
};

} // namespace Outlook
