// Loading an Outlook data file into the store's data: the password check, the named-property map,
// the folders and their property bags, the store's own properties and the folder it shows as top.
#include "platform/mapi/PstStore.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/mapi/QnPstProvider.h"
#include "platform/win/WinNls.h"

namespace qnmapi {

namespace {

constexpr ULONG kAssocContentCount = PROP_TAG(PT_LONG, 0x3617); // PR_ASSOC_CONTENT_COUNT
// Compared with the low five bits of a folder's node id, which hold the node type.
constexpr ULONG kSearchFolderNode = 0x03;                       // node type of a search folder
constexpr ULONG kPstPassword = PROP_TAG(PT_LONG, 0x67FF);       // PR_PST_PASSWORD

// The length is given explicitly because a UID may contain zero bytes, which would end a C string
// early.
std::string Bytes(const MAPIUID& uid) {
    return std::string(reinterpret_cast<const char*>(uid.ab), 16);
}

// Joins byte pairs, low byte first, so the result does not depend on the host's byte order. An odd
// last byte is dropped; ParsePstNameMap refuses odd lengths before calling.
std::u16string WideOf(const std::string& s) {
    std::u16string w;
    for (size_t k = 0; k + 1 < s.size(); k += 2)
        w.push_back(static_cast<char16_t>(static_cast<unsigned char>(s[k]) |
                                          (static_cast<unsigned char>(s[k + 1]) << 8)));
    return w;
}

// Reads four bytes, lowest first: 22 80 00 00 gives 0x8022. There is no range check, so the caller
// must make sure that at + 4 does not pass the end of the string.
std::uint32_t U32(const std::string& s, size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(k)]);
    return v;
}

// A store UID for a file without one, made from its full path.
MAPIUID UidForPath(const std::string& path) {
    // The path is resolved first so that a relative and an absolute spelling of the same file give
    // the same UID. If that fails, the path is hashed as it was given.
    std::error_code ec;
    std::string full = std::filesystem::weakly_canonical(path, ec).string();
    if (ec || full.empty()) full = path;
    return HashUid("pst:" + full);
}

} // namespace

// Each entry is eight bytes: a value, then a word whose low bit marks a string name, whose next 15
// bits choose the property set and whose high half is the index above 0x8000. The word 0x00050006
// is thus file id 0x8005 with a numeric name in set 3, the first GUID of the stream. All entries
// are checked before the first lookup, so a damaged map leaves `map` unchanged and `namedIds`
// empty.
HRESULT ParsePstNameMap(const std::string& guids, const std::string& entries, const std::string& names,
                        NameMap& map, std::vector<ULONG>& namedIds, std::string& error) {
    namedIds.clear();
    if (guids.size() % 16 != 0 || entries.size() % 8 != 0) {
        error = "the named-property map has streams of impossible sizes";
        return MAPI_E_CORRUPT_STORE;
    }
    struct Entry {
        ULONG index;
        GUID guid;
        ULONG kind;
        LONG id;
        std::u16string name;
    };
    std::vector<Entry> list;
    list.reserve(entries.size() / 8);
    for (size_t at = 0; at < entries.size(); at += 8) {
        const std::uint32_t value = U32(entries, at);
        const std::uint32_t word = U32(entries, at + 4);
        const bool isString = word & 1;
        // 0x8000 + 0x7FFE is 0xFFFE, the last id of the named-property range.
        if ((word >> 16) > 0x7FFE) {
            error = "the named-property map holds an id out of range";
            return MAPI_E_CORRUPT_STORE;
        }
        // Sets 1 and 2 are well-known ones that the GUID stream does not store, so its first GUID
        // has index 3. Index 0 leaves the GUID all zero.
        const ULONG guidIndex = (word & 0xFFFF) >> 1;
        Entry e{0x8000 + (word >> 16), GUID{}, isString ? MNID_STRING : MNID_ID, 0, {}};
        if (guidIndex == 1)
            e.guid = PS_MAPI;
        else if (guidIndex == 2)
            e.guid = PS_PUBLIC_STRINGS;
        else if (guidIndex >= 3) {
            size_t g = (guidIndex - 3) * size_t{16};
            if (g + 16 > guids.size()) {
                error = "the named-property map names a property set it does not hold";
                return MAPI_E_CORRUPT_STORE;
            }
            e.guid.Data1 = U32(guids, g);
            // The first three GUID fields are stored as little-endian numbers and are put together
            // from bytes; Data4 is a plain byte array and is copied as it stands.
            e.guid.Data2 = static_cast<std::uint16_t>(U32(guids, g + 4) & 0xFFFF);
            e.guid.Data3 = static_cast<std::uint16_t>(U32(guids, g + 4) >> 16);
            std::memcpy(e.guid.Data4, guids.data() + g + 8, 8);
        }
        if (isString) {
            // For a string, `value` is an offset into the names, where a four-byte length in bytes
            // precedes the UTF-16 text. This check must come first: it keeps the subtraction in
            // the length test below from going under zero.
            if (size_t{value} + 4 > names.size()) {
                error = "the named-property map points past its names";
                return MAPI_E_CORRUPT_STORE;
            }
            std::uint32_t length = U32(names, value);
            if (length > names.size() - value - 4 || length % 2 != 0) {
                error = "the named-property map holds a damaged name";
                return MAPI_E_CORRUPT_STORE;
            }
            e.name = WideOf(names.substr(value + 4, length));
        } else {
            e.id = static_cast<LONG>(value);
        }
        list.push_back(std::move(e));
    }
    // Sorting puts the highest index last, which gives the size of `namedIds`. The sort is stable
    // so that entries with the same index keep the file's order, and the first one that gets an id
    // holds the slot.
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry& a, const Entry& b) { return a.index < b.index; });
    // One slot for each id up to the highest: if that is 0x8005 there are six, and ids without an
    // entry stay 0.
    if (!list.empty()) namedIds.assign(list.back().index - 0x8000 + 1, 0);
    for (const Entry& e : list) {
        ULONG& slot = namedIds[e.index - 0x8000];
        if (slot == 0) slot = map.Lookup(e.guid, e.kind, e.id, e.name, true);
    }
    return S_OK;
}

