// Private to platform/mapi: only its own sources and tests include this file.
// The provider objects that every store serves read-only: the IMAPIProp members over a property
// bag, and the members of stores, folders, items and attachments that a read-only store answers
// alike. A provider brings the data its objects share (a ProviderData: the name map, the size
// limit, the fault plan and the text of its last failure), its tables and the opening of entries.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "platform/mapi/PropStore.h"
#include "platform/mapi/QnMAPIExtras.h"

namespace qnmapi {

// What the objects of one store share, whatever the provider.
struct ProviderData {
    virtual ~ProviderData() = default;

    NameMap names;
    size_t sizeLimit = 32768; // larger values come from GetProps as PT_ERROR (read them as streams)

    // The failure a call at `point` on `target` must give, or S_OK.
    virtual HRESULT Check(QnFaultPoint, const std::string&) { return S_OK; }
    // For a stream over a value of `target` that must fail: sets after how many bytes and with what.
    virtual void StreamFault(const std::string&, long& /*failAfter*/, HRESULT& /*failure*/) {}
    // GetLastError of the store's objects: no text unless the provider keeps one.
    virtual HRESULT LastError(HRESULT, ULONG, LPMAPIERROR* error) const {
        if (error) *error = nullptr;
        return S_OK;
    }
};

// Any provider object, whatever its interface: the way from an object to its store's data.
class ProviderObject {
public:
    virtual ~ProviderObject() = default;
    virtual ProviderData& Provider() const = 0;
};

// The IMAPIProp members over one bag. `Data` is the provider's ProviderData; `target` names the
// object in the fault plan.
template <class Interface, class Data> class PropObject : public ComObject<Interface>, public ProviderObject {
public:
    PropObject(std::shared_ptr<Data> store, std::shared_ptr<const PropBag> bag, std::string target = {})
        : store_(std::move(store)), bag_(std::move(bag)), target_(std::move(target)) {}

    ProviderData& Provider() const override { return *store_; }

    STDMETHODIMP GetLastError(HRESULT result, ULONG flags, LPMAPIERROR* error) override {
        return store_->LastError(result, flags, error);
    }
    STDMETHODIMP SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
        if (count) *count = 0;
        if (props) *props = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetProps, target_)) return hr;
        return Guarded([&] { return GetPropsImpl(*bag_, tags, flags, store_->sizeLimit, count, props); });
    }
    STDMETHODIMP GetPropList(ULONG flags, LPSPropTagArray* tags) override {
        if (tags) *tags = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetPropList, target_)) return hr;
        return Guarded([&] { return GetPropListImpl(*bag_, flags, tags); });
    }
    STDMETHODIMP OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* unknown) override {
        if (!unknown || !iid) return MAPI_E_INVALID_PARAMETER;
        *unknown = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::OpenProperty, target_)) return hr;
        if (flags & (MAPI_CREATE | MAPI_MODIFY)) return MAPI_E_NO_ACCESS;
        if (!IsEqualIID(*iid, IID_IStream) && !IsEqualIID(*iid, IID_ISequentialStream))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        return Guarded([&] {
            const StoredProp* p = bag_->Find(PROP_ID(tag));
            std::string bytes;
            // A value that the store holds but cannot read answers its own failure.
            if (p && PROP_TYPE(p->tag) == PT_ERROR && FAILED(static_cast<HRESULT>(p->value.integer)))
                return static_cast<HRESULT>(p->value.integer);
            if (!p || !StreamBytes(p->value, PROP_TYPE(tag), bytes)) return MAPI_E_NOT_FOUND;
            long failAfter = -1;
            HRESULT failure = S_OK;
            store_->StreamFault(target_, failAfter, failure);
            IStream* stream = nullptr;
            HRESULT hr = CreateByteStream(std::move(bytes), failAfter, failure, &stream);
            *unknown = stream;
            return hr;
        });
    }
    STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, QnMapiUiParam, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                        LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CopyProps(LPSPropTagArray, QnMapiUiParam, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                           LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetNamesFromIDs(LPSPropTagArray* tags, LPGUID propSet, ULONG flags, ULONG* count,
                                 LPMAPINAMEID** names) override {
        if (HRESULT hr = store_->Check(QnFaultPoint::GetNamesFromIDs, target_)) return hr;
        return Guarded(
            [&] { return GetNamesFromIDsImpl(store_->names, tags, propSet, flags, count, names); });
    }
    STDMETHODIMP GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                                 LPSPropTagArray* tags) override {
        if (tags) *tags = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetIDsFromNames, target_)) return hr;
        return Guarded([&] { return GetIDsFromNamesImpl(store_->names, count, names, flags, tags); });
    }

protected:
    std::shared_ptr<Data> store_;
    std::shared_ptr<const PropBag> bag_;
    std::string target_;
};

// An attachment: its properties and nothing more.
template <class Data> class AttachObject final : public PropObject<IAttach, Data> {
public:
    using PropObject<IAttach, Data>::PropObject;
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return this->Answer(riid, object, {&IID_IMAPIProp, &IID_IAttachment});
    }
};

