#include "platform/mapi/MemoryStore.h"

#include <new>

namespace qnmapi {

// ---- fault plan -----------------------------------------------------------------------------------

const QnFault* MemStoreData::Match(QnFaultPoint point, const std::string& target) {
    for (auto& f : faults) {
        if (f.point != point || (!f.target.empty() && f.target != target)) continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.count == 0) continue;
        if (f.count > 0) --f.count;
        return &f;
    }
    return nullptr;
}

HRESULT MemStoreData::Check(QnFaultPoint point, const std::string& target) {
    const QnFault* f = Match(point, target);
    return f ? f->result : S_OK;
}

namespace {

struct TableFaultAdapter : TableFaults {
    TableFaultAdapter(std::shared_ptr<MemStoreData> s, std::string t)
        : store(std::move(s)), target(std::move(t)) {}
    HRESULT Check(int point) override {
        static const QnFaultPoint points[] = {QnFaultPoint::SetColumns, QnFaultPoint::SeekRow,
                                              QnFaultPoint::QueryRows};
        return store->Check(points[point], target);
    }
    std::shared_ptr<MemStoreData> store;
    std::string target;
};

std::vector<ULONG> UnionOfTags(const std::vector<std::shared_ptr<PropBag>>& bags) {
    std::vector<ULONG> tags;
    for (auto& b : bags)
        for (auto& p : b->All()) {
            ULONG t = ReportedTag(p.tag, 0);
            bool seen = false;
            for (ULONG x : tags)
                seen |= PROP_ID(x) == PROP_ID(t);
            if (!seen) tags.push_back(t);
        }
    return tags;
}

HRESULT MakeTable(const std::shared_ptr<MemStoreData>& store, const std::string& target,
                  const std::vector<std::shared_ptr<PropBag>>& bags, std::vector<ULONG> columns,
                  LPMAPITABLE* table) {
    std::vector<TableRow> rows;
    rows.reserve(bags.size());
    for (auto& b : bags)
        rows.push_back(TableRow{b});
    return CreateTable(std::move(rows), std::move(columns), store->sizeLimit,
                       std::make_shared<TableFaultAdapter>(store, target), table);
}

// The IMAPIProp members that stores, folders, items and attachments share.
template <class Interface> class PropObject : public ComObject<Interface> {
public:
    PropObject(std::shared_ptr<MemStoreData> store, std::shared_ptr<PropBag> bag, std::string target)
        : store_(std::move(store)), bag_(std::move(bag)), target_(std::move(target)) {}

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
        if (error) *error = nullptr;
        return S_OK;
    }
    STDMETHODIMP SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
        if (count) *count = 0;
        if (props) *props = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetProps, target_)) return hr;
        return GetPropsImpl(*bag_, tags, flags, store_->sizeLimit, count, props);
    }
    STDMETHODIMP GetPropList(ULONG flags, LPSPropTagArray* tags) override {
        if (tags) *tags = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetPropList, target_)) return hr;
        return GetPropListImpl(*bag_, flags, tags);
    }
    STDMETHODIMP OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* unknown) override {
        if (!unknown || !iid) return MAPI_E_INVALID_PARAMETER;
        *unknown = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::OpenProperty, target_)) return hr;
        if (flags & (MAPI_CREATE | MAPI_MODIFY)) return MAPI_E_NO_ACCESS;
        if (!IsEqualIID(*iid, IID_IStream) && !IsEqualIID(*iid, IID_ISequentialStream))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        const StoredProp* p = bag_->Find(PROP_ID(tag));
        std::string bytes;
        if (!p || !StreamBytes(p->value, PROP_TYPE(tag), bytes)) return MAPI_E_NOT_FOUND;
        long failAfter = -1;
        HRESULT failure = S_OK;
        if (const QnFault* f = store_->Match(QnFaultPoint::StreamRead, target_)) {
            failAfter = static_cast<long>(f->streamBytes);
            failure = f->result;
        }
        IStream* stream = nullptr;
        HRESULT hr = CreateByteStream(std::move(bytes), failAfter, failure, &stream);
        *unknown = stream;
        return hr;
    }
    STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                        LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                           LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetNamesFromIDs(LPSPropTagArray* tags, LPGUID propSet, ULONG flags, ULONG* count,
                                 LPMAPINAMEID** names) override {
        if (HRESULT hr = store_->Check(QnFaultPoint::GetNamesFromIDs, target_)) return hr;
        return GetNamesFromIDsImpl(store_->names, tags, propSet, flags, count, names);
    }
    STDMETHODIMP GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                                 LPSPropTagArray* tags) override {
        if (tags) *tags = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetIDsFromNames, target_)) return hr;
        return GetIDsFromNamesImpl(store_->names, count, names, flags, tags);
    }

