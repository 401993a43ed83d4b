#include "MailStore.h"

#include <cstring>
#include <fstream>

#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/win/WinNls.h"

namespace qnoutlook {

namespace {

// Frees a row set as the rows go out of scope.
struct Rows {
    LPSRowSet rows = nullptr;
    ~Rows() {
        if (rows) FreeProws(rows);
    }
};

// A property array of up to eight tags.
struct Columns {
    alignas(SPropTagArray) BYTE storage[sizeof(ULONG) * 17]{};
    Columns(std::initializer_list<ULONG> tags) {
        auto* a = Array();
        a->cValues = 0;
        for (ULONG t : tags)
            a->aulPropTag[a->cValues++] = t;
    }
    LPSPropTagArray Array() { return reinterpret_cast<LPSPropTagArray>(storage); }
};

ULONG Unicode(ULONG tag) {
    return PROP_TAG(PT_UNICODE, PROP_ID(tag));
}

// The text of a column asked for in both forms: the wide one where the provider has it.
std::string TextOf(const SPropValue& wide, const SPropValue& ansi) {
    if (PROP_TYPE(wide.ulPropTag) == PT_UNICODE && wide.Value.lpszW)
        return QnWideToUtf8(QnWideStringView(reinterpret_cast<const WCHAR*>(wide.Value.lpszW)));
    if (PROP_TYPE(ansi.ulPropTag) == PT_STRING8 && ansi.Value.lpszA) return QnAnsiToUtf8(ansi.Value.lpszA);
    return {};
}

std::vector<BYTE> BytesOf(const SPropValue& v) {
    if (PROP_TYPE(v.ulPropTag) != PT_BINARY) return {};
    return std::vector<BYTE>(v.Value.bin.lpb, v.Value.bin.lpb + v.Value.bin.cb);
}

bool IsDataFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::memcmp(magic, "!BDN", 4) == 0;
}

HRESULT QueryAll(LPMAPITABLE table, Columns& columns, Rows& rows) {
    const HRESULT hr = HrQueryAllRows(table, columns.Array(), nullptr, nullptr, 0, &rows.rows);
    table->Release();
    return hr;
}

std::string HexResult(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace

std::string FolderKindOf(const std::string& containerClass) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"IPF.Appointment", "Calendar"}, {"IPF.Contact", "Contacts"}, {"IPF.Task", "Tasks"},
        {"IPF.Journal", "Journal"},      {"IPF.StickyNote", "Notes"},
    };
    for (const auto& [prefix, kind] : kinds) {
        const size_t n = std::strlen(prefix);
        if (containerClass.size() >= n && lstrcmpiA(containerClass.substr(0, n).c_str(), prefix) == 0 &&
            (containerClass.size() == n || containerClass[n] == '.'))
            return kind;
    }
    return "Mail";
}

bool MailStore::Open(const std::string& path, const PasswordPrompt& prompt, std::string& error) {
    IMsgStore* raw = nullptr;
    HRESULT hr;
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    if (IsDataFile(path)) {
        std::string password;
        hr = QnOpenPstFile(path, password, &raw, &error);
        while (hr == MAPI_E_LOGON_FAILED && prompt) {
            password.clear();
            if (!prompt(path, error, password)) break;
            hr = QnOpenPstFile(path, password, &raw, &error);
        }
        std::fill(password.begin(), password.end(), '\0');
    } else {
        hr = QnOpenMailboxFile(path, &raw, &error);
    }
    if (FAILED(hr) || !raw) {
        if (error.empty()) error = path + ": the store cannot be opened (" + HexResult(hr) + ")";
        return false;
    }
    store_.Attach(raw);
    hr = QnCreateSession(session_.Receive());
    if (SUCCEEDED(hr)) hr = QnSessionAddStore(session_.Get(), store_.Get());
    LPMAPITABLE stores = nullptr;
    if (SUCCEEDED(hr)) hr = session_->GetMsgStoresTable(0, &stores);
    Rows rows;
    Columns cols{PR_ENTRYID};
    if (SUCCEEDED(hr)) hr = QueryAll(stores, cols, rows);
    if (SUCCEEDED(hr) && (!rows.rows || rows.rows->cRows == 0)) hr = MAPI_E_NOT_FOUND;
    if (FAILED(hr)) {
        error = path + ": no MAPI session over the store (" + HexResult(hr) + ")";
        return false;
    }
    storeId_ = BytesOf(rows.rows->aRow[0].lpProps[0]);
    storeIdBin_.cb = static_cast<ULONG>(storeId_.size());
    storeIdBin_.lpb = storeId_.data();
    hr = ReadTree(error);
    if (FAILED(hr)) {
        error = path + ": the folders cannot be read" + (error.empty() ? "" : ": " + error) + " (" +
                HexResult(hr) + ")";
        return false;
    }
    return true;
}

