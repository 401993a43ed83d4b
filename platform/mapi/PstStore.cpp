// The message store over an Outlook data file: store, folders, items, attachments and their
// tables, served from the property bags that PstFile reads (PstStoreLoad.cpp builds the store's
// data from the file).
#include "platform/mapi/PstStore.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/mapi/QnPstProvider.h"
#include "platform/mapi/RtfBody.h"
#include "platform/win/WinNls.h"

namespace qnmapi {

namespace {

constexpr ULONG kRecentItems = 16;
constexpr ULONG kMsgFlagHasAttach = 0x10; // MSGFLAG_HASATTACH in PR_MESSAGE_FLAGS

// ---- the contents table -------------------------------------------------------------------------------

// Rows are read from the file when QueryRows reaches them, so a walk holds one batch at a time;
// columns that an item has without being read (its entry identifier) need no read at all.
class ItemRows final : public TableSource {
public:
    ItemRows(std::shared_ptr<PstStoreData> data, std::vector<ULONG> nodes)
        : data_(std::move(data)), nodes_(std::move(nodes)) {}

    size_t RowCount() const override { return nodes_.size(); }
    // An item that cannot be read keeps its entry identifier; its other columns carry the read
    // failure.
    HRESULT Row(size_t index, const std::vector<ULONG>& columns, void* parent, SPropValue* out) override {
        const ULONG node = nodes_[index];
        const PropBag stub = data_->ItemStub(node);
        bool needsRead =
            std::any_of(columns.begin(), columns.end(), [&](ULONG c) { return !stub.Has(PROP_ID(c)); });
        std::shared_ptr<const PropBag> full;
        HRESULT readHr = needsRead ? data_->ItemProps(node, full) : S_OK;
        const PropBag& bag = full ? *full : stub;
        for (size_t c = 0; c < columns.size(); ++c) {
            const StoredProp* p = bag.Find(PROP_ID(columns[c]));
            if (!p && FAILED(readHr)) {
                std::memset(&out[c], 0, sizeof out[c]);
                out[c].ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(columns[c]));
                out[c].Value.err = readHr;
                continue;
            }
            DeliverValue(p, columns[c], 0, data_->sizeLimit, parent, out[c]);
        }
        return S_OK;
    }
    HRESULT LastError(HRESULT result, ULONG flags, LPMAPIERROR* error) const override {
        return data_->LastError(result, flags, error);
    }

private:
    std::shared_ptr<PstStoreData> data_;
    std::vector<ULONG> nodes_;
};

// ---- property objects -----------------------------------------------------------------------------------

using PstAttach = AttachObject<PstStoreData>;

class PstMessage final : public ReadOnlyMessage<PstStoreData> {
public:
    PstMessage(std::shared_ptr<PstStoreData> data, std::shared_ptr<const PropBag> bag, ULONG node)
        : ReadOnlyMessage(std::move(data), std::move(bag)), node_(node), ref_(store_->itemByNode.at(node)) {}

    STDMETHODIMP GetAttachmentTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        return Guarded([&] {
            std::vector<std::shared_ptr<PropBag>> bags;
            if (HRESULT hr = AttachmentRows(bags)) return hr;
            return CreateTable(bags, UnionOfTags(bags), store_->sizeLimit, nullptr, table);
        });
    }
    STDMETHODIMP GetRecipientTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        return Guarded([&] {
            std::vector<PropBag> rows;
            std::string error;
            if (HRESULT hr = store_->file->ReadRecipients(ref_, node_, rows, error))
                return store_->Fail(hr, error);
            std::vector<std::shared_ptr<PropBag>> bags;
            for (size_t k = 0; k < rows.size(); ++k) {
                auto bag = std::make_shared<PropBag>(store_->Remap(rows[k]));
                if (!bag->Has(PROP_ID(PR_ROWID))) bag->Set(PR_ROWID, StoredValue::Long(PT_LONG, k));
                bags.push_back(std::move(bag));
            }
            return CreateTable(bags, UnionOfTags(bags), store_->sizeLimit, nullptr, table);
        });
    }

private:
    HRESULT Attachment(ULONG num, LPATTACH* attach) override {
        return Guarded([&] {
            std::vector<std::shared_ptr<PropBag>> rows;
            if (HRESULT hr = AttachmentRows(rows)) return hr;
            if (num >= rows.size()) return MAPI_E_NOT_FOUND;
            PropBag own;
            std::string error;
            if (HRESULT hr = store_->file->ReadAttachment(ref_, node_, num, own, error))
                return store_->Fail(hr, error);
            auto bag = rows[num]; // the table's columns, then the attachment's own values
            const PropBag remapped = store_->Remap(own);
            for (const StoredProp& p : remapped.All())
                bag->Set(p.tag, p.value);
            bag->Set(PR_ATTACH_NUM, StoredValue::Long(PT_LONG, num));
            *attach = new PstAttach(store_, std::move(bag));
            return S_OK;
        });
    }

    // The attachment table's rows, each numbered by its position for OpenAttach.
    HRESULT AttachmentRows(std::vector<std::shared_ptr<PropBag>>& bags) {
        std::vector<PropBag> rows;
        std::string error;
        if (HRESULT hr = store_->file->ReadAttachmentRows(ref_, node_, rows, error))
            return store_->Fail(hr, error);
        for (size_t k = 0; k < rows.size(); ++k) {
            auto bag = std::make_shared<PropBag>(store_->Remap(rows[k]));
            bag->Set(PR_ATTACH_NUM, StoredValue::Long(PT_LONG, static_cast<std::int64_t>(k)));
            bags.push_back(std::move(bag));
        }
        return S_OK;
    }

    ULONG node_;
    PstItemRef ref_;
};