protected:
    std::shared_ptr<MemStoreData> store_;
    std::shared_ptr<PropBag> bag_;
    std::string target_;
};

class MemAttach final : public PropObject<IAttach> {
public:
    using PropObject::PropObject;
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IMAPIProp, &IID_IAttachment});
    }
};

class MemMessageObject final : public PropObject<IMessage> {
public:
    MemMessageObject(std::shared_ptr<MemStoreData> store, std::shared_ptr<MemMessage> message)
        : PropObject(std::move(store), message->props, message->target), message_(std::move(message)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IMAPIProp, &IID_IMessage});
    }
    STDMETHODIMP GetAttachmentTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetAttachmentTable, target_)) return hr;
        return MakeTable(store_, target_, message_->attachments, UnionOfTags(message_->attachments), table);
    }
    STDMETHODIMP OpenAttach(ULONG num, LPCIID iid, ULONG flags, LPATTACH* attach) override {
        if (!attach) return MAPI_E_INVALID_PARAMETER;
        *attach = nullptr;
        if (flags & MAPI_MODIFY) return MAPI_E_NO_ACCESS;
        if (iid && !IsEqualIID(*iid, IID_IAttachment) && !IsEqualIID(*iid, IID_IMAPIProp))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        for (auto& a : message_->attachments) {
            const StoredProp* n = a->Find(PROP_ID(PR_ATTACH_NUM));
            if (n && static_cast<ULONG>(n->value.integer) == num) {
                *attach = new (std::nothrow) MemAttach(store_, a, target_);
                return *attach ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
            }
        }
        return MAPI_E_NOT_FOUND;
    }
    STDMETHODIMP CreateAttach(LPCIID, ULONG, ULONG*, LPATTACH*) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP GetRecipientTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetRecipientTable, target_)) return hr;
        return MakeTable(store_, target_, message_->recipients, UnionOfTags(message_->recipients), table);
    }
    STDMETHODIMP ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP SubmitMessage(ULONG) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP SetReadFlag(ULONG) override { return S_OK; }

private:
    std::shared_ptr<MemMessage> message_;
};

// Opens what an entry identifier names inside the store.
HRESULT OpenInStore(const std::shared_ptr<MemStoreData>& store, ULONG size, LPENTRYID id, LPCIID iid,
                    ULONG* objType, LPUNKNOWN* unknown);

class MemFolderObject final : public PropObject<IMAPIFolder> {
public:
    MemFolderObject(std::shared_ptr<MemStoreData> store, MemFolder* folder)
        : PropObject(std::move(store), folder->props, folder->path), folder_(folder) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IMAPIProp, &IID_IMAPIContainer, &IID_IMAPIFolder});
    }
    STDMETHODIMP GetContentsTable(ULONG flags, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetContentsTable, target_)) return hr;
        std::vector<std::shared_ptr<PropBag>> bags;
        if (!(flags & MAPI_ASSOCIATED)) // the store keeps no associated items
            for (auto& m : folder_->messages)
                bags.push_back(m->props);
        return MakeTable(store_, target_, bags, {PR_ENTRYID, PR_MESSAGE_CLASS, PR_SUBJECT}, table);
    }
    STDMETHODIMP GetHierarchyTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetHierarchyTable, target_)) return hr;
        std::vector<std::shared_ptr<PropBag>> bags;
        for (MemFolder* f : folder_->children)
            bags.push_back(f->props);
        return MakeTable(store_, target_, bags,
                         {PR_ENTRYID, PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_CONTAINER_CLASS, PR_SUBFOLDERS},
                         table);
    }
    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG, ULONG* objType,
                           LPUNKNOWN* unknown) override {
        return OpenInStore(store_, size, id, iid, objType, unknown);
    }
    STDMETHODIMP SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CreateMessage(LPCIID, ULONG, LPMESSAGE*) override { return MAPI_E_NO_ACCESS; }
    STDMETHODIMP CopyMessages(LPENTRYLIST, LPCIID, LPVOID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP DeleteMessages(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP CreateFolder(ULONG, LPSTR, LPSTR, LPCIID, ULONG, LPMAPIFOLDER*) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPSTR, ULONG_PTR, LPMAPIPROGRESS,
                            ULONG) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return S_OK; }
    STDMETHODIMP GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG* status) override {
        if (status) *status = 0;
        return S_OK;
    }
    STDMETHODIMP SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override {
        return MAPI_E_NO_ACCESS;
    }
    STDMETHODIMP SaveContentsSort(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_ACCESS; }

