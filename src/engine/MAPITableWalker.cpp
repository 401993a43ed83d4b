#include "engine/MAPITableWalker.h"

#include "mapi/QnException.h"

#define WALKER_SITE QN_ERROR_SITE_NAMED("MAPITableWalker", "CMAPITableWalker::Proceed")

CMAPITableWalker::CMAPITableWalker(const CMAPITagsArray& columns, LPMAPITABLE table,
                                   const QnIMAPIFolder& folder, LONG batch)
    : table_(table), columns_(columns), folder_(folder), batch_(batch <= 1 ? 100 : batch) {
    if (!folder_.IsEmpty()) {
        folder_->AddRef(); // ResolveNames releases it
        columns_.ResolveNames(folder_.Get(), true);
    }
}

CMAPITableWalker::~CMAPITableWalker() = default;

void CMAPITableWalker::OnEnd() {}

void CMAPITableWalker::Proceed() {
    if (columns_.empty()) return;
    if (!table_)
        throw Error::QnExceptionMAPI(E_FAIL, "Table walker failed to set columns on the table.", WALKER_SITE);
    table_->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    QnPropTagArray tags(columns_);
    HRESULT hr = table_->SetColumns(tags.Get(), 0);
    if (FAILED(hr))
        throw Error::QnExceptionMAPI(hr, "Table walker failed to set columns on the table.", WALKER_SITE);

    QnSRowSet rows;
    QueryBatch(rows);
    while (rows.Count() > 0) {
        for (ULONG k = 0; k < rows.Count(); ++k)
            if (!OnRow(rows[k])) {
                OnEnd();
                return;
            }
        QueryBatch(rows);
    }
    OnEnd();
}

void CMAPITableWalker::QueryBatch(QnSRowSet& rows) {
    HRESULT hr = table_->QueryRows(batch_, 0, rows.Receive());
    if (FAILED(hr))
        throw Error::QnExceptionMAPI(hr, "Table walker failed to query rows the table.", WALKER_SITE);
}
