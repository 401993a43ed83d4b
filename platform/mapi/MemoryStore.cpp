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

void MemStoreData::StreamFault(const std::string& target, long& failAfter, HRESULT& failure) {
    if (const QnFault* f = Match(QnFaultPoint::StreamRead, target)) {
        failAfter = static_cast<long>(f->streamBytes);
        failure = f->result;
    }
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

HRESULT MakeTable(const std::shared_ptr<MemStoreData>& store, const std::string& target,
                  const std::vector<std::shared_ptr<PropBag>>& bags, std::vector<ULONG> columns,
                  LPMAPITABLE* table) {
    return CreateTable(bags, std::move(columns), store->sizeLimit,
                       std::make_shared<TableFaultAdapter>(store, target), table);
}

using MemAttach = AttachObject<MemStoreData>;

class MemMessageObject final : public ReadOnlyMessage<MemStoreData> {
public:
    MemMessageObject(std::shared_ptr<MemStoreData> store, std::shared_ptr<MemMessage> message)
        : ReadOnlyMessage(std::move(store), message->props, message->target), message_(std::move(message)) {}

    STDMETHODIMP GetAttachmentTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetAttachmentTable, target_)) return hr;
        return MakeTable(store_, target_, message_->attachments, UnionOfTags(message_->attachments), table);
    }
    STDMETHODIMP GetRecipientTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = store_->Check(QnFaultPoint::GetRecipientTable, target_)) return hr;
        return MakeTable(store_, target_, message_->recipients, UnionOfTags(message_->recipients), table);
    }

private:
    HRESULT Attachment(ULONG num, LPATTACH* attach) override {
        for (auto& a : message_->attachments) {
            const StoredProp* n = a->Find(PROP_ID(PR_ATTACH_NUM));
            if (n && static_cast<ULONG>(n->value.integer) == num) {
                *attach = new (std::nothrow) MemAttach(store_, a, target_);
                return *attach ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
            }
        }
        return MAPI_E_NOT_FOUND;
    }

    std::shared_ptr<MemMessage> message_;
};

// Opens what an entry identifier names inside the store.
HRESULT OpenInStore(const std::shared_ptr<MemStoreData>& store, ULONG size, LPENTRYID id, LPCIID iid,
                    ULONG* objType, LPUNKNOWN* unknown);

class MemFolderObject final : public ReadOnlyFolder<MemStoreData> {
public:
    MemFolderObject(std::shared_ptr<MemStoreData> store, MemFolder* folder)
        : ReadOnlyFolder(std::move(store), folder->props, folder->path), folder_(folder) {}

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

private:
    MemFolder* folder_;
};

class MemStoreObject final : public ReadOnlyStore<MemStoreData> {
public:
    explicit MemStoreObject(std::shared_ptr<MemStoreData> store) : ReadOnlyStore(store, store->props, "") {}

    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG, ULONG* objType,
                           LPUNKNOWN* unknown) override {
        return OpenInStore(store_, size, id, iid, objType, unknown);
    }

    const std::shared_ptr<MemStoreData>& Data() const { return store_; }
};

HRESULT OpenInStore(const std::shared_ptr<MemStoreData>& store, ULONG size, LPENTRYID id, LPCIID iid,
                    ULONG* objType, LPUNKNOWN* unknown) {
    if (!unknown) return MAPI_E_INVALID_PARAMETER;
    *unknown = nullptr;
    ULONG node = 0; // no identifier: the top of the store
    if (HRESULT hr = NodeOfEntryId(store->uid, size, id, store->folders.front()->node, node)) return hr;
    if (auto f = store->folderByNode.find(node); f != store->folderByNode.end()) {
        if (HRESULT hr = store->Check(QnFaultPoint::OpenFolder, f->second->path)) return hr;
        auto* folder = new (std::nothrow) MemFolderObject(store, f->second);
        if (!folder) return MAPI_E_NOT_ENOUGH_MEMORY;
        if (objType) *objType = MAPI_FOLDER;
        return DeliverObject(static_cast<IMAPIFolder*>(folder), iid, unknown);
    }
    if (auto m = store->messageByNode.find(node); m != store->messageByNode.end()) {
        if (HRESULT hr = store->Check(QnFaultPoint::OpenMessage, m->second.second->target)) return hr;
        auto* message = new (std::nothrow) MemMessageObject(store, m->second.second);
        if (!message) return MAPI_E_NOT_ENOUGH_MEMORY;
        if (objType) *objType = MAPI_MESSAGE;
        return DeliverObject(static_cast<IMessage*>(message), iid, unknown);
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
