// Reading the in-memory mailbox in the Windows test programs with the MAPI interfaces alone (Wine's
// mapi32 has none of the utility functions the engine reads with).
#pragma once

#include <string>

#include "platform/mapi/MAPIDefs.h"

namespace qnwin {

// One binary property through GetProps; empty when it has none.
inline std::string BinaryProp(IMAPIProp* object, ULONG tag) {
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    std::string out;
    if (SUCCEEDED(object->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values)) &&
        count == 1 && PROP_TYPE(values[0].ulPropTag) == PT_BINARY)
        out.assign(reinterpret_cast<const char*>(values[0].Value.bin.lpb), values[0].Value.bin.cb);
    MAPIFreeBuffer(values);
    return out;
}

// The folder of entry identifier `id` (a new reference), or nullptr.
inline IMAPIFolder* OpenFolder(IMsgStore* store, const std::string& id) {
    ULONG type = 0;
    IUnknown* object = nullptr;
    if (id.empty() ||
        FAILED(store->OpenEntry(ULONG(id.size()), (LPENTRYID)id.data(), const_cast<IID*>(&IID_IMAPIFolder),
                                MAPI_BEST_ACCESS, &type, &object)))
        return nullptr;
    return static_cast<IMAPIFolder*>(object);
}

} // namespace qnwin