// The folder that Outlook shows as the store's top. A personal store's record names it (its entry
// identifier ends in the folder's node), usually node 0x8022 "Top of Personal Folders". An offline
// file's record does not: Exchange keeps the mailbox's IPM subtree as "IPM_SUBTREE" under
// "Root - Mailbox" (beside "Root - Public"). Failing both, the root.
ULONG IpmSubtreeNode(const PropBag& storeRaw, const PstStoreData& data, bool offline) {
    const StoredProp* named = storeRaw.Find(PROP_ID(PR_IPM_SUBTREE_ENTRYID));
    // The 24 bytes are four of flags, a 16-byte store UID and the node, hence offset 20. A node
    // that is not in the folder tree is passed over and the search goes on below.
    if (named && named->value.type == PT_BINARY && named->value.bytes.size() == 24) {
        const ULONG node = U32(named->value.bytes, 20);
        if (data.folderByNode.count(node)) return node;
    }
    if (offline) {
        const PstFolder* best = nullptr;
        for (const PstFolder& f : data.folders) {
            // Only folders exactly two levels below the root qualify: their parent's parent must
            // be index 0.
            if (f.parent < 0 || data.folders[static_cast<size_t>(f.parent)].parent != 0) continue;
            if (f.path.size() < 12 || f.path.compare(f.path.size() - 12, 12, "/IPM_SUBTREE") != 0) continue;
            if (f.path == "Root - Mailbox/IPM_SUBTREE") return f.node;
            // The exact mailbox path wins wherever it stands in the list; otherwise the first
            // candidate that has subfolders is taken.
            if (!best && !f.children.empty()) best = &f;
        }
        if (best) return best->node;
    } else {
        constexpr ULONG kUsualIpmSubtree = 0x8022;
        if (data.folderByNode.count(kUsualIpmSubtree)) return kUsualIpmSubtree;
    }
    return data.folders.front().node;
}

