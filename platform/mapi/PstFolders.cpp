// The folder tree of an Outlook data file: each folder's properties and the lists of its items
// and associated contents, read once when the store opens; loops and damage stop the walk. Where
// libpff cannot read a folder or one of its lists, the file's node index (PstRaw.h) tells which
// items and folders the folder holds, and the folder keeps a note of what was wrong.
#include <algorithm>

#include "platform/mapi/PstInternal.h"
#include "platform/mapi/PstRaw.h"
#include "platform/win/WinNls.h"

namespace qnmapi {

using namespace pst;

namespace {

// Folders nested deeper than this are taken for a damaged tree.
constexpr int kMaxDepth = 256;
constexpr ULONG kRootNode = 0x122;
constexpr ULONG kContentCount = 0x3602; // PR_CONTENT_COUNT

void Note(std::string& damage, const std::string& what) {
    if (!damage.empty()) damage += "; ";
    damage += what;
}

std::string Items(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

RawIndex* PstFile::Impl::Raw() {
    if (!rawTried) {
        rawTried = true;
        auto index = std::make_shared<RawIndex>();
        if (index->Open(path, rawWhy)) raw = std::move(index);
    }
    return raw.get();
}

bool PstFile::Impl::RawProps(ULONG node, UINT codePage, PropBag& bag, std::string& why) {
    RawIndex* index = Raw();
    if (!index) {
        why = rawWhy;
        return false;
    }
    std::vector<RawEntry> entries;
    std::vector<ULONG> damaged;
    if (!index->ReadProperties(node, entries, damaged, why)) return false;
    EntriesToBag(entries, damaged, codePage, bag);
    return true;
}

bool PstFile::Impl::RawPropsWhole(ULONG node, PropBag& bag) {
    RawIndex* index = Raw();
    if (!index) return false;
    std::vector<RawEntry> entries;
    std::vector<ULONG> damaged;
    std::string why;
    if (!index->ReadProperties(node, entries, damaged, why) || !damaged.empty() || !why.empty()) return false;
    EntriesToBag(entries, damaged, 0, bag);
    return true;
}

bool PstFile::Impl::RawTable(ULONG node, ULONG table, std::vector<PropBag>& rows, std::string& why) {
    rows.clear();
    RawIndex* index = Raw();
    if (!index) {
        why = rawWhy;
        return false;
    }
    std::vector<std::vector<RawEntry>> cells;
    std::vector<std::vector<ULONG>> damaged;
    if (!index->ReadTable(node, table, cells, damaged, why)) return false;
    // The rows carry no code page of their own: the item's.
    PropBag item;
    std::string ignored;
    UINT codePage = 0;
    if (RawProps(node, 0, item, ignored))
        if (const StoredProp* cp = item.Find(0x3FFD); cp && cp->value.type == PT_LONG)
            codePage = static_cast<UINT>(cp->value.integer);
    for (size_t k = 0; k < cells.size(); ++k) {
        rows.emplace_back();
        EntriesToBag(cells[k], damaged[k], codePage ? codePage : GetACP(), rows.back());
    }
    // The file's attachment table holds only the short names; the long ones are on the attachments.
    if (table == 0x671) CompleteRawAttachmentRows(*index, node, codePage ? codePage : GetACP(), rows);
    return true;
}

bool PstFile::Impl::RawWalk(std::vector<PstFolder>& out) {
    RawIndex* raw = Raw();
    if (!raw || !raw->HasNode(kRootNode)) return false;
    out.clear();
    std::set<ULONG> seen;
    // The table of `node`'s kind `table` (0x0D its folders, 0x0E its items, 0x0F its associated
    // contents) names the same nodes as the index holds below the folder.
    auto agrees = [&](ULONG node, ULONG table, const std::vector<ULONG>& children) {
        std::vector<ULONG> rows;
        std::string why;
        // A folder that holds nothing of a kind may have no table for it (a search folder has no
        // folders).
        const ULONG tableNode = (node & ~ULONG{0x1F}) | table;
        if (children.empty() && !raw->HasNode(tableNode)) return true;
        if (!raw->TableRowIds(tableNode, rows, why) || rows.size() != children.size()) return false;
        std::sort(rows.begin(), rows.end());
        return rows == children; // children are in node-id order
    };
    struct Pending {
        ULONG node;
        long parent;
        int depth;
    };
    std::vector<Pending> pending{{kRootNode, -1, 0}};
    // Folders in the order of the walk through libpff: each folder, then what is below it.
    while (!pending.empty()) {
        const auto [node, parent, depth] = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second || out.size() > 0xFFFF) return false;
        const size_t index = out.size();
        out.emplace_back();
        PstFolder& f = out.back();
        f.node = node;
        f.parent = parent;
        if (!RawPropsWhole(node, f.props)) return false;
        const bool search = (node & 0x1F) == kNodeSearchFolder;
        std::string name;
        if (const StoredProp* n = f.props.Find(PROP_ID(PR_DISPLAY_NAME)))
            name = n->value.type == PT_UNICODE ? QnWideToUtf8(n->value.wide) : QnAnsiToUtf8(n->value.bytes);
        if (parent >= 0) {
            const std::string& above = out[static_cast<size_t>(parent)].path;
            std::string own = name.empty() ? "(unnamed " + NodeText(node) + ")" : name;
            f.path = above.empty() ? own : above + "/" + own;
        }
        if (const StoredProp* c = f.props.Find(kContentCount);
            !search && c && c->value.type == PT_LONG && c->value.integer >= 0)
            f.storedCount = static_cast<long>(c->value.integer);
        // A search folder lists what it found in other folders in a table of its own, which libpff
        // does not read: its list is what the index holds below it, as libpff's is.
        f.messages = raw->ChildrenOf(node, {kNodeMessage});
        if (!search) {
            if (!agrees(node, 0x0E, f.messages)) return false;
            if (f.storedCount >= 0 && static_cast<size_t>(f.storedCount) != f.messages.size()) return false;
        } else if (!f.messages.empty()) {
            return false;
        }
        f.associated = raw->ChildrenOf(node, {kNodeAssociated});
        if (!f.associated.empty() && !agrees(node, 0x0F, f.associated)) return false;
        std::vector<ULONG> children = raw->ChildrenOf(node, {kNodeFolder, kNodeSearchFolder});
        // The root lists itself among its folders in the index.
        children.erase(std::remove(children.begin(), children.end(), node), children.end());
        if (!agrees(node, 0x0D, children)) return false;
        if (parent >= 0) out[static_cast<size_t>(parent)].children.push_back(index);
        if (!children.empty() && depth + 1 > kMaxDepth) return false;
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.push_back({*c, static_cast<long>(index), depth + 1});
    }
    return true;
}

void PstFile::Impl::Walk(Item folder, ULONG node, long parent, int depth, std::set<ULONG>& seen,
                         std::vector<PstFolder>& out) {
    Error e;
    const size_t index = out.size();
    out.emplace_back();
    folders.emplace_back();
    PstFolder& f = out.back();
    f.parent = parent;
    uint32_t id32 = 0;
    if (folder && libpff_item_get_identifier(folder.get(), &id32, &e) == 1) node = id32;
    f.node = node;
    seen.insert(node);

    std::vector<PropBag> sets;
    std::string why;
    if (folder && ReadSets(folder.get(), 0, true, sets, why)) {
        if (!sets.empty()) f.props = std::move(sets.front());
    } else {
        if (!folder) why = "libpff cannot open the folder";
        // A folder whose own properties cannot be read is still shown, nameless, with what it
        // holds: its lists do not depend on them.
        std::string rawWhy;
        if (!RawProps(node, 0, f.props, rawWhy))
            Note(f.damage, "its properties cannot be read (" + why + ")");
    }
    std::string name;
    if (const StoredProp* n = f.props.Find(PROP_ID(PR_DISPLAY_NAME)))
        name = n->value.type == PT_UNICODE ? QnWideToUtf8(n->value.wide) : QnAnsiToUtf8(n->value.bytes);
    if (parent >= 0) {
        const std::string& above = out[static_cast<size_t>(parent)].path;
        std::string own = name.empty() ? "(unnamed " + NodeText(node) + ")" : name;
        f.path = above.empty() ? own : above + "/" + own;
    }
    // A search folder counts the items it finds in other folders.
    const bool search = (node & 0x1F) == kNodeSearchFolder;
    if (const StoredProp* c = f.props.Find(kContentCount);
        !search && c && c->value.type == PT_LONG && c->value.integer >= 0)
        f.storedCount = static_cast<long>(c->value.integer);
    const std::string where = Where() + "folder " + Quoted(f.path) + ": ";

    // One of the folder's lists: libpff's, and where that fails the node index's for the rest.
    // An item that libpff lists but cannot open (its own records are damaged) leaves the list
    // whole: the index gives its node id, and the count that libpff read says nothing is missing.
    auto list = [&](bool associated, std::vector<ULONG>& ids, HRESULT& failure, std::string& text) {
        const std::string what = associated ? "associated contents" : "items";
        int count = 0;
        std::string failed;
        bool countRead = true;
        int rc = !folder      ? -1
                 : associated ? libpff_folder_get_number_of_sub_associated_contents(folder.get(), &count, &e)
                              : libpff_folder_get_number_of_sub_messages(folder.get(), &count, &e);
        if (rc != 1 || count < 0) {
            failed = "the list of its " + what + " cannot be read (" +
                     (folder ? e.Text() : std::string("libpff cannot open the folder")) + ")";
            count = 0;
            countRead = false;
        }
        size_t unopened = 0;
        // libpff finds the k-th item of a folder by walking its list from the start: a listing
        // through it grows with the square of the folder's size. Where the file's own index
        // holds as many of the folder's items as libpff counts, they are the same items in the
        // same order (node-id order), listed at once.
        if (RawIndex* raw = countRead && count > 0 && !search ? Raw() : nullptr) {
            std::vector<ULONG> children =
                raw->ChildrenOf(node, {associated ? kNodeAssociated : kNodeMessage});
            if (children.size() == static_cast<size_t>(count)) {
                ids = std::move(children);
                return;
            }
        }
        for (int k = 0; k < count; ++k) {
            Item item;
            uint32_t id = 0;
            int got = associated ? libpff_folder_get_sub_associated_content(folder.get(), k, &item, &e)
                                 : libpff_folder_get_sub_message(folder.get(), k, &item, &e);
            if (got != 1 || libpff_item_get_identifier(item.get(), &id, &e) != 1) {
                if (failed.empty())
                    failed =
                        what + " number " + std::to_string(k + 1) + " cannot be listed (" + e.Text() + ")";
                ++unopened;
                continue;
            }
            ids.push_back(id);
        }
        if (failed.empty()) return;
        RawIndex* raw = Raw();
        // A search folder's items belong to other folders: the index cannot tell them.
        if (!raw || search) {
            failure = MAPI_E_CORRUPT_DATA;
            text = where + failed;
            return;
        }
        const std::set<ULONG> listed(ids.begin(), ids.end());
        size_t found = 0;
        for (ULONG id : raw->ChildrenOf(node, {associated ? kNodeAssociated : kNodeMessage}))
            if (!listed.count(id)) {
                ids.push_back(id);
                f.direct.insert(id);
                ++found;
            }
        if (countRead && found == unopened) return;
        // Associated contents (views, rules, forms) are no items of an export: their list stays an
        // error of its own, for those who ask for it.
        if (associated) {
            failure = MAPI_E_CORRUPT_DATA;
            text = where + failed;
            return;
        }
        Note(f.damage, failed + "; " + std::to_string(found) + (ids.size() > found ? " more" : "") +
                           (found == 1 ? " was" : " were") + " found through the file's index");
    };
    list(false, f.messages, f.listError, f.listErrorText);
    list(true, f.associated, f.associatedError, f.associatedErrorText);
    if (!f.listError && f.storedCount >= 0 && static_cast<size_t>(f.storedCount) > f.messages.size())
        Note(f.damage, "it holds " + Items(static_cast<size_t>(f.storedCount), "item", "items") +
                           " by its own count, " + std::to_string(f.messages.size()) + " could be listed");

    // Its folders: libpff's list, and the node index's for what that list cannot give.
    std::vector<std::pair<Item, ULONG>> children;
    std::string failed;
    int count = 0;
    bool countRead = false;
    size_t unopened = 0;
    if (!folder) {
        failed = "the list of its folders cannot be read (libpff cannot open the folder)";
    } else if (libpff_folder_get_number_of_sub_folders(folder.get(), &count, &e) != 1 || count < 0) {
        failed = "the list of its folders cannot be read (" + e.Text() + ")";
        count = 0;
    } else {
        countRead = true;
    }
    for (int k = 0; k < count; ++k) {
        Item child;
        uint32_t id = 0;
        if (libpff_folder_get_sub_folder(folder.get(), k, &child, &e) != 1 ||
            libpff_item_get_identifier(child.get(), &id, &e) != 1) {
            if (failed.empty())
                failed = "folder number " + std::to_string(k + 1) + " cannot be read (" + e.Text() + ")";
            ++unopened;
            continue;
        }
        children.emplace_back(std::move(child), id);
    }
    if (!failed.empty()) {
        if (RawIndex* raw = Raw()) {
            std::set<ULONG> listed;
            for (auto& c : children)
                listed.insert(c.second);
            size_t found = 0;
            for (ULONG id : raw->ChildrenOf(node, {kNodeFolder, kNodeSearchFolder})) {
                if (listed.count(id)) continue;
                Item child;
                if (libpff_file_get_item_by_identifier(file, id, &child, &e) != 1) child = Item();
                children.emplace_back(std::move(child), id);
                ++found;
            }
            if (!countRead || found != unopened)
                Note(out[index].damage, failed + "; " + Items(found, "folder was", "folders were") +
                                            " found through the file's index");
        } else {
            out[index].childError = MAPI_E_CORRUPT_DATA;
            out[index].childErrorText = where + failed;
        }
    }
    if (!out[index].damage.empty()) out[index].damage = where + out[index].damage;
    for (auto& [child, id] : children) {
        if (seen.count(id)) continue; // a loop in a damaged tree
        if (depth + 1 > kMaxDepth) {
            out[index].childError = MAPI_E_CORRUPT_DATA;
            out[index].childErrorText = where + "folders are nested too deep";
            break;
        }
        out[index].children.push_back(out.size());
        Walk(std::move(child), id, static_cast<long>(index), depth + 1, seen, out);
    }
    folders[index] = std::move(folder);
}

HRESULT PstFile::ReadFolders(std::vector<PstFolder>& out, std::string& error) {
    out.clear();
    impl_->folders.clear();
    impl_->rawTree = false;
    if (impl_->RawWalk(out)) {
        impl_->rawTree = true;
        return S_OK;
    }
    out.clear();
    if (HRESULT hr = impl_->OpenLibrary(error)) return hr;
    Error e;
    Item root;
    int rc = libpff_file_get_root_folder(impl_->file, &root, &e);
    std::string why = rc < 0 ? " (" + e.Text() + ")" : "";
    if (rc != 1) {
        // The node index may still hold the root and what is below it.
        RawIndex* raw = impl_->Raw();
        if (!raw || !raw->HasNode(kRootNode)) {
            error = impl_->Where() + "the Outlook data file is damaged: it has no readable root folder" + why;
            return MAPI_E_CORRUPT_STORE;
        }
        root = Item();
    }
    std::set<ULONG> seen;
    impl_->Walk(std::move(root), kRootNode, -1, 0, seen, out);
    PstFolder& top = out.front();
    if (top.props.All().empty() && top.children.empty()) {
        error = !top.damage.empty() ? top.damage : impl_->Where() + "the root folder holds nothing readable";
        return MAPI_E_CORRUPT_STORE;
    }
    if (rc != 1) Note(top.damage, impl_->Where() + "the root folder cannot be read" + why);
    return S_OK;
}

} // namespace qnmapi
