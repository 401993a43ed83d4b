// The process-wide owner of MAPI memory routing. Inside Outlook the add-in switches it to the
// MAPI allocator at connection; code that runs without MAPI (registration) keeps the C heap.
#pragma once

#include <mutex>
#include <unordered_set>

#include "platform/mapi/MAPIDefs.h"

class QnMAPIModule {
public:
    static QnMAPIModule& Instance();

    QnMAPIModule(const QnMAPIModule&) = delete;
    QnMAPIModule& operator=(const QnMAPIModule&) = delete;

    bool UsesMAPIAllocator() const { return useMAPIAllocator_; }
    void SetUseMAPIAllocator(bool use) { useMAPIAllocator_ = use; }

    // Flag set: MAPIAllocateBuffer and its result code. Flag clear: the C heap, result 0
    // (MAPI_E_NOT_ENOUGH_MEMORY when the heap has nothing to give).
    HRESULT AllocateBuffer(ULONG size, LPVOID* buffer);
    // Releases a buffer from AllocateBuffer, or one that MAPI handed out (property values,
    // tag arrays): each goes back to the allocator it came from, whatever the flag says now.
    void FreeBuffer(LPVOID buffer);
    // FreeProws, whatever the flag.
    void FreeRows(LPSRowSet rows);
    // HrGetOneProp, whatever the flag; the value is released with FreeBuffer.
    HRESULT GetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* value);

private:
    QnMAPIModule() = default;

    bool useMAPIAllocator_ = false;
    // Buffers taken from the C heap, so that a MAPI buffer is never handed to free().
    std::mutex heapLock_;
    std::unordered_set<void*> heapBuffers_;
};
