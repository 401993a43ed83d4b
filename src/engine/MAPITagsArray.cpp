#include "engine/MAPITagsArray.h"

#include <algorithm>

#include "mapi/QnMAPIModule.h"

CMAPITagsArray::CMAPITagsArray(size_t count, const CPropTag* tags)
    : std::vector<CPropTag>(tags, tags + count) {}

CMAPITagsArray::CMAPITagsArray(std::initializer_list<CPropTag> tags) : std::vector<CPropTag>(tags) {}

CMAPITagsArray::~CMAPITagsArray() = default;

void CMAPITagsArray::Add(const CPropTag& tag) {
    // Copied first: appending may move the elements, `tag` among them.
    CPropTag copy(tag);
    push_back(std::move(copy));
}

HRESULT CMAPITagsArray::ResolveNames(LPMAPIPROP source, bool create) {
    struct Releaser {
        LPMAPIPROP object;
        ~Releaser() {
            if (object) object->Release();
        }
    } release{source};

    std::vector<size_t> named;
    for (size_t k = 0; k < size(); ++k)
        if ((*this)[k].IsNamed()) named.push_back(k);
    if (named.empty()) return S_OK;
    if (!source) return MAPI_E_INVALID_PARAMETER;

    std::vector<MAPINAMEID> ids;
    ids.reserve(named.size());
    for (size_t k : named)
        ids.push_back((*this)[k].namedId->ToMapiNameId());
    std::vector<LPMAPINAMEID> list;
    list.reserve(ids.size());
    for (MAPINAMEID& id : ids)
        list.push_back(&id);

    LPSPropTagArray tags = nullptr;
    HRESULT hr = source->GetIDsFromNames(static_cast<ULONG>(list.size()), list.data(),
                                         create ? MAPI_CREATE : 0, &tags);
    if (SUCCEEDED(hr) && tags) {
        const size_t reach = std::min<size_t>(tags->cValues, named.size());
        for (size_t k = 0; k < reach; ++k)
            (*this)[named[k]].SetResolvedTag(tags->aulPropTag[k]);
    }
    if (tags) QnMAPIModule::Instance().FreeBuffer(tags);
    return hr;
}

QnPropTagArray::QnPropTagArray() : storage_(1, 0) {}

QnPropTagArray::QnPropTagArray(const CMAPITagsArray& tags) : storage_(1 + tags.size()) {
    storage_[0] = static_cast<ULONG>(tags.size());
    for (size_t k = 0; k < tags.size(); ++k)
        storage_[1 + k] = tags[k].tag;
}
