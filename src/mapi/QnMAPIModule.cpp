#include "mapi/QnMAPIModule.h"

#include <cstdlib>

QnMAPIModule& QnMAPIModule::Instance() {
    static QnMAPIModule module;
    return module;
}

HRESULT QnMAPIModule::AllocateBuffer(ULONG size, LPVOID* buffer) {
    if (!buffer) return MAPI_E_INVALID_PARAMETER;
    *buffer = nullptr;
    if (useMAPIAllocator_) return MAPIAllocateBuffer(size, buffer);
    void* memory = std::malloc(size ? size : 1);
    if (!memory) return MAPI_E_NOT_ENOUGH_MEMORY;
    {
        std::lock_guard<std::mutex> lock(heapLock_);
        heapBuffers_.insert(memory);
    }
    *buffer = memory;
    return S_OK;
}

void QnMAPIModule::FreeBuffer(LPVOID buffer) {
    if (!buffer) return;
    bool fromHeap = false;
    {
        std::lock_guard<std::mutex> lock(heapLock_);
        fromHeap = heapBuffers_.erase(buffer) != 0;
    }
    if (fromHeap)
        std::free(buffer);
    else
        MAPIFreeBuffer(buffer);
}

void QnMAPIModule::FreeRows(LPSRowSet rows) {
    if (rows) FreeProws(rows);
}

HRESULT QnMAPIModule::GetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* value) {
    return HrGetOneProp(object, tag, value);
}
