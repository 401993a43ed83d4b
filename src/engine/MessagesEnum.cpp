#include "engine/MessagesEnum.h"

CMessagesEnumAll::CMessagesEnumAll(const QnIMAPIFolder& folder) : QnFolderMessages(folder, false) {
    LONG count = 0;
    if (SUCCEEDED(folder.GetLongProp(PR_CONTENT_COUNT, count))) count_ = count;
    const ULONG listed = GetListedCount();
    if (count_ > 0 && static_cast<ULONG>(count_) > listed) unlisted_ = static_cast<ULONG>(count_) - listed;
}

CMessagesEnumAll::~CMessagesEnumAll() = default;

namespace {

// The message behind a selection entry's MAPIOBJECT; empty for an entry that has none (a note),
// whose MAPIOBJECT fails, or that gives an object which is no MAPI message.
QnIMessage MessageOf(IDispatch* entry) {
    QnVariant object;
    if (FAILED(QnDispatchTry(entry, OLESTR("MAPIOBJECT"), DISPATCH_PROPERTYGET, {}, object.Receive())))
        return {};
    QnComPtr<IUnknown> unknown;
    unknown.Attach(object.Unknown());
    return unknown ? QnIMessage(unknown.Get()) : QnIMessage();
}

} // namespace

CMessagesEnumSelected::CMessagesEnumSelected(IDispatch* selection) : selection_(selection) {
    if (!selection_) QnComIssueError(E_POINTER);
    count_ = QnDispatchGet(selection_.Get(), OLESTR("Count")).ToLong();
    // Item is called once per entry: resolved once. Without it no entry is reached.
    if (FAILED(QnDispatchResolve(selection_.Get(), OLESTR("Item"), &itemId_))) itemId_ = DISPID_UNKNOWN;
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
        index.vt = VT_I4;
        index.lVal = position_ + 1;
        QnVariant entry;
        QnComPtr<IDispatch> item;
        if (itemId_ != DISPID_UNKNOWN &&
            SUCCEEDED(QnDispatchTryId(selection_.Get(), itemId_, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                      {index}, entry.Receive())))
            item.Attach(entry.Dispatch());
        if (item) out = MessageOf(item.Get());
        ++position_;
        if (!out.IsEmpty()) return;
    }
}
