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
#include "platform/outlook/Office.h"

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
    olApplication = 0,
    olNamespace = 1,
    olFolder = 2,
    olExplorer = 34,
    olExplorers = 60,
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
constexpr DISPID Name = 0x3001;
constexpr DISPID EntryID = 0xF01E;
constexpr DISPID StoreID = 0x3108;
constexpr DISPID ActiveExplorer = 0x0111;
constexpr DISPID Explorers = 0x1C4;
constexpr DISPID Version = 0x0116;
constexpr DISPID CommandBars = 0x2100;
constexpr DISPID Close = 0x2103;
constexpr DISPID CurrentFolder = 0x2200;
constexpr DISPID Selection = 0x2204;
constexpr DISPID Activate = 0x2120;

// ExplorersEvents
constexpr DISPID NewExplorer = 0xF001;
// ExplorerEvents
constexpr DISPID ExplorerActivate = 0xF001;
constexpr DISPID FolderSwitch = 0xF002;
constexpr DISPID BeforeFolderSwitch = 0xF003;
constexpr DISPID ViewSwitch = 0xF004;
constexpr DISPID BeforeViewSwitch = 0xF005;
constexpr DISPID Deactivate = 0xF006;
constexpr DISPID SelectionChange = 0xF007;
constexpr DISPID ExplorerClose = 0xF008;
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

// ---- the application and its windows ----------------------------------------------------------

// The outgoing interfaces: events of the Explorers collection (NewExplorer(IDispatch* Explorer))
// and of one Explorer (Activate, FolderSwitch, BeforeFolderSwitch(IDispatch* NewFolder,
// VARIANT_BOOL* Cancel), ViewSwitch, BeforeViewSwitch(VARIANT NewView, VARIANT_BOOL* Cancel),
// Deactivate, SelectionChange, Close). Their dispatch ids are in DispId.
inline constexpr IID DIID_ExplorersEvents = OutlookIid(0x00063078);
inline constexpr IID DIID_ExplorerEvents = OutlookIid(0x0006304F);

struct _Application;
struct _Explorer;

namespace detail {
// The wrappers' calls, as Office's interfaces make them.
using Office::detail::Check;
using Office::detail::Get;
using Office::detail::GetBstr;
using Office::detail::GetPtr;
} // namespace detail

// A folder. StoreID and EntryID are the MAPI entry identifiers of its store and of the folder
// as upper-case hexadecimal text; MAPIOBJECT is the folder's MAPI object (answers
// IID_IMAPIFolder).
struct MAPIFolder : IDispatch {
    static constexpr IID iid = OutlookIid(0x00063006);

    QnBstr GetName() { return detail::GetBstr(this, &MAPIFolder::get_Name); }
    QnBstr GetEntryID() { return detail::GetBstr(this, &MAPIFolder::get_EntryID); }
    QnBstr GetStoreID() { return detail::GetBstr(this, &MAPIFolder::get_StoreID); }
    QnComPtr<IUnknown> GetMAPIOBJECT() { return detail::GetMAPIOBJECT(this); }

    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_EntryID)(BSTR* entryId) = 0;
    STDMETHOD(get_StoreID)(BSTR* storeId) = 0;
    STDMETHOD(get_MAPIOBJECT)(IUnknown** object) = 0;

protected:
    ~MAPIFolder() = default;
};

// The session: MAPIOBJECT is its MAPI session (answers IID_IMAPISession).
struct _NameSpace : IDispatch {
    static constexpr IID iid = OutlookIid(0x00063002);

    QnComPtr<IUnknown> GetMAPIOBJECT() { return detail::GetMAPIOBJECT(this); }

    STDMETHOD(get_MAPIOBJECT)(IUnknown** object) = 0;

protected:
    ~_NameSpace() = default;
};

// A main window: the folder it shows, the items selected there and its command bars.
// CurrentFolder and Selection may be null with S_OK (no folder, nothing to select from).
struct _Explorer : IDispatch {
    static constexpr IID iid = OutlookIid(0x00063003);

    QnComPtr<_Application> GetApplication() {
        return detail::GetPtr<_Application>(this, &_Explorer::get_Application);
    }
    QnComPtr<Office::_CommandBars> GetCommandBars() {
        return detail::GetPtr<Office::_CommandBars>(this, &_Explorer::get_CommandBars);
    }
    QnComPtr<MAPIFolder> GetCurrentFolder() {
        return detail::GetPtr<MAPIFolder>(this, &_Explorer::get_CurrentFolder);
    }
    QnComPtr<Outlook::Selection> GetSelection() {
        return detail::GetPtr<Outlook::Selection>(this, &_Explorer::get_Selection);
    }
    void Close() { detail::Check(this, raw_Close()); }
    void Activate() { detail::Check(this, raw_Activate()); }

    STDMETHOD(get_Application)(_Application** application) = 0;
    STDMETHOD(get_CommandBars)(Office::_CommandBars** bars) = 0;
    STDMETHOD(get_CurrentFolder)(MAPIFolder** folder) = 0;
    STDMETHOD(get_Selection)(Outlook::Selection** selection) = 0;
    STDMETHOD(raw_Close)() = 0;
    STDMETHOD(raw_Activate)() = 0;

protected:
    ~_Explorer() = default;
};

// The open Explorers, indexed from 1 in the order they opened.
struct _Explorers : IDispatch {
    static constexpr IID iid = OutlookIid(0x0006300A);

    LONG GetCount() { return detail::Get<LONG>(this, &_Explorers::get_Count); }
    QnComPtr<_Explorer> Item(const VARIANT& index) {
        QnComPtr<_Explorer> value;
        detail::Check(this, raw_Item(index, value.Receive()));
        return value;
    }

    STDMETHOD(get_Count)(LONG* count) = 0;
    STDMETHOD(raw_Item)(VARIANT index, _Explorer** explorer) = 0;

protected:
    ~_Explorers() = default;
};

// The application. ActiveExplorer is null with S_OK when no Explorer is open; Version reads
// like "16.0.0.0".
struct _Application : IDispatch {
    static constexpr IID iid = OutlookIid(0x00063001);

    QnComPtr<_Explorer> ActiveExplorer() {
        return detail::GetPtr<_Explorer>(this, &_Application::raw_ActiveExplorer);
    }
    QnComPtr<_Explorers> GetExplorers() {
        return detail::GetPtr<_Explorers>(this, &_Application::get_Explorers);
    }
    QnComPtr<_NameSpace> GetSession() { return detail::GetPtr<_NameSpace>(this, &_Application::get_Session); }
    QnBstr GetVersion() { return detail::GetBstr(this, &_Application::get_Version); }

    STDMETHOD(raw_ActiveExplorer)(_Explorer** explorer) = 0;
    STDMETHOD(get_Explorers)(_Explorers** explorers) = 0;
    STDMETHOD(get_Session)(_NameSpace** session) = 0;
    STDMETHOD(get_Version)(BSTR* version) = 0;

protected:
    ~_Application() = default;
};

} // namespace Outlook