// An item; the provider adds its recipient and attachment tables and the opening of attachments.
template <class Data> class ReadOnlyMessage : public PropObject<IMessage, Data> {
public:
    using PropObject<IMessage, Data>::PropObject;
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return this->Answer(riid, object, {&IID_IMAPIProp, &IID_IMessage});
    }
    STDMETHODIMP OpenAttach(ULONG num, LPCIID iid, ULONG flags, LPATTACH* attach) override {
        if (!attach) return MAPI_E_INVALID_PARAMETER;
        *attach = nullptr;
        if (flags & MAPI_MODIFY) return MAPI_E_NO_ACCESS;
        if (iid && !IsEqualIID(*iid, IID_IAttachment) && !IsEqualIID(*iid, IID_IMAPIProp))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        return Attachment(num, attach);
    }
    STDMETHODIMP CreateAttach(LPCIID, ULONG, ULONG*, LPATTACH*) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP DeleteAttach(ULONG, QnMapiUiParam, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP SubmitMessage(ULONG) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP SetReadFlag(ULONG) override { return S_OK; }

protected:
    // The attachment numbered `num` (one reference in `attach`), for OpenAttach.
    virtual HRESULT Attachment(ULONG num, LPATTACH* attach) = 0;
};

// A folder; the provider adds its contents and hierarchy tables and OpenEntry.
template <class Data> class ReadOnlyFolder : public PropObject<IMAPIFolder, Data> {
public:
    using PropObject<IMAPIFolder, Data>::PropObject;
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return this->Answer(riid, object, {&IID_IMAPIProp, &IID_IMAPIContainer, &IID_IMAPIFolder});
    }
    STDMETHODIMP SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CreateMessage(LPCIID, ULONG, LPMESSAGE*) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP CopyMessages(LPENTRYLIST, LPCIID, LPVOID, QnMapiUiParam, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP DeleteMessages(LPENTRYLIST, QnMapiUiParam, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP CreateFolder(ULONG, LPSTR, LPSTR, LPCIID, ULONG, LPMAPIFOLDER*) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPSTR, QnMapiUiParam, LPMAPIPROGRESS,
                            ULONG) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP DeleteFolder(ULONG, LPENTRYID, QnMapiUiParam, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP SetReadFlags(LPENTRYLIST, QnMapiUiParam, LPMAPIPROGRESS, ULONG) override { return S_OK; }
    STDMETHODIMP GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG* status) override {
        if (status) *status = 0;
        return S_OK;
    }
    STDMETHODIMP SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP SaveContentsSort(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP EmptyFolder(QnMapiUiParam, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_ACCESS; }
};

// A message store; the provider adds OpenEntry.
template <class Data> class ReadOnlyStore : public PropObject<IMsgStore, Data> {
public:
    using PropObject<IMsgStore, Data>::PropObject;
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return this->Answer(riid, object, {&IID_IMAPIProp, &IID_IMsgStore});
    }
    STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CompareEntryIDs(ULONG size1, LPENTRYID id1, ULONG size2, LPENTRYID id2, ULONG,
                                 ULONG* result) override {
        if (!result) return MAPI_E_INVALID_PARAMETER;
        *result = size1 == size2 && id1 && id2 && std::memcmp(id1, id2, size1) == 0;
        return S_OK;
    }
    STDMETHODIMP SetReceiveFolder(LPSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP GetReceiveFolder(LPSTR, ULONG, ULONG*, LPENTRYID*, LPSTR*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP StoreLogoff(ULONG*) override { return S_OK; }
    STDMETHODIMP AbortSubmit(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetLockState(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP FinishedMsg(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP NotifyNewMail(LPNOTIFICATION) override { return MAPI_E_NO_SUPPORT; }
};

// The node an entry identifier names in the store `uid`; `top` when there is no identifier.
// MAPI_E_INVALID_ENTRYID for an identifier of another shape or of another store.
inline HRESULT NodeOfEntryId(const MAPIUID& uid, ULONG size, const ENTRYID* id, ULONG top, ULONG& node) {
    if (size == 0 || !id) {
        node = top;
        return S_OK;
    }
    MAPIUID owner{};
    if (!ParseEntryId(size, id, owner, node)) return MAPI_E_INVALID_ENTRYID;
    if (std::memcmp(owner.ab, uid.ab, 16) != 0) return MAPI_E_INVALID_ENTRYID;
    return S_OK;
}

// Hands a new object (one reference) to an OpenEntry caller as `iid`, or as it is when `iid` is
// nullptr; the reference is dropped when the object lacks the interface.
inline HRESULT DeliverObject(IUnknown* object, LPCIID iid, LPUNKNOWN* unknown) {
    if (!iid) {
        *unknown = object;
        return S_OK;
    }
    HRESULT hr = object->QueryInterface(*iid, reinterpret_cast<void**>(unknown));
    object->Release();
    return FAILED(hr) ? MAPI_E_INTERFACE_NOT_SUPPORTED : S_OK;
}

} // namespace qnmapi
