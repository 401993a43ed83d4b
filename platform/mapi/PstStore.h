// Private to platform/mapi: only its own sources and tests include this file.
// The Outlook data file provider (.pst, .ost), read-only. PstFile is the only part that speaks to
// the file library: it reads the message store, the named-property map, the folder tree and the
// items into property bags carrying the file's own tags. The store objects (PstStore.cpp) turn
// the file's named-property ids into the store's and serve the bags through the objects and the
// table that every provider shares (PropObject.h, TableAndStream.cpp).
#pragma once

#include <deque>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mapi/PropObject.h"
#include "platform/mapi/PropStore.h"

namespace qnmapi {

// A folder as the tree walk found it. Errors are kept so that they surface when the damaged part
// is reached: `error` when the folder is opened (unused by the file reader: a folder whose own
// properties cannot be read is still served, with a note), `listError` when its contents are listed,
// `associatedError` for its associated contents, `childError` for its hierarchy. Where a list
// could not be read but the file's node index still told its items or folders, the list holds
// what the index told and `damage` says what was wrong (it is served as PR_QN_DAMAGE).
struct PstFolder {
    ULONG node = 0;
    long parent = -1; // index in the folder list; -1 for the root
    std::string path; // names from the root joined by "/", UTF-8, for messages
    PropBag props;    // as the file holds them (file ids for named properties)
    std::vector<size_t> children;
    std::vector<ULONG> messages;   // node ids, in the file's order
    std::vector<ULONG> associated; // node ids of associated contents
    std::set<ULONG> direct;        // items to be opened by their node id, not by their position
    long storedCount = -1;         // the folder's own PR_CONTENT_COUNT; -1 when it has none or
                                   // it is a search folder (which counts what it found elsewhere)
    std::string damage;            // UTF-8, naming the file and the folder; empty when whole
    HRESULT error = S_OK;
    std::string errorText;
    HRESULT listError = S_OK;
    std::string listErrorText;
    HRESULT associatedError = S_OK;
    std::string associatedErrorText;
    HRESULT childError = S_OK;
    std::string childErrorText;
};

// Where an item sits: its folder's index and its position in the folder's list.
struct PstItemRef {
    size_t folder = 0;
    int index = 0;
    bool associated = false;
    bool direct = false; // found through the node index: opened by its node id
};

// An Outlook data file opened for reading. Every failure gives a MAPI result and a text (UTF-8)
// that says what could not be read; nothing throws but std::bad_alloc.
class PstFile {
public:
    ~PstFile();
    PstFile(const PstFile&) = delete;
    PstFile& operator=(const PstFile&) = delete;

    // MAPI_E_NOT_FOUND for a missing file, MAPI_E_CORRUPT_DATA for one that is not a readable
    // Outlook data file.
    static HRESULT Open(const std::string& path, std::unique_ptr<PstFile>& file, std::string& error);

    // Whether libpff was asked to open the file: only for what the file's own index cannot serve
    // (a format it does not read, a damaged part).
    bool LibraryOpened() const;

    // An offline file (.ost), Exchange's cache of a mailbox, rather than a personal store (.pst).
    bool IsOffline() const;
    // The message store's properties; S_FALSE (and an empty bag) when the file has no store record.
    HRESULT ReadStore(PropBag& bag, std::string& error);
    // The three streams of the named-property map (GUIDs, entries, names); S_FALSE when the file
    // has no map.
    HRESULT ReadNameMap(std::string& guids, std::string& entries, std::string& names, std::string& error);
    // The folder tree from the root folder, [0] being the root; MAPI_E_CORRUPT_STORE when there is
    // no readable root. Damage below the root is recorded in the folders.
    HRESULT ReadFolders(std::vector<PstFolder>& folders, std::string& error);

    // One item: its properties, the rows of its recipient and attachment tables, and one attachment.
    HRESULT ReadItem(const PstItemRef& ref, ULONG node, PropBag& props, std::string& error);
    HRESULT ReadRecipients(const PstItemRef& ref, ULONG node, std::vector<PropBag>& rows, std::string& error);
    HRESULT ReadAttachmentRows(const PstItemRef& ref, ULONG node, std::vector<PropBag>& rows,
                               std::string& error);
    HRESULT ReadAttachment(const PstItemRef& ref, ULONG node, ULONG number, PropBag& props,
                           std::string& error);

private:
    struct Impl;
    explicit PstFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Everything a store object and its folders, items and tables share; the name map and the size
// limit are the ProviderData's.
struct PstStoreData : ProviderData {
    std::string path;
    std::unique_ptr<PstFile> file;
    MAPIUID uid{};
    std::vector<ULONG> namedIds; // the store's id of the file's id 0x8000 + k; 0 when unnamed
    std::shared_ptr<PropBag> props = std::make_shared<PropBag>();
    std::vector<PstFolder> folders;                   // [0] is the root
    std::vector<std::shared_ptr<PropBag>> folderBags; // what each folder serves
    std::unordered_map<ULONG, size_t> folderByNode;
    std::unordered_map<ULONG, PstItemRef> itemByNode;
    HRESULT lastResult = S_OK;
    std::string lastText;                                                // UTF-8
    std::deque<std::pair<ULONG, std::shared_ptr<const PropBag>>> recent; // items read lately

    std::string EntryId(ULONG node) const { return MakeEntryId(uid, node); }
    // Keeps the text for GetLastError and returns `result`.
    HRESULT Fail(HRESULT result, std::string text);
    // A bag with the file's named-property ids turned into the store's (names the map lacks are
    // dropped: a property without a name has no meaning).
    PropBag Remap(const PropBag& raw) const;
    // An item's properties as served (remapped, with entry identifiers and PR_HASATTACH).
    HRESULT ItemProps(ULONG node, std::shared_ptr<const PropBag>& props);
    // The properties an item has without reading it.
    PropBag ItemStub(ULONG node) const;
    // The MAPIERROR of GetLastError (nullptr when `result` is not the last failure).
    HRESULT LastError(HRESULT result, ULONG flags, LPMAPIERROR* error) const override;
};

// Builds the store data from an opened file.
HRESULT LoadPstStore(const std::string& path, std::unique_ptr<PstFile> file,
                     std::shared_ptr<PstStoreData>& data, std::string& error,
                     const std::string& password = {});
// Fills a name map from the streams of the file's map; `namedIds` receives the store's id of each
// file id. MAPI_E_CORRUPT_STORE with a text when the streams do not hold together.
HRESULT ParsePstNameMap(const std::string& guids, const std::string& entries, const std::string& names,
                        NameMap& map, std::vector<ULONG>& namedIds, std::string& error);

} // namespace qnmapi
