#include "mapi/QnMAPIWrappers.h"

namespace {

// OpenEntry on `container` with no interface asked, then the object's answer to `iid` kept in
// `target` (empty when it does not answer). The OpenEntry code is returned.
template <class Container, class Target>
HRESULT OpenEntryAs(Container* container, const QnSBinary& entryId, ULONG flags, REFIID iid, Target& target) {
    target.Reset();
    if (!container) return E_FAIL;
    ULONG objectType = 0;
    LPUNKNOWN object = nullptr;
    HRESULT hr = container->OpenEntry(entryId.cb, entryId.AsEntryId(), nullptr, flags, &objectType, &object);
    if (SUCCEEDED(hr) && object) target.QueryFrom(object, iid);
    if (object) object->Release();
    return hr;
}

} // namespace

HRESULT QnIMAPISession::OpenMsgStore(const QnSBinary& entryId, QnIMsgStore& store, ULONG flags) const {
    return OpenEntryAs(Get(), entryId, flags, IID_IMsgStore, store);
}

HRESULT QnIMsgStore::OpenFolder(const QnSBinary& entryId, QnIMAPIFolder& folder, ULONG flags) const {
    return OpenEntryAs(Get(), entryId, flags, IID_IMAPIFolder, folder);
}

HRESULT QnIMAPIFolder::GetLongProp(ULONG tag, LONG& out) const {
    QnSPropValue value;
    HRESULT hr = GetOneProp(tag, value);
    if (FAILED(hr)) return hr;
    if (value.IsEmpty() || PROP_TYPE(value->ulPropTag) == PT_ERROR) return E_FAIL;
    switch (PROP_TYPE(value->ulPropTag)) {
    // Values narrower than 32 bits are widened rather than read with the bytes beside them.
    case PT_BOOLEAN:
        out = static_cast<LONG>(value->Value.b);
        break;
    case PT_I2:
        out = value->Value.i;
        break;
    default:
        out = value->Value.l;
        break;
    }
    return S_OK;
}

HRESULT QnIMessage::GetBoolProp(ULONG tag, bool& out) const {
    QnSPropValue value;
    HRESULT hr = GetOneProp(tag, value);
    if (FAILED(hr)) return hr;
    if (value.IsEmpty() || PROP_TYPE(value->ulPropTag) != PT_BOOLEAN) return E_FAIL;
    out = value->Value.b != 0;
    return S_OK;
}
