// The folder tree of an Outlook data file: each folder's properties and the lists of its items
// and associated contents, read once when the store opens; loops and damage stop the walk.
#include "platform/mapi/PstInternal.h"
#include "platform/win/WinNls.h"

namespace qnmapi {

using namespace pst;

namespace {

// Folders nested deeper than this are taken for a damaged tree.
constexpr int kMaxDepth = 256;

} // namespace

void PstFile::Impl::Walk(Item folder, long parent, int depth, std::set<ULONG>& seen,
                         std::vector<PstFolder>& out) {
    Error e;
    const size_t index = out.size();
    out.emplace_back();
    folders.emplace_back();
    PstFolder& f = out.back();
    f.parent = parent;
    uint32_t node = 0;
    libpff_item_get_identifier(folder.get(), &node, &e);
    f.node = node;
    seen.insert(node);

    std::vector<PropBag> sets;
    std::string why;
    if (!ReadSets(folder.get(), 0, true, sets, why)) {
        f.error = MAPI_E_CORRUPT_DATA;
        f.errorText = "the properties of a folder cannot be read (" + why + ")";
    } else if (!sets.empty()) {
        f.props = std::move(sets.front());
    }
    std::string name;
    if (const StoredProp* n = f.props.Find(PROP_ID(PR_DISPLAY_NAME)))
        name = n->value.type == PT_UNICODE ? QnWideToUtf8(n->value.wide) : QnAnsiToUtf8(n->value.bytes);
    if (parent >= 0) {
        const std::string& above = out[static_cast<size_t>(parent)].path;
        std::string own = name.empty() ? "(unnamed " + NodeText(node) + ")" : name;
        f.path = above.empty() ? own : above + "/" + own;
    }
    if (f.error) f.errorText = Where() + "folder " + Quoted(f.path) + ": " + f.errorText;

    auto list = [&](bool associated, std::vector<ULONG>& ids, HRESULT& failure, std::string& text) {
        int count = 0;
        int rc = associated
                     ? libpff_folder_get_number_of_sub_associated_contents(folder.get(), &count, &e)
                     : libpff_folder_get_number_of_sub_messages(folder.get(), &count, &e);
        std::string what = associated ? "associated contents" : "items";
        if (rc != 1 || count < 0) {
            failure = MAPI_E_CORRUPT_DATA;
            text = Where() + "folder " + Quoted(f.path) + ": the list of its " + what +
                   " cannot be read (" + e.Text() + ")";
            return;
        }
        for (int k = 0; k < count; ++k) {
            Item item;
            uint32_t id = 0;
            int got = associated ? libpff_folder_get_sub_associated_content(folder.get(), k, &item, &e)
                                 : libpff_folder_get_sub_message(folder.get(), k, &item, &e);
            if (got != 1 || libpff_item_get_identifier(item.get(), &id, &e) != 1) {
                failure = MAPI_E_CORRUPT_DATA;
                text = Where() + "folder " + Quoted(f.path) + ": " + what + " number " +
                       std::to_string(k + 1) + " cannot be listed (" + e.Text() + ")";
                return;
            }
            ids.push_back(id);
        }
    };
    list(false, out[index].messages, out[index].listError, out[index].listErrorText);
    list(true, out[index].associated, out[index].associatedError, out[index].associatedErrorText);

    int count = 0;
    if (libpff_folder_get_number_of_sub_folders(folder.get(), &count, &e) != 1 || count < 0) {
        out[index].childError = MAPI_E_CORRUPT_DATA;
        out[index].childErrorText = Where() + "folder " + Quoted(out[index].path) +
                                    ": the list of its folders cannot be read (" + e.Text() + ")";
        count = 0;
    }
    for (int k = 0; k < count; ++k) {
        Item child;
        uint32_t id = 0;
        if (libpff_folder_get_sub_folder(folder.get(), k, &child, &e) != 1 ||
            libpff_item_get_identifier(child.get(), &id, &e) != 1) {
            out[index].childError = MAPI_E_CORRUPT_DATA;
            out[index].childErrorText = Where() + "folder " + Quoted(out[index].path) +
                                        ": folder number " + std::to_string(k + 1) + " cannot be read (" +
                                        e.Text() + ")";
            continue;
        }
        if (seen.count(id)) continue; // a loop in a damaged tree
        if (depth + 1 > kMaxDepth) {
            out[index].childError = MAPI_E_CORRUPT_DATA;
            out[index].childErrorText =
                Where() + "folder " + Quoted(out[index].path) + ": folders are nested too deep";
            break;
        }
        out[index].children.push_back(out.size());
        Walk(std::move(child), static_cast<long>(index), depth + 1, seen, out);
    }
    folders[index] = std::move(folder);
}

HRESULT PstFile::ReadFolders(std::vector<PstFolder>& out, std::string& error) {
    out.clear();
    impl_->folders.clear();
    Error e;
    Item root;
    int rc = libpff_file_get_root_folder(impl_->file, &root, &e);
    if (rc != 1) {
        error = impl_->Where() + "the Outlook data file is damaged: it has no readable root folder" +
                (rc < 0 ? " (" + e.Text() + ")" : "");
        return MAPI_E_CORRUPT_STORE;
    }
    std::set<ULONG> seen;
    impl_->Walk(std::move(root), -1, 0, seen, out);
    if (out.front().error) {
        error = out.front().errorText;
        return MAPI_E_CORRUPT_STORE;
    }
    return S_OK;
}

} // namespace qnmapi
