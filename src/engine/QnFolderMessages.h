// The walk over the items of a folder: its contents table read 10 rows at a time, each item
// opened when it is handed out.
#pragma once

#include <string>
#include <vector>

#include "mapi/QnMAPIWrappers.h"
#include "platform/com/ComPtr.h"
#include "platform/mapi/MAPIDefs.h"

class QnFolderMessages {
public:
    // Takes the folder's contents table (its associated contents when `associated`); raises
    // Error::QnExceptionMAPI when there is none. An empty folder wrapper gives no items.
    explicit QnFolderMessages(const QnIMAPIFolder& folder, bool associated = false);
    QnFolderMessages(const QnFolderMessages&) = delete;
    QnFolderMessages& operator=(const QnFolderMessages&) = delete;
    virtual ~QnFolderMessages();

    // The first item in the table's order; `out` is empty when there is none. Restarts the walk.
    void GetFirst(QnIMessage& out);
    // The next item; `out` is empty at the end. Items that cannot be opened are passed over.
    void GetNext(QnIMessage& out);

    // What the walk since GetFirst could not hand out: the items passed over, with the reasons
    // the folder gave for the first few of them, and the failure that ended the walk before the
    // end of the table (S_OK when the table was read to its end).
    ULONG GetPassedOverCount() const { return passedOver_; }
    // The rows of the contents table (0 when there is none or it cannot count them).
    ULONG GetListedCount() const;
    const std::vector<std::string>& GetPassedOverReasons() const { return reasons_; }
    HRESULT GetWalkError() const { return walkError_; }
    const std::string& GetWalkErrorText() const { return walkErrorText_; }

private:
    // Makes the row at `position_` current, reading the next batch when the batch is used up.
    bool ReadBatch();
    // Opens the item of the current row.
    bool OpenCurrent(QnIMessage& out);
    // The folder's or the table's own account of a failure, or the code in hexadecimal.
    std::string Reason(IMAPIProp* folder, IMAPITable* table, HRESULT hr) const;

    QnIMAPIFolder folder_;
    QnComPtr<IMAPITable> contents_;
    QnSRowSet rows_;
    ULONG position_ = 0;
    ULONG passedOver_ = 0;
    std::vector<std::string> reasons_;
    HRESULT walkError_ = S_OK;
    std::string walkErrorText_;
};
