// A MAPI session over the stores that the host opened.
#include <cstring>
#include <new>
#include <vector>

#include "platform/mapi/MemoryStore.h"
#include "platform/mapi/PropStore.h"

namespace qnmapi {

namespace {

std::string BinaryProp(IMsgStore* store, ULONG tag) {
    LPSPropValue v = nullptr;
    std::string out;
    if (SUCCEEDED(HrGetOneProp(store, tag, &v)) && v && PROP_TYPE(v->ulPropTag) == PT_BINARY)
        out.assign(reinterpret_cast<const char*>(v->Value.bin.lpb), v->Value.bin.cb);
    MAPIFreeBuffer(v);
    return out;
}

class Session final : public ComObject<IMAPISession> {
public:
    ~Session() override {
        for (auto& s : stores_)
            s.store->Release();
    }

    HRESULT Add(IMsgStore* store) {
        if (!store) return MAPI_E_INVALID_PARAMETER;
        StoreEntry e{store, BinaryProp(store, PR_ENTRYID), BinaryProp(store, PR_STORE_RECORD_KEY)};
        if (e.entryId.empty()) return MAPI_E_INVALID_OBJECT;
        store->AddRef();
        stores_.push_back(std::move(e));
        return S_OK;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IMAPISession});
    }
    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
        if (error) *error = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetMsgStoresTable(ULONG, LPMAPITABLE* table) override {
        std::vector<TableRow> rows;
        bool first = true;
        for (auto& s : stores_) {
            auto bag = std::make_shared<PropBag>();
            bag->Set(PR_ENTRYID, StoredValue::Binary(s.entryId));
            bag->Set(PR_RECORD_KEY, StoredValue::Binary(s.recordKey));
            LPSPropValue name = nullptr;
            if (SUCCEEDED(HrGetOneProp(s.store, PR_DISPLAY_NAME, &name)) && name &&
                PROP_TYPE(name->ulPropTag) == PT_STRING8)
                bag->Set(PR_DISPLAY_NAME, StoredValue::Text8(name->Value.lpszA));
            MAPIFreeBuffer(name);
            bag->Set(PR_DEFAULT_STORE, StoredValue::Bool(first));
            first = false;
            rows.push_back(TableRow{bag});
        }
        return CreateTable(std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME, PR_DEFAULT_STORE}, 32768, nullptr,
                           table);
    }
    STDMETHODIMP OpenMsgStore(ULONG_PTR, ULONG size, LPENTRYID id, LPCIID iid, ULONG, LPMDB* store) override {
        if (!store) return MAPI_E_INVALID_PARAMETER;
        *store = nullptr;
        for (auto& s : stores_)
            if (Matches(s.entryId, size, id)) {
                if (HRESULT hr = Fault(s.store)) return hr;
                if (iid && !IsEqualIID(*iid, IID_IMsgStore) && !IsEqualIID(*iid, IID_IMAPIProp))
                    return MAPI_E_INTERFACE_NOT_SUPPORTED;
                s.store->AddRef();
                *store = s.store;
                return S_OK;
            }
        return MAPI_E_NOT_FOUND;
    }
    STDMETHODIMP OpenAddressBook(ULONG_PTR, LPCIID, ULONG, LPADRBOOK* book) override {
        if (book) *book = nullptr;
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetStatusTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* objType,
                           LPUNKNOWN* unknown) override {
        if (!unknown) return MAPI_E_INVALID_PARAMETER;
        *unknown = nullptr;
        if (!id || size == 0) return MAPI_E_INVALID_ENTRYID;
        for (auto& s : stores_)
            if (Matches(s.entryId, size, id)) {
                if (HRESULT hr = Fault(s.store)) return hr;
                if (objType) *objType = MAPI_STORE;
                if (!iid) {
                    s.store->AddRef();
                    *unknown = s.store;
                    return S_OK;
                }
                return SUCCEEDED(s.store->QueryInterface(*iid, reinterpret_cast<void**>(unknown)))
                           ? S_OK
                           : MAPI_E_INTERFACE_NOT_SUPPORTED;
            }
        // A folder or an item: the store whose provider UID the identifier carries.
        if (size >= 20)
            for (auto& s : stores_)
                if (s.recordKey.size() == 16 &&
                    std::memcmp(reinterpret_cast<BYTE*>(id) + 4, s.recordKey.data(), 16) == 0)
                    return s.store->OpenEntry(size, id, iid, flags, objType, unknown);
        return MAPI_E_UNKNOWN_ENTRYID;
    }
    STDMETHODIMP CompareEntryIDs(ULONG size1, LPENTRYID id1, ULONG size2, LPENTRYID id2, ULONG,
                                 ULONG* result) override {
        if (!result) return MAPI_E_INVALID_PARAMETER;
        *result = size1 == size2 && id1 && id2 && std::memcmp(id1, id2, size1) == 0;
        return S_OK;
    }
    STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP MessageOptions(ULONG_PTR, ULONG, LPSTR, LPMESSAGE) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP QueryDefaultMessageOpt(LPSTR, ULONG, ULONG*, LPSPropValue*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP EnumAdrTypes(ULONG, ULONG*, LPSTR**) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP QueryIdentity(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP Logoff(ULONG_PTR, ULONG, ULONG) override { return S_OK; }
    STDMETHODIMP SetDefaultStore(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP AdminServices(ULONG, LPSERVICEADMIN*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG,
                          ULONG, LPSTR) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP PrepareForm(LPCIID, LPMESSAGE, ULONG*) override { return MAPI_E_NO_SUPPORT; }

private:
    struct StoreEntry {
        IMsgStore* store;
        std::string entryId;
        std::string recordKey;
    };

    static bool Matches(const std::string& eid, ULONG size, LPENTRYID id) {
        return id && size == eid.size() && std::memcmp(id, eid.data(), size) == 0;
    }
    static HRESULT Fault(IMsgStore* store) {
        auto data = MemoryStoreData(store);
        return data ? data->Check(QnFaultPoint::OpenMsgStore, "") : S_OK;
    }

    std::vector<StoreEntry> stores_;
};

} // namespace

} // namespace qnmapi

HRESULT QnCreateSession(IMAPISession** session) {
    if (!session) return MAPI_E_INVALID_PARAMETER;
    *session = new (std::nothrow) qnmapi::Session();
    return *session ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

HRESULT QnSessionAddStore(IMAPISession* session, IMsgStore* store) {
    auto* s = dynamic_cast<qnmapi::Session*>(session);
    return s ? s->Add(store) : MAPI_E_INVALID_PARAMETER;
}
