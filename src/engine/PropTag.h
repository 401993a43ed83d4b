// How a field is found in a MAPI item: a property tag, or a named property to resolve against
// the item's store, with the field id under which its value is filed once read.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/mapi/MAPIDefs.h"

// A named property: the MAPINAMEID triple (property set, kind, numeric id or string name) and
// the property type that completes the tag once the store has given the id.
struct NamedPropId {
    std::optional<GUID> guid; // the property set
    ULONG kind = MNID_ID;     // MNID_ID or MNID_STRING
    LONG id = 0;              // MNID_ID only
    QnWideString name;        // MNID_STRING only
    USHORT type = PT_UNSPECIFIED;

    static NamedPropId ById(const GUID& set, LONG id, USHORT type);
    static NamedPropId ByName(const GUID& set, QnWideString name, USHORT type);

    // The MAPINAMEID record for GetIDsFromNames. It points into this object, which must outlive
    // it and stay unchanged; the callee only reads through it.
    MAPINAMEID ToMapiNameId() const;

    bool operator==(const NamedPropId& other) const;
};

class CPropTag {
public:
    CPropTag() = default;
    CPropTag(ULONG tag, ULONG fieldId);
    CPropTag(const NamedPropId& namedId, ULONG fieldId);
    CPropTag(const CPropTag& other);
    CPropTag& operator=(const CPropTag& other);
    CPropTag(CPropTag&& other) noexcept;
    CPropTag& operator=(CPropTag&& other) noexcept;
    virtual ~CPropTag();

    bool IsNamed() const { return namedId != nullptr; }
    // Completes a named property's tag from the tag the store gave for its name, which carries
    // PT_UNSPECIFIED: the store's id with the type of the named property.
    void SetResolvedTag(ULONG storeTag);

    ULONG tag = 0;                        // 0 for a named property until resolved
    std::unique_ptr<NamedPropId> namedId; // present for a named property
    ULONG fieldId = 0;                    // 0 for none
};
