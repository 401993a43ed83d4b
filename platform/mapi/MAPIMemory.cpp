// mapi32's memory functions with linked allocations, and the row and property helpers.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"

namespace {

constexpr std::uint32_t kRootMagic = 0x4D415049;  // "MAPI"
constexpr std::uint32_t kChildMagic = 0x4D4F5245; // "MORE"

// Every block starts with this header; the caller's bytes follow it, 16-byte aligned.
struct alignas(16) Block {
    std::uint32_t magic;
    std::uint32_t size;
    Block* root;      // the buffer from MAPIAllocateBuffer that owns this block (itself for a root)
    Block* nextChild; // in the root's list of children
};

std::atomic<long> g_liveBuffers{0};

Block* BlockOf(void* user) {
    return reinterpret_cast<Block*>(static_cast<char*>(user) - sizeof(Block));
}
void* UserOf(Block* b) {
    return reinterpret_cast<char*>(b) + sizeof(Block);
}

Block* NewBlock(ULONG size, std::uint32_t magic) {
    void* raw = std::malloc(sizeof(Block) + (size ? size : 1));
    if (!raw) return nullptr;
    auto* b = static_cast<Block*>(raw);
    b->magic = magic;
    b->size = size;
    b->root = b;
    b->nextChild = nullptr;
    return b;
}

} // namespace

SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer) {
    if (!buffer) return MAPI_E_INVALID_PARAMETER;
    *buffer = nullptr;
    if (size > 0x7FFFFFF0u) return MAPI_E_NOT_ENOUGH_MEMORY;
    Block* b = NewBlock(size, kRootMagic);
    if (!b) return MAPI_E_NOT_ENOUGH_MEMORY;
    ++g_liveBuffers;
    *buffer = UserOf(b);
    return S_OK;
}

SCODE MAPIAllocateMore(ULONG size, LPVOID parent, LPVOID* buffer) {
    if (!buffer || !parent) return MAPI_E_INVALID_PARAMETER;
    *buffer = nullptr;
    Block* p = BlockOf(parent);
    if (p->magic != kRootMagic && p->magic != kChildMagic) return MAPI_E_INVALID_PARAMETER;
    Block* root = p->root;
    if (size > 0x7FFFFFF0u) return MAPI_E_NOT_ENOUGH_MEMORY;
    Block* b = NewBlock(size, kChildMagic);
    if (!b) return MAPI_E_NOT_ENOUGH_MEMORY;
    b->root = root;
    b->nextChild = root->nextChild;
    root->nextChild = b;
    *buffer = UserOf(b);
    return S_OK;
}

ULONG MAPIFreeBuffer(LPVOID buffer) {
    if (!buffer) return S_OK;
    Block* b = BlockOf(buffer);
    if (b->magic == kChildMagic) return S_OK; // freed with its root
    if (b->magic != kRootMagic) return static_cast<ULONG>(MAPI_E_INVALID_PARAMETER);
    Block* child = b->nextChild;
    while (child) {
        Block* next = child->nextChild;
        child->magic = 0;
        std::free(child);
        child = next;
    }
    b->magic = 0;
    std::free(b);
    --g_liveBuffers;
    return S_OK;
}

long QnMAPILiveBuffers() {
    return g_liveBuffers.load();
}

void FreeProws(LPSRowSet rows) {
    if (!rows) return;
    for (ULONG i = 0; i < rows->cRows; ++i)
        MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
}

HRESULT HrGetOneProp(LPMAPIPROP prop, ULONG tag, LPSPropValue* value) {
    if (!prop || !value) return MAPI_E_INVALID_PARAMETER;
    *value = nullptr;
    alignas(SPropTagArray) BYTE storage[CbNewSPropTagArray(1)];
    auto* tags = reinterpret_cast<LPSPropTagArray>(storage);
    tags->cValues = 1;
    tags->aulPropTag[0] = tag;
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = prop->GetProps(tags, 0, &count, &values);
    if (FAILED(hr)) {
        MAPIFreeBuffer(values);
        return hr;
    }
    if (!values || count != 1) {
        MAPIFreeBuffer(values);
        return MAPI_E_CALL_FAILED;
    }
    // A missing value comes back as PT_ERROR with the warning; the caller looks at the type.
    *value = values;
    return hr;
}

HRESULT HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                       LPSSortOrderSet sortOrder, LONG rowLimit, LPSRowSet* rows) {
    if (!table || !rows) return MAPI_E_INVALID_PARAMETER;
    *rows = nullptr;
    HRESULT hr = S_OK;
    if (columns && FAILED(hr = table->SetColumns(columns, TBL_BATCH))) return hr;
    if (restriction && FAILED(hr = table->Restrict(restriction, TBL_BATCH))) return hr;
    if (sortOrder && FAILED(hr = table->SortTable(sortOrder, TBL_BATCH))) return hr;
    if (FAILED(hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) return hr;

    std::size_t capacity = 0, used = 0;
    SRow* collected = nullptr;
    auto dropCollected = [&] {
        for (std::size_t i = 0; i < used; ++i)
            MAPIFreeBuffer(collected[i].lpProps);
        std::free(collected);
    };
    for (;;) {
        LPSRowSet batch = nullptr;
        hr = table->QueryRows(256, 0, &batch);
        if (FAILED(hr)) {
            FreeProws(batch);
            dropCollected();
            return hr;
        }
        if (!batch || batch->cRows == 0) {
            MAPIFreeBuffer(batch);
            break;
        }
        if (used + batch->cRows > capacity) {
            std::size_t want = std::max<std::size_t>(capacity * 2, used + batch->cRows);
            auto* grown = static_cast<SRow*>(std::realloc(collected, want * sizeof(SRow)));
            if (!grown) {
                FreeProws(batch);
                dropCollected();
                return MAPI_E_NOT_ENOUGH_MEMORY;
            }
            collected = grown;
            capacity = want;
        }
        std::memcpy(collected + used, batch->aRow, batch->cRows * sizeof(SRow));
        used += batch->cRows;
        MAPIFreeBuffer(batch); // the rows' own buffers now belong to `collected`
        if (rowLimit > 0 && used > static_cast<std::size_t>(rowLimit)) {
            dropCollected();
            return MAPI_E_TABLE_TOO_BIG;
        }
    }
    LPSRowSet result = nullptr;
    if (SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(used ? used : 1))),
                                      reinterpret_cast<void**>(&result))) {
        dropCollected();
        return sc;
    }
    result->cRows = static_cast<ULONG>(used);
    if (used) std::memcpy(result->aRow, collected, used * sizeof(SRow));
    std::free(collected);
    *rows = result;
    return S_OK;
}
