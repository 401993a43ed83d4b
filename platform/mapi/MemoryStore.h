// Private to platform/mapi: only its own sources and tests include this file.
// The in-memory message store: folders, items, recipients and attachments as property bags,
// a name map, and the fault plan that tests use to reach every failure path.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/PropObject.h"
#include "platform/mapi/PropStore.h"
#include "platform/mapi/QnMAPIExtras.h"

namespace qnmapi {

struct MemMessage {
    ULONG node = 0;
    std::string target; // "folder/path#n"
    std::shared_ptr<PropBag> props = std::make_shared<PropBag>();
    std::vector<std::shared_ptr<PropBag>> recipients;
    std::vector<std::shared_ptr<PropBag>> attachments;
};

struct MemFolder {
    ULONG node = 0;
    std::string path; // "" for the top
    std::shared_ptr<PropBag> props = std::make_shared<PropBag>();
    std::vector<MemFolder*> children;
    std::vector<std::shared_ptr<MemMessage>> messages;
};

// The name map and the size limit are the ProviderData's.
struct MemStoreData : ProviderData {
    std::string name;
    MAPIUID uid{};
    std::shared_ptr<PropBag> props = std::make_shared<PropBag>();
    std::vector<std::unique_ptr<MemFolder>> folders; // [0] is the top of the store
    std::map<ULONG, MemFolder*> folderByNode;
    std::map<ULONG, std::pair<MemFolder*, std::shared_ptr<MemMessage>>> messageByNode;
    std::vector<QnFault> faults;
    ULONG nextNode = 1;

    // The failure a call at `point` on `target` must give, or S_OK.
    HRESULT Check(QnFaultPoint point, const std::string& target) override;
    // A StreamRead rule for `target`: the stream fails after its byte count.
    void StreamFault(const std::string& target, long& failAfter, HRESULT& failure) override;
    // Like Check, but hands back the matching rule (StreamRead needs its byte count).
    const QnFault* Match(QnFaultPoint point, const std::string& target);
    std::string EntryId(ULONG node) const { return MakeEntryId(uid, node); }
};

// Building a store: a new folder (filed by node), the properties a store fills in for an item
// (then the item is filed in its folder), for a finished folder, and for the store itself.
MemFolder& NewMemFolder(MemStoreData& store, const std::string& path, const std::string& name,
                        const std::string& cls);
void FinishMemItem(MemStoreData& store, MemFolder& folder, const std::shared_ptr<MemMessage>& msg,
                   const std::string& messageClass);
void FinishMemFolder(MemFolder& f, const MemStoreData& store, ULONG parentNode);
void FinishMemStore(MemStoreData& store, MemFolder& top);

// Wraps loaded data as an IMsgStore (one reference).
IMsgStore* CreateMemoryStore(std::shared_ptr<MemStoreData> data);
// The data behind a store made by CreateMemoryStore, or nullptr.
std::shared_ptr<MemStoreData> MemoryStoreData(IMsgStore* store);

} // namespace qnmapi