HRESULT MailStore::ReadTree(std::string& error) {
    LPSPropValue top = nullptr;
    ULONG count = 0;
    Columns one{PR_IPM_SUBTREE_ENTRYID};
    HRESULT hr = store_->GetProps(one.Array(), 0, &count, &top);
    if (FAILED(hr)) return hr;
    std::vector<BYTE> topId = count ? BytesOf(top[0]) : std::vector<BYTE>{};
    MAPIFreeBuffer(top);
    if (topId.empty()) return MAPI_E_NOT_FOUND;

    std::function<HRESULT(const std::vector<BYTE>&, const std::string&,
                          std::vector<std::unique_ptr<FolderNode>>&, int)>
        walk = [&](const std::vector<BYTE>& id, const std::string& path,
                   std::vector<std::unique_ptr<FolderNode>>& out, int depth) -> HRESULT {
        ULONG type = 0;
        LPUNKNOWN unknown = nullptr;
        HRESULT hr = store_->OpenEntry(static_cast<ULONG>(id.size()),
                                       reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id.data())), nullptr,
                                       MAPI_BEST_ACCESS, &type, &unknown);
        if (FAILED(hr)) return hr;
        QnComPtr<IMAPIFolder> folder;
        folder.Attach(static_cast<IMAPIFolder*>(unknown));
        LPMAPITABLE table = nullptr;
        if (FAILED(hr = folder->GetHierarchyTable(0, &table))) return hr;
        Columns cols{PR_ENTRYID,
                     PR_DISPLAY_NAME,
                     Unicode(PR_DISPLAY_NAME),
                     PR_CONTAINER_CLASS,
                     Unicode(PR_CONTAINER_CLASS),
                     PR_CONTENT_COUNT,
                     PR_QN_DAMAGE};
        Rows rows;
        if (FAILED(hr = QueryAll(table, cols, rows))) return hr;
        for (ULONG r = 0; r < rows.rows->cRows; ++r) {
            const SPropValue* p = rows.rows->aRow[r].lpProps;
            auto node = std::make_unique<FolderNode>();
            node->entryId = BytesOf(p[0]);
            if (node->entryId.empty()) continue;
            node->name = TextOf(p[2], p[1]);
            node->path = path.empty() ? node->name : path + "/" + node->name;
            node->containerClass = TextOf(p[4], p[3]);
            node->count = PROP_TYPE(p[5].ulPropTag) == PT_LONG ? p[5].Value.ul : 0;
            node->damage = TextOf(p[6], p[6]);
            if (depth < 64) {
                hr = walk(node->entryId, node->path, node->children, depth + 1);
                if (FAILED(hr)) error = "below \"" + node->path + "\"";
                if (FAILED(hr)) return hr;
            }
            out.push_back(std::move(node));
        }
        return S_OK;
    };
    return walk(topId, "", top_, 0);
}

const FolderNode* MailStore::FindPath(const std::string& path) const {
    std::function<const FolderNode*(const std::vector<std::unique_ptr<FolderNode>>&)> find =
        [&](const std::vector<std::unique_ptr<FolderNode>>& nodes) -> const FolderNode* {
        for (const auto& n : nodes) {
            if (n->path == path) return n.get();
            if (const FolderNode* f = find(n->children)) return f;
        }
        return nullptr;
    };
    return find(top_);
}

HRESULT MailStore::OpenFolder(const FolderNode& node, IMAPIFolder** folder) const {
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    const HRESULT hr = store_->OpenEntry(static_cast<ULONG>(node.entryId.size()),
                                         reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(node.entryId.data())),
                                         nullptr, MAPI_BEST_ACCESS, &type, &unknown);
    if (FAILED(hr)) return hr;
    *folder = static_cast<IMAPIFolder*>(unknown);
    return S_OK;
}

HRESULT MailStore::ListItems(const FolderNode& node, std::vector<ItemRow>& out) const {
    QnComPtr<IMAPIFolder> folder;
    HRESULT hr = OpenFolder(node, folder.Receive());
    if (FAILED(hr)) return hr;
    // An appointment's start is a named property of the appointment set.
    ULONG start = PR_NULL;
    {
        GUID set = PSETID_Appointment;
        MAPINAMEID name{&set, MNID_ID, {0x820D}};
        LPMAPINAMEID names[] = {&name};
        LPSPropTagArray tags = nullptr;
        if (SUCCEEDED(folder->GetIDsFromNames(1, names, 0, &tags)) && tags && tags->cValues == 1 &&
            PROP_TYPE(tags->aulPropTag[0]) != PT_ERROR)
            start = PROP_TAG(PT_SYSTIME, PROP_ID(tags->aulPropTag[0]));
        MAPIFreeBuffer(tags);
    }
    LPMAPITABLE table = nullptr;
    if (FAILED(hr = folder->GetContentsTable(0, &table))) return hr;
    Columns cols{PR_ENTRYID,
                 PR_SUBJECT,
                 Unicode(PR_SUBJECT),
                 PR_DISPLAY_NAME,
                 Unicode(PR_DISPLAY_NAME),
                 PR_SENDER_NAME,
                 Unicode(PR_SENDER_NAME),
                 PR_SENT_REPRESENTING_NAME,
                 Unicode(PR_SENT_REPRESENTING_NAME),
                 PR_COMPANY_NAME,
                 Unicode(PR_COMPANY_NAME),
                 start,
                 PR_MESSAGE_DELIVERY_TIME,
                 PR_LAST_MODIFICATION_TIME};
    Rows rows;
    if (FAILED(hr = QueryAll(table, cols, rows))) return hr;
    const bool contact = FolderKindOf(node.containerClass) == "Contacts";
    for (ULONG r = 0; r < rows.rows->cRows; ++r) {
        const SPropValue* p = rows.rows->aRow[r].lpProps;
        ItemRow row;
        row.entryId = BytesOf(p[0]);
        row.title = contact ? TextOf(p[4], p[3]) : TextOf(p[2], p[1]);
        if (row.title.empty()) row.title = contact ? TextOf(p[2], p[1]) : TextOf(p[4], p[3]);
        row.from = contact ? TextOf(p[10], p[9]) : TextOf(p[6], p[5]);
        if (row.from.empty() && !contact) row.from = TextOf(p[8], p[7]);
        for (int d : {11, 12, 13})
            if (PROP_TYPE(p[d].ulPropTag) == PT_SYSTIME) {
                row.date = p[d].Value.ft;
                break;
            }
        out.push_back(std::move(row));
    }
    return S_OK;
}

} // namespace qnoutlook
