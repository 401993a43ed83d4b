// The calls of mapi32 that the add-in makes, found in mapi32 when they are first made instead of
// imported: a missing import stops a DLL from loading at all, and 32-bit mapi32 exports its
// utilities only under their decorated names ("HrGetOneProp@12"), 64-bit mapi32 under the plain
// ones. Each call looks for both; a call that mapi32 does not have fails as MAPI calls fail
// (FreeProws frees the rows itself).
#include <windows.h>

#include <mapiutil.h>
#include <mapix.h>

namespace {

HMODULE Mapi32() {
    // Outlook (and the test hosts) have mapi32 loaded already; otherwise it is loaded as the
    // import would have loaded it.
    static HMODULE module = [] {
        HMODULE loaded = GetModuleHandleW(L"mapi32.dll");
        return loaded ? loaded : LoadLibraryW(L"mapi32.dll");
    }();
    return module;
}

// The plain name, then the stdcall decoration of 32-bit Windows ("name@bytes").
template <typename Function> Function* Find(const char* plain, const char* decorated) {
    HMODULE module = Mapi32();
    if (!module) return nullptr;
    FARPROC found = GetProcAddress(module, plain);
    if (!found) found = GetProcAddress(module, decorated);
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(found));
}

using AllocateBuffer = SCODE WINAPI(ULONG, LPVOID*);
using FreeBuffer = ULONG WINAPI(LPVOID);
using GetOneProp = HRESULT WINAPI(LPMAPIPROP, ULONG, LPSPropValue*);
using QueryAllRows = HRESULT WINAPI(LPMAPITABLE, LPSPropTagArray, LPSRestriction, LPSSortOrderSet, LONG,
                                    LPSRowSet*);
using FreeRows = void WINAPI(LPSRowSet);

} // namespace

extern "C" {

SCODE WINAPI MAPIAllocateBuffer(ULONG size, LPVOID* buffer) {
    static AllocateBuffer* call = Find<AllocateBuffer>("MAPIAllocateBuffer", "MAPIAllocateBuffer@8");
    if (!call) {
        if (buffer) *buffer = nullptr;
        return MAPI_E_CALL_FAILED;
    }
    return call(size, buffer);
}

ULONG WINAPI MAPIFreeBuffer(LPVOID buffer) {
    static FreeBuffer* call = Find<FreeBuffer>("MAPIFreeBuffer", "MAPIFreeBuffer@4");
    return call ? call(buffer) : 0;
}

HRESULT WINAPI HrGetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* value) {
    static GetOneProp* call = Find<GetOneProp>("HrGetOneProp", "HrGetOneProp@12");
    if (!call) {
        if (value) *value = nullptr;
        return MAPI_E_CALL_FAILED;
    }
    return call(object, tag, value);
}

HRESULT WINAPI HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray tags, LPSRestriction restriction,
                              LPSSortOrderSet order, LONG rowsMax, LPSRowSet* rows) {
    static QueryAllRows* call = Find<QueryAllRows>("HrQueryAllRows", "HrQueryAllRows@24");
    if (!call) {
        if (rows) *rows = nullptr;
        return MAPI_E_CALL_FAILED;
    }
    return call(table, tags, restriction, order, rowsMax, rows);
}

void WINAPI FreeProws(LPSRowSet rows) {
    static FreeRows* call = Find<FreeRows>("FreeProws", "FreeProws@4");
    if (call) return call(rows);
    if (!rows) return;
    for (ULONG i = 0; i < rows->cRows; ++i)
        MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
}

} // extern "C"
