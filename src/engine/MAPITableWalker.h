// A walk over the rows of a MAPI table in batches; subclasses examine each row.
#pragma once

#include "base/RefCounted.h"
#include "engine/MAPITagsArray.h"
#include "mapi/QnMAPIWrappers.h"
#include "platform/com/ComPtr.h"
#include "platform/mapi/MAPIDefs.h"

class CMAPITableWalker : public CRefCountedT<SingleThreadedModel> {
public:
    // Keeps the columns and a reference to the table. A batch size of 1 or less reads 100 rows
    // per call. When the folder is not empty, named columns are resolved against it (with
    // creation); a failure to resolve is not reported.
    CMAPITableWalker(const CMAPITagsArray& columns, LPMAPITABLE table, const QnIMAPIFolder& folder,
                     LONG batch);

    // Reads the table from its beginning and calls OnRow for each row until the rows end or OnRow
    // returns false; then OnEnd. Does nothing without columns. Raises Error::QnExceptionMAPI when
    // the columns cannot be set or rows cannot be read.
    virtual void Proceed();

protected:
    ~CMAPITableWalker() override;

    // One row, its values in column order. True to go on.
    virtual bool OnRow(const SRow& row) = 0;
    // Once, when a walk ends without an error.
    virtual void OnEnd();

    QnComPtr<IMAPITable> table_;
    CMAPITagsArray columns_;
    QnIMAPIFolder folder_;
    LONG batch_;

private:
    void QueryBatch(QnSRowSet& rows);
};
