#include "engine/MessagesEnum.h"

CMessagesEnumAll::CMessagesEnumAll(const QnIMAPIFolder& folder) : QnFolderMessages(folder, false) {
    LONG count = 0;
    if (SUCCEEDED(folder.GetLongProp(PR_CONTENT_COUNT, count))) count_ = count;
}

CMessagesEnumAll::~CMessagesEnumAll() = default;

namespace {

// When the entry answers item interface `I`: true, and `out` is the message behind its
// MAPIOBJECT (empty when that fails or does not answer IID_IMessage).
template <class I> bool AsItem(IDispatch* entry, QnIMessage& out) {
    QnComPtr<I> item;
    if (FAILED(item.QueryFrom(entry, I::iid)) || !item) return false;
    QnComPtr<IUnknown> object;
    if (SUCCEEDED(item->get_MAPIOBJECT(object.Receive())) && object) out = QnIMessage(object.Get());
    return true;
}

// The message of a selection entry, asking for the item interfaces in this order.
QnIMessage MessageOf(IDispatch* entry) {
    using namespace Outlook;
    QnIMessage message;
    AsItem<_AppointmentItem>(entry, message) || AsItem<_ContactItem>(entry, message) ||
        AsItem<_DistListItem>(entry, message) || AsItem<_DocumentItem>(entry, message) ||
        AsItem<_JournalItem>(entry, message) || AsItem<_MailItem>(entry, message) ||
        AsItem<_MeetingItem>(entry, message) || AsItem<_PostItem>(entry, message) ||
        AsItem<_RemoteItem>(entry, message) || AsItem<_ReportItem>(entry, message) ||
        AsItem<_TaskItem>(entry, message) || AsItem<_TaskRequestAcceptItem>(entry, message) ||
        AsItem<_TaskRequestDeclineItem>(entry, message) || AsItem<_TaskRequestItem>(entry, message) ||
        AsItem<_TaskRequestUpdateItem>(entry, message);
    return message;
}

} // namespace

CMessagesEnumSelected::CMessagesEnumSelected(Outlook::Selection* selection) : selection_(selection) {
    if (!selection_) QnComIssueError(E_POINTER);
    count_ = selection_->GetCount();
}

CMessagesEnumSelected::~CMessagesEnumSelected() = default;

void CMessagesEnumSelected::GetFirst(QnIMessage& out) {
    position_ = 0;
    GetNext(out);
}

void CMessagesEnumSelected::GetNext(QnIMessage& out) {
    out.Reset();
    while (position_ < count_) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_UI4;
        index.ulVal = static_cast<ULONG>(position_ + 1);
        QnComPtr<IDispatch> entry;
        if (SUCCEEDED(selection_->raw_Item(index, entry.Receive())) && entry) out = MessageOf(entry.Get());
        ++position_;
        if (!out.IsEmpty()) return;
    }
}
