// The items of one export: all items of a folder, or the items selected in the Explorer.
#pragma once

#include "engine/QnFolderMessages.h"
#include "mapi/QnMAPIWrappers.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"

class IMessagesEnum {
public:
    virtual ~IMessagesEnum() = default;
    // The number of items announced (for the progress range); the items handed out may be fewer.
    virtual LONG GetCount() const = 0;
    // The first item, restarting from the beginning; `out` is empty when there is none.
    virtual void GetFirst(QnIMessage& out) = 0;
    // The next item; `out` is empty when there are no more.
    virtual void GetNext(QnIMessage& out) = 0;
    // What the walk since GetFirst could not hand out: the items it listed but could not open,
    // and the items the folder counts that its list of items does not hold.
    virtual ULONG GetUnopenedCount() const { return 0; }
    virtual ULONG GetUnlistedCount() const { return 0; }
};

// Every item of a folder's contents table.
class CMessagesEnumAll : public IMessagesEnum, public QnFolderMessages {
public:
    // The folder is shared; its PR_CONTENT_COUNT is read once (0 when it cannot be read).
    // Raises Error::QnExceptionMAPI when the folder gives no contents table.
    explicit CMessagesEnumAll(const QnIMAPIFolder& folder);
    ~CMessagesEnumAll() override;

    LONG GetCount() const override { return count_; }
    void GetFirst(QnIMessage& out) override { QnFolderMessages::GetFirst(out); }
    void GetNext(QnIMessage& out) override { QnFolderMessages::GetNext(out); }
    ULONG GetUnopenedCount() const override { return GetPassedOverCount(); }
    // PR_CONTENT_COUNT less the rows of the contents table, when it counts more.
    ULONG GetUnlistedCount() const override { return unlisted_; }

private:
    LONG count_ = 0;
    ULONG unlisted_ = 0;
};

// The items selected in an Explorer. Entries that are no item with a MAPI message (notes, for
// example) are passed over, although GetCount counts them.
class CMessagesEnumSelected : public IMessagesEnum {
public:
    // References the selection (Outlook's Selection, called by name) and reads its Count; raises
    // QnComError when that fails.
    explicit CMessagesEnumSelected(IDispatch* selection);
    ~CMessagesEnumSelected() override;

    LONG GetCount() const override { return count_; }
    void GetFirst(QnIMessage& out) override;
    void GetNext(QnIMessage& out) override;

private:
    QnComPtr<IDispatch> selection_;
    LONG count_ = 0;
    LONG position_ = 0;
    DISPID itemId_ = DISPID_UNKNOWN;
};
