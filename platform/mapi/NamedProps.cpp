// A store's named-property map and the two calls over it: GetIDsFromNames and GetNamesFromIDs.
#include <new>
#include <vector>

#include "platform/mapi/PropStore.h"

namespace qnmapi {

ULONG NameMap::Lookup(const GUID& guid, ULONG kind, LONG id, const QnWideString& name, bool create) {
    for (size_t k = 0; k < entries_.size(); ++k) {
        const auto& e = entries_[k];
        if (e.kind != kind || !IsEqualGUID(e.guid, guid)) continue;
        if (kind == MNID_ID ? e.id == id : e.name == name) return static_cast<ULONG>(0x8000 + k);
    }
    if (!create || entries_.size() >= 0x7FFE) return 0;
    entries_.push_back(NamedEntry{guid, kind, kind == MNID_ID ? id : 0, kind == MNID_STRING ? name : QnWideString()});
    return static_cast<ULONG>(0x8000 + entries_.size() - 1);
}

const NamedEntry* NameMap::ById(ULONG propId) const {
    if (propId < 0x8000 || propId - 0x8000 >= entries_.size()) return nullptr;
    return &entries_[propId - 0x8000];
}

HRESULT GetIDsFromNamesImpl(NameMap& map, ULONG count, LPMAPINAMEID* names, ULONG flags,
                            LPSPropTagArray* tags) {
    if (!tags) return MAPI_E_INVALID_PARAMETER;
    *tags = nullptr;
    if (flags & ~(MAPI_CREATE)) return MAPI_E_UNKNOWN_FLAGS;
    bool all = count == 0 || !names;
    auto n = all ? static_cast<ULONG>(map.All().size()) : count;
    LPSPropTagArray a = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(n ? n : 1)), reinterpret_cast<void**>(&a)) !=
        S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    a->cValues = n;
    bool allFound = true;
    for (ULONG k = 0; k < n; ++k) {
        if (all) {
            a->aulPropTag[k] = PROP_TAG(PT_UNSPECIFIED, 0x8000 + k);
            continue;
        }
        const MAPINAMEID* nm = names[k];
        ULONG id = 0;
        if (nm && nm->lpguid &&
            (nm->ulKind == MNID_ID || (nm->ulKind == MNID_STRING && nm->Kind.lpwstrName))) {
            QnWideString name = nm->ulKind == MNID_STRING ? QnWideString(nm->Kind.lpwstrName) : QnWideString();
            id = map.Lookup(*nm->lpguid, nm->ulKind, nm->ulKind == MNID_ID ? nm->Kind.lID : 0, name,
                            (flags & MAPI_CREATE) != 0);
        }
        if (id) {
            a->aulPropTag[k] = PROP_TAG(PT_UNSPECIFIED, id);
        } else {
            a->aulPropTag[k] = PROP_TAG(PT_ERROR, 0);
            allFound = false;
        }
    }
    *tags = a;
    return allFound ? S_OK : MAPI_W_ERRORS_RETURNED;
}

HRESULT GetNamesFromIDsImpl(const NameMap& map, LPSPropTagArray* tags, LPGUID propSet, ULONG flags,
                            ULONG* count, LPMAPINAMEID** names) {
    if (!tags || !count || !names) return MAPI_E_INVALID_PARAMETER;
    *count = 0;
    *names = nullptr;
    if (flags & ~(MAPI_NO_IDS | MAPI_NO_STRINGS)) return MAPI_E_UNKNOWN_FLAGS;
    auto wanted = [&](const NamedEntry& e) {
        if (propSet && !IsEqualGUID(*propSet, e.guid)) return false;
        if ((flags & MAPI_NO_IDS) && e.kind == MNID_ID) return false;
        if ((flags & MAPI_NO_STRINGS) && e.kind == MNID_STRING) return false;
        return true;
    };
    std::vector<ULONG> ids;
    bool listAll = *tags == nullptr;
    if (listAll) {
        for (size_t k = 0; k < map.All().size(); ++k)
            if (wanted(map.All()[k])) ids.push_back(static_cast<ULONG>(0x8000 + k));
    } else {
        for (ULONG k = 0; k < (*tags)->cValues; ++k)
            ids.push_back(PROP_ID((*tags)->aulPropTag[k]));
    }
    auto n = static_cast<ULONG>(ids.size());
    LPMAPINAMEID* out = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(LPMAPINAMEID) * (n ? n : 1)),
                           reinterpret_cast<void**>(&out)) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    bool allNamed = true;
    try {
        for (ULONG k = 0; k < n; ++k) {
            const NamedEntry* e = map.ById(ids[k]);
            if (!e || !wanted(*e)) {
                out[k] = nullptr;
                allNamed = false;
                continue;
            }
            auto* nm = static_cast<LPMAPINAMEID>(More(out, sizeof(MAPINAMEID)));
            nm->lpguid = static_cast<LPGUID>(More(out, sizeof(GUID)));
            *nm->lpguid = e->guid;
            nm->ulKind = e->kind;
            if (e->kind == MNID_ID)
                nm->Kind.lID = e->id;
            else
                nm->Kind.lpwstrName = CopyWide(out, e->name);
            out[k] = nm;
        }
        if (listAll) {
            LPSPropTagArray a = nullptr;
            if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(n ? n : 1)),
                                   reinterpret_cast<void**>(&a)) != S_OK)
                throw std::bad_alloc();
            a->cValues = n;
            for (ULONG k = 0; k < n; ++k)
                a->aulPropTag[k] = PROP_TAG(PT_UNSPECIFIED, ids[k]);
            *tags = a;
        }
    } catch (const std::bad_alloc&) {
        MAPIFreeBuffer(out);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    *count = n;
    *names = out;
    return allNamed ? S_OK : MAPI_W_ERRORS_RETURNED;
}

} // namespace qnmapi
