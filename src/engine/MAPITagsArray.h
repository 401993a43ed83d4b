// The ordered list of property tags behind a property reader or a table walk, with the
// resolution of its named properties to tags of the item's store.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/PropTag.h"
#include "platform/mapi/MAPIDefs.h"

class CMAPITagsArray : public std::vector<CPropTag> {
public:
    CMAPITagsArray() = default;
    CMAPITagsArray(const CMAPITagsArray& other) = default;
    CMAPITagsArray& operator=(const CMAPITagsArray& other) = default;
    CMAPITagsArray(CMAPITagsArray&& other) noexcept = default;
    CMAPITagsArray& operator=(CMAPITagsArray&& other) noexcept = default;
    // The first `count` tags of `tags`.
    CMAPITagsArray(size_t count, const CPropTag* tags);
    CMAPITagsArray(std::initializer_list<CPropTag> tags);
    virtual ~CMAPITagsArray();

    // Appends a deep copy of `tag` (which may be an element of this array).
    void Add(const CPropTag& tag);

    // Asks `source` for the store's ids of the named elements, in one GetIDsFromNames call
    // (MAPI_CREATE when `create`), and completes their tags with their named types. Returns that
    // call's result code; S_OK when no element is named. The caller hands over a reference to
    // `source`, which is released in every case.
    HRESULT ResolveNames(LPMAPIPROP source, bool create);
};

// An SPropTagArray built from the tags of an array as they stand: the count, then the tags.
class QnPropTagArray {
public:
    QnPropTagArray();
    explicit QnPropTagArray(const CMAPITagsArray& tags);

    LPSPropTagArray Get() { return reinterpret_cast<LPSPropTagArray>(storage_.data()); }
    ULONG Count() const { return storage_[0]; }

private:
    std::vector<ULONG> storage_;
};
