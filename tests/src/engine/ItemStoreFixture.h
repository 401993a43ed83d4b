// An in-memory message store built from JSON text, with its folders and items opened through
// the wrappers, for the tests of item enumeration and property reading.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapi/QnMAPIWrappers.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"

namespace qntest {

// JSON for one item: a message class and a subject.
inline std::string ItemJson(const std::string& cls, const std::string& subject) {
    return R"({ "class": ")" + cls + R"(", "props": { "PR_SUBJECT": ")" + subject + R"(" } })";
}

// A folder named "Inbox" whose items are `count` mails with the subjects "Item 1", "Item 2", ...
inline std::string NumberedMailbox(int count) {
    std::string items;
    for (int k = 1; k <= count; ++k)
        items += (k > 1 ? "," : "") + ItemJson("IPM.Note", "Item " + std::to_string(k));
    return R"({ "store": { "name": "Test" }, "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [)" +
           items + "] } ] }";
}

// Checks at its end that every MAPI buffer taken while it lived was given back.
class ItemStore {
public:
    explicit ItemStore(const std::string& json) : baseline_(QnMAPILiveBuffers()) {
        std::string error;
        EXPECT_EQ(QnOpenMailboxText(json, "test.json", &store_, &error), S_OK) << error;
    }
    // Takes over a store opened elsewhere (an Outlook data file, for one).
    explicit ItemStore(IMsgStore* adopted) : baseline_(QnMAPILiveBuffers()), store_(adopted) {}
    ~ItemStore() {
        if (store_) store_->Release();
        EXPECT_EQ(QnMAPILiveBuffers(), baseline_) << "MAPI buffers leaked";
    }
    ItemStore(const ItemStore&) = delete;
    ItemStore& operator=(const ItemStore&) = delete;

    IMsgStore* Store() const { return store_; }
    void AddFault(const QnFault& fault) { QnStoreAddFault(store_, fault); }

    // A folder under the top of the store, by its names joined by "/"; empty when there is none.
    QnIMAPIFolder Folder(const std::string& path) const {
        QnIMAPIFolder folder = Open(EntryIdOf(store_, PR_IPM_SUBTREE_ENTRYID));
        size_t start = 0;
        while (!folder.IsEmpty() && start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            folder = Child(folder, path.substr(start, end - start));
            start = end + 1;
        }
        return folder;
    }

    // The items of a folder in table order.
    std::vector<QnIMessage> Items(const std::string& folderName) const {
        QnIMAPIFolder folder = Folder(folderName);
        std::vector<QnIMessage> items;
        IMAPITable* table = nullptr;
        if (folder.IsEmpty() || FAILED(folder->GetContentsTable(0, &table))) return items;
        for (auto& row : Rows(table, PR_SUBJECT)) {
            IUnknown* object = nullptr;
            ULONG type = 0;
            if (SUCCEEDED(folder->OpenEntry(static_cast<ULONG>(row.first.size()), (LPENTRYID)row.first.data(),
                                            &IID_IMessage, MAPI_BEST_ACCESS, &type, &object))) {
                items.emplace_back(object);
                object->Release();
            }
        }
        table->Release();
        return items;
    }

private:
    static std::string EntryIdOf(IMAPIProp* prop, ULONG tag) {
        LPSPropValue v = nullptr;
        std::string out;
        if (SUCCEEDED(HrGetOneProp(prop, tag, &v)) && PROP_TYPE(v->ulPropTag) == PT_BINARY)
            out.assign(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb);
        MAPIFreeBuffer(v);
        return out;
    }

    QnIMAPIFolder Child(const QnIMAPIFolder& parent, const std::string& name) const {
        QnIMAPIFolder found;
        IMAPITable* table = nullptr;
        if (FAILED(parent->GetHierarchyTable(0, &table))) return found;
        for (auto& [id, text] : Rows(table, PR_DISPLAY_NAME))
            if (text == name) found = Open(id);
        table->Release();
        return found;
    }

    QnIMAPIFolder Open(const std::string& id) const {
        QnIMAPIFolder folder;
        IUnknown* object = nullptr;
        ULONG type = 0;
        if (SUCCEEDED(store_->OpenEntry(static_cast<ULONG>(id.size()), (LPENTRYID)id.data(), nullptr,
                                        MAPI_BEST_ACCESS, &type, &object))) {
            folder.QueryFrom(object, IID_IMAPIFolder);
            object->Release();
        }
        return folder;
    }

    // (entry identifier, text column) of every row.
    static std::vector<std::pair<std::string, std::string>> Rows(IMAPITable* table, ULONG textTag) {
        SPropTagArray* cols = nullptr;
        std::vector<ULONG> storage{2, PR_ENTRYID, textTag};
        cols = reinterpret_cast<SPropTagArray*>(storage.data());
        LPSRowSet rows = nullptr;
        std::vector<std::pair<std::string, std::string>> out;
        if (FAILED(HrQueryAllRows(table, cols, nullptr, nullptr, 0, &rows))) return out;
        for (ULONG r = 0; r < rows->cRows; ++r) {
            const SPropValue* p = rows->aRow[r].lpProps;
            out.emplace_back(std::string(reinterpret_cast<char*>(p[0].Value.bin.lpb), p[0].Value.bin.cb),
                             PROP_TYPE(p[1].ulPropTag) == PT_STRING8 ? p[1].Value.lpszA : "");
        }
        FreeProws(rows);
        return out;
    }

    long baseline_;
    IMsgStore* store_ = nullptr;
};

// The subject of an item; "?" when it has none.
inline std::string SubjectOf(const QnIMessage& item) {
    LPSPropValue v = nullptr;
    std::string out = "?";
    if (!item.IsEmpty() && SUCCEEDED(HrGetOneProp(item.Get(), PR_SUBJECT, &v)) &&
        PROP_TYPE(v->ulPropTag) == PT_STRING8)
        out = v->Value.lpszA;
    MAPIFreeBuffer(v);
    return out;
}

} // namespace qntest