HRESULT OpenInStore(const std::shared_ptr<PstStoreData>& data, ULONG size, LPENTRYID id, LPCIID iid,
                    ULONG* objType, LPUNKNOWN* unknown);

class PstFolderObject final : public ReadOnlyFolder<PstStoreData> {
public:
    PstFolderObject(std::shared_ptr<PstStoreData> data, size_t index)
        : ReadOnlyFolder(data, data->folderBags[index]), index_(index) {}

    STDMETHODIMP GetContentsTable(ULONG flags, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        const PstFolder& f = store_->folders[index_];
        bool associated = (flags & MAPI_ASSOCIATED) != 0;
        if (associated ? f.associatedError : f.listError)
            return store_->Fail(associated ? f.associatedError : f.listError,
                                associated ? f.associatedErrorText : f.listErrorText);
        return Guarded([&] {
            return CreateTable(std::make_shared<ItemRows>(store_, associated ? f.associated : f.messages),
                               {PR_ENTRYID, PR_MESSAGE_CLASS, PR_SUBJECT}, table);
        });
    }
    STDMETHODIMP GetHierarchyTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        const PstFolder& f = store_->folders[index_];
        if (f.childError) return store_->Fail(f.childError, f.childErrorText);
        return Guarded([&] {
            std::vector<std::shared_ptr<PropBag>> bags;
            for (size_t child : f.children)
                bags.push_back(store_->folderBags[child]);
            return CreateTable(
                bags, {PR_ENTRYID, PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_CONTAINER_CLASS, PR_SUBFOLDERS},
                store_->sizeLimit, nullptr, table);
        });
    }
    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG, ULONG* objType,
                           LPUNKNOWN* unknown) override {
        return OpenInStore(store_, size, id, iid, objType, unknown);
    }

private:
    size_t index_;
};

class PstStoreObject final : public ReadOnlyStore<PstStoreData> {
public:
    explicit PstStoreObject(std::shared_ptr<PstStoreData> data) : ReadOnlyStore(data, data->props) {}

    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG, ULONG* objType,
                           LPUNKNOWN* unknown) override {
        return OpenInStore(store_, size, id, iid, objType, unknown);
    }

    PstStoreData& Data() { return *store_; }
};

HRESULT OpenInStore(const std::shared_ptr<PstStoreData>& data, ULONG size, LPENTRYID id, LPCIID iid,
                    ULONG* objType, LPUNKNOWN* unknown) {
    if (!unknown) return MAPI_E_INVALID_PARAMETER;
    *unknown = nullptr;
    ULONG node = 0; // no identifier: the top of the hierarchy
    if (HRESULT hr = NodeOfEntryId(data->uid, size, id, data->folders.front().node, node)) return hr;
    return Guarded([&]() -> HRESULT {
        if (auto f = data->folderByNode.find(node); f != data->folderByNode.end()) {
            const PstFolder& folder = data->folders[f->second];
            if (folder.error) return data->Fail(folder.error, folder.errorText);
            if (objType) *objType = MAPI_FOLDER;
            return DeliverObject(static_cast<IMAPIFolder*>(new PstFolderObject(data, f->second)), iid,
                                 unknown);
        }
        if (data->itemByNode.count(node)) {
            std::shared_ptr<const PropBag> props;
            if (HRESULT hr = data->ItemProps(node, props)) return hr;
            if (objType) *objType = MAPI_MESSAGE;
            return DeliverObject(static_cast<IMessage*>(new PstMessage(data, std::move(props), node)), iid,
                                 unknown);
        }
        return MAPI_E_NOT_FOUND;
    });
}

} // namespace

// ---- store data ---------------------------------------------------------------------------------

HRESULT PstStoreData::Fail(HRESULT result, std::string text) {
    lastResult = result;
    lastText = std::move(text);
    return result;
}

PropBag PstStoreData::Remap(const PropBag& raw) const {
    PropBag out;
    for (const StoredProp& p : raw.All()) {
        ULONG id = PROP_ID(p.tag);
        if (id >= 0x8000) {
            size_t k = id - 0x8000;
            if (k >= namedIds.size() || namedIds[k] == 0) continue;
            id = namedIds[k];
        }
        out.Set(PROP_TAG(PROP_TYPE(p.tag), id), p.value);
    }
    return out;
}