private:
    MemFolder* folder_;
};

class MemStoreObject final : public PropObject<IMsgStore> {
public:
    explicit MemStoreObject(std::shared_ptr<MemStoreData> store) : PropObject(store, store->props, "") {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IMAPIProp, &IID_IMsgStore});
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
    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG, ULONG* objType,
                           LPUNKNOWN* unknown) override {
        return OpenInStore(store_, size, id, iid, objType, unknown);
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

    const std::shared_ptr<MemStoreData>& Data() const { return store_; }
};

HRESULT Deliver(IUnknown* object, LPCIID iid, LPUNKNOWN* unknown) {
    if (!iid) {
        *unknown = object;
        return S_OK;
    }
    HRESULT hr = object->QueryInterface(*iid, reinterpret_cast<void**>(unknown));
    object->Release();
    return FAILED(hr) ? MAPI_E_INTERFACE_NOT_SUPPORTED : S_OK;
}

HRESULT OpenInStore(const std::shared_ptr<MemStoreData>& store, ULONG size, LPENTRYID id, LPCIID iid,
                    ULONG* objType, LPUNKNOWN* unknown) {
    if (!unknown) return MAPI_E_INVALID_PARAMETER;
    *unknown = nullptr;
    ULONG node = 0;
    if (size == 0 || !id) {
        node = store->folders.front()->node; // no identifier: the top of the store
    } else {
        MAPIUID uid{};
        if (!ParseEntryId(size, id, uid, node)) return MAPI_E_INVALID_ENTRYID;
        if (std::memcmp(uid.ab, store->uid.ab, 16) != 0) return MAPI_E_INVALID_ENTRYID;
    }
    if (auto f = store->folderByNode.find(node); f != store->folderByNode.end()) {
        if (HRESULT hr = store->Check(QnFaultPoint::OpenFolder, f->second->path)) return hr;
        auto* folder = new (std::nothrow) MemFolderObject(store, f->second);
        if (!folder) return MAPI_E_NOT_ENOUGH_MEMORY;
        if (objType) *objType = MAPI_FOLDER;
        return Deliver(static_cast<IMAPIFolder*>(folder), iid, unknown);
    }
    if (auto m = store->messageByNode.find(node); m != store->messageByNode.end()) {
        if (HRESULT hr = store->Check(QnFaultPoint::OpenMessage, m->second.second->target)) return hr;
        auto* message = new (std::nothrow) MemMessageObject(store, m->second.second);
        if (!message) return MAPI_E_NOT_ENOUGH_MEMORY;
        if (objType) *objType = MAPI_MESSAGE;
        return Deliver(static_cast<IMessage*>(message), iid, unknown);
    }
    return MAPI_E_NOT_FOUND;
}

} // namespace

IMsgStore* CreateMemoryStore(std::shared_ptr<MemStoreData> data) {
    return new (std::nothrow) MemStoreObject(std::move(data));
}

std::shared_ptr<MemStoreData> MemoryStoreData(IMsgStore* store) {
    auto* s = dynamic_cast<MemStoreObject*>(store);
    return s ? s->Data() : nullptr;
}

} // namespace qnmapi

void QnStoreAddFault(IMsgStore* store, const QnFault& fault) {
    if (auto data = qnmapi::MemoryStoreData(store)) data->faults.push_back(fault);
}

void QnStoreClearFaults(IMsgStore* store) {
    if (auto data = qnmapi::MemoryStoreData(store)) data->faults.clear();
}

void QnStoreSetPropSizeLimit(IMsgStore* store, ULONG bytes) {
    if (auto data = qnmapi::MemoryStoreData(store)) data->sizeLimit = bytes;
}
