// Outlook items over MAPI messages: each answers the one item interface of its message class.
#include <new>
#include <string>
#include <type_traits>

#include "platform/com/ErrorInfo.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/outlook/StandIn.h"

namespace {

using namespace Outlook;

struct ClassRule {
    std::string_view base;
    QnOutlookItemKind kind;
};

// Specific classes before the classes they extend: the first rule that matches wins.
const ClassRule kClassRules[] = {
    {"IPM.Note", {&_MailItem::iid, olMail}},
    {"IPM.Appointment", {&_AppointmentItem::iid, olAppointment}},
    {"IPM.Contact", {&_ContactItem::iid, olContact}},
    {"IPM.DistList", {&_DistListItem::iid, olDistributionList}},
    {"IPM.Activity", {&_JournalItem::iid, olJournal}},
    {"IPM.Task", {&_TaskItem::iid, olTask}},
    {"IPM.TaskRequest.Accept", {&_TaskRequestAcceptItem::iid, olTaskRequestAccept}},
    {"IPM.TaskRequest.Decline", {&_TaskRequestDeclineItem::iid, olTaskRequestDecline}},
    {"IPM.TaskRequest.Update", {&_TaskRequestUpdateItem::iid, olTaskRequestUpdate}},
    {"IPM.TaskRequest", {&_TaskRequestItem::iid, olTaskRequest}},
    {"IPM.Post", {&_PostItem::iid, olPost}},
    {"IPM.Schedule.Meeting.Canceled", {&_MeetingItem::iid, olMeetingCancellation}},
    {"IPM.Schedule.Meeting.Resp.Neg", {&_MeetingItem::iid, olMeetingResponseNegative}},
    {"IPM.Schedule.Meeting.Resp.Pos", {&_MeetingItem::iid, olMeetingResponsePositive}},
    {"IPM.Schedule.Meeting.Resp.Tent", {&_MeetingItem::iid, olMeetingResponseTentative}},
    {"IPM.Schedule.Meeting", {&_MeetingItem::iid, olMeetingRequest}},
    {"IPM.Document", {&_DocumentItem::iid, olDocument}},
    {"IPM.Remote", {&_RemoteItem::iid, olRemote}},
    {"IPM.StickyNote", {&_NoteItem::iid, olNote}},
    {"REPORT", {&_ReportItem::iid, olReport}},
};

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The class is `base` or derived from it ("base.something").
bool IsOfClass(std::string_view cls, std::string_view base) {
    if (cls.size() < base.size()) return false;
    for (size_t k = 0; k < base.size(); ++k)
        if (AsciiLower(cls[k]) != AsciiLower(base[k])) return false;
    return cls.size() == base.size() || cls[base.size()] == '.';
}

std::string ReadMessageClass(IMessage* message) {
    LPSPropValue value = nullptr;
    std::string cls;
    if (SUCCEEDED(HrGetOneProp(message, PR_MESSAGE_CLASS, &value)) && value &&
        PROP_TYPE(value->ulPropTag) == PT_STRING8 && value->Value.lpszA)
        cls = value->Value.lpszA;
    MAPIFreeBuffer(value);
    return cls.empty() ? std::string("IPM.Note") : cls;
}

template <class I> class ItemObject final : public qnobjmodel::DispatchObject<I> {
    // Notes have no MAPIOBJECT.
    static constexpr bool kHasMapiObject = !std::is_same_v<I, _NoteItem>;

public:
    ItemObject(IMessage* message, std::string messageClass, OlObjectClass objectClass)
        : message_(message), messageClass_(std::move(messageClass)), objectClass_(objectClass) {}

    STDMETHODIMP get_Class(OlObjectClass* value) override {
        if (!value) return E_POINTER;
        *value = objectClass_;
        return S_OK;
    }
    // Overrides the interface's member where it has one (every item interface but _NoteItem's).
    STDMETHODIMP get_MAPIOBJECT(IUnknown** value) {
        if (!value) return E_POINTER;
        *value = message_.Copy();
        return S_OK;
    }
    STDMETHODIMP get_MessageClass(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = QnBstrFromAnsi(messageClass_);
        return *value ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~ItemObject() override = default;

    QnComPtr<IMessage> message_;
    std::string messageClass_;
    OlObjectClass objectClass_;
};

template <class I> IDispatch* MakeItem(IMessage* message, std::string cls, OlObjectClass objectClass) {
    return static_cast<I*>(new (std::nothrow) ItemObject<I>(message, std::move(cls), objectClass));
}

} // namespace

QnOutlookItemKind QnOutlookItemKindOf(std::string_view messageClass) {
    for (const ClassRule& rule : kClassRules)
        if (IsOfClass(messageClass, rule.base)) return rule.kind;
    return {&_MailItem::iid, olMail};
}

HRESULT QnCreateOutlookItem(IMessage* message, IDispatch** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!message) return E_INVALIDARG;
    std::string cls = ReadMessageClass(message);
    const QnOutlookItemKind kind = QnOutlookItemKindOf(cls);
    const IID& iid = *kind.iid;
    const OlObjectClass oc = kind.objectClass;
    IDispatch* made = nullptr;
    if (iid == _AppointmentItem::iid)
        made = MakeItem<_AppointmentItem>(message, std::move(cls), oc);
    else if (iid == _ContactItem::iid)
        made = MakeItem<_ContactItem>(message, std::move(cls), oc);
    else if (iid == _DistListItem::iid)
        made = MakeItem<_DistListItem>(message, std::move(cls), oc);
    else if (iid == _DocumentItem::iid)
        made = MakeItem<_DocumentItem>(message, std::move(cls), oc);
    else if (iid == _JournalItem::iid)
        made = MakeItem<_JournalItem>(message, std::move(cls), oc);
    else if (iid == _MeetingItem::iid)
        made = MakeItem<_MeetingItem>(message, std::move(cls), oc);
    else if (iid == _PostItem::iid)
        made = MakeItem<_PostItem>(message, std::move(cls), oc);
    else if (iid == _RemoteItem::iid)
        made = MakeItem<_RemoteItem>(message, std::move(cls), oc);
    else if (iid == _ReportItem::iid)
        made = MakeItem<_ReportItem>(message, std::move(cls), oc);
    else if (iid == _TaskItem::iid)
        made = MakeItem<_TaskItem>(message, std::move(cls), oc);
    else if (iid == _TaskRequestAcceptItem::iid)
        made = MakeItem<_TaskRequestAcceptItem>(message, std::move(cls), oc);
    else if (iid == _TaskRequestDeclineItem::iid)
        made = MakeItem<_TaskRequestDeclineItem>(message, std::move(cls), oc);
    else if (iid == _TaskRequestItem::iid)
        made = MakeItem<_TaskRequestItem>(message, std::move(cls), oc);
    else if (iid == _TaskRequestUpdateItem::iid)
        made = MakeItem<_TaskRequestUpdateItem>(message, std::move(cls), oc);
    else if (iid == _NoteItem::iid)
        made = MakeItem<_NoteItem>(message, std::move(cls), oc);
    else
        made = MakeItem<_MailItem>(message, std::move(cls), oc);
    if (!made) return E_OUTOFMEMORY;
    *item = made;
    return S_OK;
}
