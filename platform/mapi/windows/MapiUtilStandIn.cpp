// The MAPI utility functions that Outlook's mapi32 gives and Wine's does not (HrGetOneProp,
// HrQueryAllRows, FreeProws), for the test programs that run the engine under Wine. A host
// stand-in: linked into those programs only, never into the add-in, which takes them from the
// mapi32 of the Outlook it runs in.
#include "platform/mapi/MAPIDefs.h"

STDAPI HrGetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* value) {
    if (!object || !value) return MAPI_E_INVALID_PARAMETER;
    *value = nullptr;
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = object->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
    if (FAILED(hr)) return hr;
    if (hr == MAPI_W_ERRORS_RETURNED || !values || PROP_TYPE(values[0].ulPropTag) == PT_ERROR) {
        const HRESULT error =
            values && PROP_TYPE(values[0].ulPropTag) == PT_ERROR ? values[0].Value.err : MAPI_E_NOT_FOUND;
        MAPIFreeBuffer(values);
        return error;
    }
    *value = values;
    return S_OK;
}

STDAPI_(void) FreeProws(LPSRowSet rows) {
    if (!rows) return;
    for (ULONG i = 0; i < rows->cRows; ++i)
        MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
}

STDAPI HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                      LPSSortOrderSet sort, LONG maxRows, LPSRowSet* rows) {
    if (!table || !rows) return MAPI_E_INVALID_PARAMETER;
    *rows = nullptr;
    HRESULT hr = S_OK;
    if (columns && FAILED(hr = table->SetColumns(columns, TBL_BATCH))) return hr;
    if (restriction && FAILED(hr = table->Restrict(restriction, TBL_BATCH))) return hr;
    if (sort && FAILED(hr = table->SortTable(sort, TBL_BATCH))) return hr;
    if (FAILED(hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) return hr;
    ULONG count = 0;
    if (FAILED(hr = table->GetRowCount(0, &count))) return hr;
    if (maxRows > 0 && count > ULONG(maxRows)) return MAPI_E_TABLE_TOO_BIG;
    return table->QueryRows(LONG(count ? count : 1), 0, rows);
}