PropBag PstStoreData::ItemStub(ULONG node) const {
    PropBag bag;
    bag.Set(PR_ENTRYID, StoredValue::Binary(EntryId(node)));
    bag.Set(PR_STORE_ENTRYID, StoredValue::Binary(EntryId(0)));
    if (auto it = itemByNode.find(node); it != itemByNode.end())
        bag.Set(PR_PARENT_ENTRYID, StoredValue::Binary(EntryId(folders[it->second.folder].node)));
    bag.Set(PR_OBJECT_TYPE, StoredValue::Long(PT_LONG, MAPI_MESSAGE));
    return bag;
}

HRESULT PstStoreData::ItemProps(ULONG node, std::shared_ptr<const PropBag>& props) {
    props.reset();
    for (auto& r : recent)
        if (r.first == node) {
            props = r.second;
            return S_OK;
        }
    auto it = itemByNode.find(node);
    if (it == itemByNode.end()) return MAPI_E_NOT_FOUND;
    PropBag raw;
    std::string error;
    if (HRESULT hr = file->ReadItem(it->second, node, raw, error)) return Fail(hr, error);
    auto bag = std::make_shared<PropBag>(Remap(raw));
    AddBodiesFromRtf(*bag); // as Outlook's store answers an item kept only as compressed RTF
    const PropBag stub = ItemStub(node);
    for (const StoredProp& p : stub.All())
        bag->Set(p.tag, p.value);
    if (!bag->Has(PROP_ID(PR_RECORD_KEY))) bag->Set(PR_RECORD_KEY, StoredValue::Binary(EntryId(node)));
    // The file keeps the attachment flag in PR_MESSAGE_FLAGS.
    const StoredProp* flags = bag->Find(PROP_ID(PR_MESSAGE_FLAGS));
    if (!bag->Has(PROP_ID(PR_HASATTACH)) && flags && PROP_TYPE(flags->tag) == PT_LONG)
        bag->Set(PR_HASATTACH, StoredValue::Bool((flags->value.integer & kMsgFlagHasAttach) != 0));
    recent.emplace_front(node, bag);
    if (recent.size() > kRecentItems) recent.pop_back();
    props = std::move(bag);
    return S_OK;
}

HRESULT PstStoreData::LastError(HRESULT result, ULONG flags, LPMAPIERROR* error) const {
    if (!error) return MAPI_E_INVALID_PARAMETER;
    *error = nullptr;
    if (flags & ~MAPI_UNICODE) return MAPI_E_UNKNOWN_FLAGS;
    if (!FAILED(result) || result != lastResult || lastText.empty()) return S_OK;
    const bool wide = (flags & MAPI_UNICODE) != 0;
    auto copy = [&](void* parent, const std::string& utf8) -> LPSTR {
        std::string bytes;
        if (wide) {
            std::u16string w = QnUtf8ToWide(utf8);
            bytes.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
            bytes.append(2, '\0');
        } else {
            bytes = QnUtf8ToAnsi(utf8);
            bytes.push_back('\0');
        }
        void* p = nullptr;
        if (MAPIAllocateMore(static_cast<ULONG>(bytes.size()), parent, &p) != S_OK) return nullptr;
        std::memcpy(p, bytes.data(), bytes.size());
        return static_cast<LPSTR>(p);
    };
    LPMAPIERROR e = nullptr;
    if (MAPIAllocateBuffer(sizeof(MAPIERROR), reinterpret_cast<void**>(&e)) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    std::memset(e, 0, sizeof *e);
    e->lpszError = copy(e, lastText);
    e->lpszComponent = copy(e, "Outlook data file");
    if (!e->lpszError || !e->lpszComponent) {
        MAPIFreeBuffer(e);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    *error = e;
    return S_OK;
}

} // namespace qnmapi

HRESULT QnOpenPstFile(const std::string& path, IMsgStore** store, std::string* error) {
    return QnOpenPstFile(path, std::string(), store, error);
}

HRESULT QnOpenPstFile(const std::string& path, const std::string& password, IMsgStore** store,
                      std::string* error) {
    if (!store) return MAPI_E_INVALID_PARAMETER;
    *store = nullptr;
    std::string why;
    HRESULT hr = qnmapi::Guarded([&] {
        std::unique_ptr<qnmapi::PstFile> file;
        if (HRESULT opened = qnmapi::PstFile::Open(path, file, why)) return opened;
        std::shared_ptr<qnmapi::PstStoreData> data;
        if (HRESULT loaded = qnmapi::LoadPstStore(path, std::move(file), data, why, password)) return loaded;
        *store = new qnmapi::PstStoreObject(std::move(data));
        return S_OK;
    });
    if (hr == MAPI_E_NOT_ENOUGH_MEMORY && why.empty()) why = path + ": not enough memory to open the file";
    if (FAILED(hr) && error) *error = why;
    return hr;
}

bool QnPstSetPropSizeLimit(IMsgStore* store, ULONG bytes) {
    auto* s = dynamic_cast<qnmapi::PstStoreObject*>(store);
    if (!s) return false;
    s->Data().sizeLimit = bytes;
    return true;
}