// The order of the steps matters: the password is checked before names or folders are read, the
// name map must exist before Remap, and the UID must be set before EntryId is called. `out` is
// assigned only at the end, so a failure leaves the caller's pointer as it was, and the file is
// released with the local data.
HRESULT LoadPstStore(const std::string& path, std::unique_ptr<PstFile> file,
                     std::shared_ptr<PstStoreData>& out, std::string& error, const std::string& password) {
    auto data = std::make_shared<PstStoreData>();
    data->path = path;
    data->file = std::move(file);
    PstFile& pst = *data->file;

    PropBag storeRaw;
    // S_FALSE passes here: without a store record the bag is empty, no password is asked for, and
    // the UID and the display name come from the path.
    if (HRESULT hr = pst.ReadStore(storeRaw, error); FAILED(hr)) return hr;
    // A protected file gives nothing of itself to one who does not know its password, as Outlook
    // asks for it before it shows a folder. Only a personal store has a password: in an offline
    // file the same property holds something else (often 0xFFFFFFFF), and Exchange's logon guards it.
    const StoredProp* lock = pst.IsOffline() ? nullptr : storeRaw.Find(PROP_ID(kPstPassword));
    // Zero means no password, which agrees with QnPstPasswordChecksum giving 0 for an empty
    // string.
    if (lock && lock->value.type == PT_LONG && lock->value.integer != 0) {
        const ULONG want = static_cast<ULONG>(lock->value.integer);
        if (password.empty()) {
            error = path + ": the Outlook data file is protected by a password; none was given";
            return MAPI_E_LOGON_FAILED;
        }
        // The checksum depends on the bytes, so the password is tried in the ANSI code page and
        // then as passed in. For plain ASCII both are the same.
        if (QnPstPasswordChecksum(QnUtf8ToAnsi(password)) != want &&
            QnPstPasswordChecksum(password) != want) {
            error = path + ": the password does not match the one of the Outlook data file";
            return MAPI_E_LOGON_FAILED;
        }
    }
    std::string guids, entries, names;
    HRESULT hr = pst.ReadNameMap(guids, entries, names, error);
    if (FAILED(hr)) return hr;
    // With S_FALSE there is no map, and `namedIds` stays empty.
    if (hr == S_OK) {
        std::string why;
        if (HRESULT parsed = ParsePstNameMap(guids, entries, names, data->names, data->namedIds, why)) {
            error = path + ": " + why;
            return parsed;
        }
    }
    if (HRESULT read = pst.ReadFolders(data->folders, error)) return read;

    // The store's UID: the file's own record key, else one made from its path.
    const StoredProp* key = storeRaw.Find(PROP_ID(PR_RECORD_KEY));
    if (key && key->value.type == PT_BINARY && key->value.bytes.size() == 16)
        std::memcpy(data->uid.ab, key->value.bytes.data(), 16);
    else
        data->uid = UidForPath(path);

    // Node 0 stands for the store itself in entry identifiers.
    const std::string storeId = data->EntryId(0);
    for (size_t k = 0; k < data->folders.size(); ++k) {
        const PstFolder& f = data->folders[k];
        // emplace keeps the first entry, so a node that occurs twice resolves to its first place.
        // Within a folder the messages are added before the associated items and so take
        // precedence.
        data->folderByNode.emplace(f.node, k);
        auto addItems = [&](const std::vector<ULONG>& nodes, bool associated) {
            for (size_t i = 0; i < nodes.size(); ++i)
                data->itemByNode.emplace(
                    nodes[i], PstItemRef{k, static_cast<int>(i), associated, f.direct.count(nodes[i]) != 0});
        };
        addItems(f.messages, false);
        addItems(f.associated, true);

        // The computed properties are set after the remapped ones and replace what the file held;
        // only the record key is kept if the file has one.
        auto bag = std::make_shared<PropBag>(data->Remap(f.props));
        bag->Set(PR_ENTRYID, StoredValue::Binary(data->EntryId(f.node)));
        if (!bag->Has(PROP_ID(PR_RECORD_KEY)))
            bag->Set(PR_RECORD_KEY, StoredValue::Binary(data->EntryId(f.node)));
        bag->Set(PR_OBJECT_TYPE, StoredValue::Long(PT_LONG, MAPI_FOLDER));
        bag->Set(PR_STORE_ENTRYID, StoredValue::Binary(storeId));
        // The root is given as its own parent.
        const ULONG parentNode = f.parent < 0 ? f.node : data->folders[static_cast<size_t>(f.parent)].node;
        bag->Set(PR_PARENT_ENTRYID, StoredValue::Binary(data->EntryId(parentNode)));
        // The folder's own count, which Outlook shows, also when fewer items could be listed.
        bag->Set(PR_CONTENT_COUNT, StoredValue::Long(PT_LONG, f.storedCount >= 0 ? f.storedCount
                                                                                 : static_cast<std::int64_t>(
                                                                                       f.messages.size())));
        // Only one text is served: the damage note first, then the listing error, then the
        // hierarchy error.
        if (!f.damage.empty() || f.listError || f.childError)
            bag->Set(PR_QN_DAMAGE, StoredValue::Wide(QnUtf8ToWide(!f.damage.empty() ? f.damage
                                                                  : f.listError     ? f.listErrorText
                                                                                    : f.childErrorText)));
        bag->Set(kAssocContentCount,
                 StoredValue::Long(PT_LONG, static_cast<std::int64_t>(f.associated.size())));
        bag->Set(PR_SUBFOLDERS, StoredValue::Bool(!f.children.empty()));
        // The root is tested first, whatever its node type. Node 0x8022 has the low bits 0x02, so
        // it is a generic folder; low bits 0x03 make a search folder.
        bag->Set(PR_FOLDER_TYPE,
                 StoredValue::Long(PT_LONG, f.parent < 0                           ? FOLDER_ROOT
                                            : (f.node & 0x1F) == kSearchFolderNode ? FOLDER_SEARCH
                                                                                   : FOLDER_GENERIC));
        // One bag is added per folder in list order, so folderBags[k] belongs to folders[k].
        data->folderBags.push_back(std::move(bag));
    }

    PropBag& sp = *data->props;
    sp = data->Remap(storeRaw);
    const StoredProp* name = sp.Find(PROP_ID(PR_DISPLAY_NAME));
    // The name may be held as UTF-16 or as bytes; an empty one counts as missing and the file name
    // takes its place.
    bool named = name && ((name->value.type == PT_UNICODE && !name->value.wide.empty()) ||
                          (name->value.type == PT_STRING8 && !name->value.bytes.empty()));
    if (!named) {
        std::string fileName = std::filesystem::path(path).filename().string();
        sp.Set(PR_DISPLAY_NAME, StoredValue::Wide(QnUtf8ToWide(fileName)));
    }
    sp.Set(PR_ENTRYID, StoredValue::Binary(storeId));
    sp.Set(PR_STORE_ENTRYID, StoredValue::Binary(storeId));
    {
        std::error_code failed;
        const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
        sp.Set(PR_PST_PATH, StoredValue::Wide(QnUtf8ToWide(failed ? path : absolute.string())));
    }
    sp.Set(PR_STORE_RECORD_KEY, StoredValue::Binary(Bytes(data->uid)));
    sp.Set(PR_RECORD_KEY, StoredValue::Binary(Bytes(data->uid)));
    // The top is looked up in the raw record, then written back as an entry identifier built on
    // this store's UID.
    const ULONG top = IpmSubtreeNode(storeRaw, *data, pst.IsOffline());
    sp.Set(PR_IPM_SUBTREE_ENTRYID, StoredValue::Binary(data->EntryId(top)));
    // What could not be read of the folders that no folder list shows (the root, the top itself
    // and what is beside it): the store tells it.
    std::vector<bool> shown(data->folders.size(), false);
    for (size_t k = 0; k < data->folders.size(); ++k) {
        const PstFolder& f = data->folders[k];
        if (f.parent < 0) continue;
        const size_t parent = static_cast<size_t>(f.parent);
        // A folder is shown if its parent is the top or is itself shown, so the top is not. One
        // pass is enough only because a parent stands before its children in the list; otherwise
        // shown[parent] would still be false.
        shown[k] = data->folders[parent].node == top || shown[parent];
    }
    std::string above;
    for (size_t k = 0; k < data->folders.size(); ++k) {
        const PstFolder& f = data->folders[k];
        // The last branch makes the whole expression a temporary string, which the reference keeps
        // alive for this turn of the loop.
        const std::string& text = !f.damage.empty() ? f.damage
                                  : f.childError    ? f.childErrorText
                                                    : std::string();
        if (shown[k] || text.empty()) continue;
        above += (above.empty() ? "" : "; ") + text;
    }
    if (!above.empty()) sp.Set(PR_QN_DAMAGE, StoredValue::Wide(QnUtf8ToWide(above)));
    sp.Set(PR_OBJECT_TYPE, StoredValue::Long(PT_LONG, MAPI_STORE));
    out = std::move(data);
    return S_OK;
}

} // namespace qnmapi

// A bitwise CRC-32 with the reflected polynomial, but starting at 0 and without the usual final
// inversion, so a standard CRC-32 routine gives other values. The single byte 0x80 is shifted down
// to 1 in seven steps, and the eighth yields 0xEDB88320.
ULONG QnPstPasswordChecksum(const std::string& bytes) {
    std::uint32_t crc = 0;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return crc;
}
