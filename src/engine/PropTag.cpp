#include "engine/PropTag.h"

#include <utility>

NamedPropId NamedPropId::ById(const GUID& set, LONG id, USHORT type) {
    NamedPropId named;
    named.guid = set;
    named.kind = MNID_ID;
    named.id = id;
    named.type = type;
    return named;
}

NamedPropId NamedPropId::ByName(const GUID& set, QnWideString name, USHORT type) {
    NamedPropId named;
    named.guid = set;
    named.kind = MNID_STRING;
    named.name = std::move(name);
    named.type = type;
    return named;
}

MAPINAMEID NamedPropId::ToMapiNameId() const {
    MAPINAMEID record{};
    record.lpguid = guid ? const_cast<GUID*>(&*guid) : nullptr;
    record.ulKind = kind;
    if (kind == MNID_STRING)
        record.Kind.lpwstrName = const_cast<WCHAR*>(name.c_str());
    else
        record.Kind.lID = id;
    return record;
}

bool NamedPropId::operator==(const NamedPropId& other) const {
    if (guid.has_value() != other.guid.has_value()) return false;
    if (guid && !IsEqualGUID(*guid, *other.guid)) return false;
    if (kind != other.kind || type != other.type) return false;
    return kind == MNID_STRING ? name == other.name : id == other.id;
}

CPropTag::CPropTag(ULONG tag, ULONG fieldId) : tag(tag), fieldId(fieldId) {}

CPropTag::CPropTag(const NamedPropId& namedId, ULONG fieldId)
    : namedId(std::make_unique<NamedPropId>(namedId)), fieldId(fieldId) {}

CPropTag::CPropTag(const CPropTag& other)
    : tag(other.tag), namedId(other.namedId ? std::make_unique<NamedPropId>(*other.namedId) : nullptr),
      fieldId(other.fieldId) {}

CPropTag& CPropTag::operator=(const CPropTag& other) {
    if (this != &other) {
        // Copy before replacing anything, so a failed copy leaves this tag as it was.
        std::unique_ptr<NamedPropId> copy =
            other.namedId ? std::make_unique<NamedPropId>(*other.namedId) : nullptr;
        tag = other.tag;
        fieldId = other.fieldId;
        namedId = std::move(copy);
    }
    return *this;
}

CPropTag::CPropTag(CPropTag&& other) noexcept
    : tag(std::exchange(other.tag, 0)), namedId(std::move(other.namedId)),
      fieldId(std::exchange(other.fieldId, 0)) {}

CPropTag& CPropTag::operator=(CPropTag&& other) noexcept {
    if (this != &other) {
        tag = std::exchange(other.tag, 0);
        namedId = std::move(other.namedId);
        fieldId = std::exchange(other.fieldId, 0);
    }
    return *this;
}

CPropTag::~CPropTag() {
    tag = 0;
}

void CPropTag::SetResolvedTag(ULONG storeTag) {
    tag = namedId ? storeTag + namedId->type : storeTag;
}
