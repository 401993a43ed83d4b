// The items of an Outlook data file: their properties, recipients, attachment rows and
// attachments, each read when asked from the folder that listed the item.
#include "platform/mapi/PstInternal.h"
#include "platform/mapi/PstRaw.h"

namespace qnmapi {

using namespace pst;

namespace {

// The subnodes of a message that hold its recipient and attachment tables.
constexpr ULONG kRecipientTable = 0x692;
constexpr ULONG kAttachmentTable = 0x671;

// An attachment that is an item of its own.
bool IsAttachedItem(const PropBag& row) {
    const StoredProp* method = row.Find(PROP_ID(PR_ATTACH_METHOD));
    return method && PROP_TYPE(method->tag) == PT_LONG && method->value.integer == ATTACH_EMBEDDED_MSG;
}

} // namespace

bool PstFile::Impl::RawTableWhole(ULONG node, ULONG table, std::vector<PropBag>& rows) {
    rows.clear();
    RawIndex* index = Raw();
    if (!index) return false;
    std::vector<std::vector<RawEntry>> cells;
    std::vector<std::vector<ULONG>> damaged;
    std::string why;
    if (!index->ReadTable(node, table, cells, damaged, why)) return false;
    for (const auto& d : damaged)
        if (!d.empty()) return false;
    PropBag item;
    if (!RawPropsWhole(node, item)) return false;
    UINT codePage = 0;
    if (const StoredProp* cp = item.Find(0x3FFD); cp && cp->value.type == PT_LONG)
        codePage = static_cast<UINT>(cp->value.integer);
    for (size_t k = 0; k < cells.size(); ++k) {
        rows.emplace_back();
        EntriesToBag(cells[k], codePage, rows.back());
    }
    if (table != kAttachmentTable) return true;
    // An attached item is named by its subject, which only libpff reads here.
    for (const PropBag& row : rows)
        if (IsAttachedItem(row)) return false;
    // The long names live on the attachments themselves.
    for (PropBag& row : rows) {
        const StoredProp* id = row.Find(0x67F2); // PR_LTP_ROW_ID: the attachment's subnode
        if (!id || PROP_TYPE(id->tag) != PT_LONG) return false;
        std::vector<RawEntry> entries, chosen;
        std::vector<ULONG> bad;
        if (!index->ReadSubnodeProperties(node, static_cast<ULONG>(id->value.integer), entries, bad, why) ||
            !bad.empty() || !why.empty())
            return false;
        for (RawEntry& e : entries)
            if (OwnColumn(e.id)) chosen.push_back(std::move(e));
        PropBag own;
        EntriesToBag(chosen, codePage, own);
        for (const StoredProp& p : own.All())
            row.Set(p.tag, p.value);
    }
    return true;
}

HRESULT PstFile::Impl::RawAttachment(ULONG node, ULONG number, PropBag& props) {
    std::vector<PropBag> rows;
    RawIndex* index = Raw();
    if (!index || !RawTableWhole(node, kAttachmentTable, rows)) return S_FALSE;
    if (number >= rows.size()) return MAPI_E_NOT_FOUND;
    const StoredProp* id = rows[number].Find(0x67F2);
    if (!id || PROP_TYPE(id->tag) != PT_LONG) return S_FALSE;
    std::vector<RawEntry> entries;
    std::vector<ULONG> bad;
    std::string why;
    if (!index->ReadSubnodeProperties(node, static_cast<ULONG>(id->value.integer), entries, bad, why) ||
        !bad.empty() || !why.empty())
        return S_FALSE;
    PropBag item;
    UINT codePage = 0;
    if (RawPropsWhole(node, item))
        if (const StoredProp* cp = item.Find(0x3FFD); cp && cp->value.type == PT_LONG)
            codePage = static_cast<UINT>(cp->value.integer);
    PropBag bag;
    EntriesToBag(entries, codePage, bag);
    // An attached item is read through libpff.
    if (const StoredProp* method = bag.Find(PROP_ID(PR_ATTACH_METHOD));
        method && PROP_TYPE(method->tag) == PT_LONG && method->value.integer == ATTACH_EMBEDDED_MSG)
        return S_FALSE;
    props = std::move(bag);
    return S_OK;
}

// The item at `ref`, checked against the node id it was listed with.
HRESULT PstFile::Impl::OpenItem(const PstItemRef& ref, ULONG node, Item& item, std::string& error) {
    if (HRESULT hr = OpenLibrary(error)) return hr;
    // A tree read through the node index holds no libpff folders: the item is found by its id.
    const bool direct = ref.direct || rawTree;
    if (!direct && (ref.folder >= folders.size() || !folders[ref.folder])) {
        error = Where() + "item " + NodeText(node) + " has no readable folder";
        return MAPI_E_CORRUPT_DATA;
    }
    Error e;
    libpff_item_t* folder = direct ? nullptr : folders[ref.folder].get();
    int got = direct           ? libpff_file_get_item_by_identifier(file, node, &item, &e)
              : ref.associated ? libpff_folder_get_sub_associated_content(folder, ref.index, &item, &e)
                               : libpff_folder_get_sub_message(folder, ref.index, &item, &e);
    uint32_t id = 0;
    if (got != 1 || libpff_item_get_identifier(item.get(), &id, &e) != 1) {
        error = Where() + "item " + NodeText(node) + " cannot be read (" + e.Text() + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    if (id != node) {
        error = Where() + "item " + NodeText(node) + " is no longer where it was listed";
        return MAPI_E_CORRUPT_DATA;
    }
    return S_OK;
}

HRESULT PstFile::ReadItem(const PstItemRef& ref, ULONG node, PropBag& props, std::string& error) {
    // The file's own index first: libpff finds an item by walking its folder's list from the
    // start, so reading every item of a large folder through it takes time that grows with the
    // square of the folder's size, where the index finds each node at once. An item read whole
    // this way has the very records libpff would give; one with any part unread goes the way it
    // always went.
    if (impl_->RawPropsWhole(node, props)) return S_OK;
    props = PropBag();
    Item item;
    std::vector<PropBag> sets;
    std::string why;
    HRESULT hr = impl_->OpenItem(ref, node, item, why);
    if (SUCCEEDED(hr) && ReadSets(item.get(), 0, true, sets, why)) {
        if (!sets.empty()) props = std::move(sets.front());
        return S_OK;
    }
    // libpff reads an item's records all at once and gives up at the first bad one; read one by
    // one, a bad record costs its own value only.
    std::string rawWhy;
    if (impl_->RawProps(node, 0, props, rawWhy)) return S_OK;
    error = SUCCEEDED(hr)
                ? impl_->Where() + "item " + NodeText(node) + ": its properties cannot be read (" + why + ")"
                : why;
    return MAPI_E_CORRUPT_DATA;
}

HRESULT PstFile::ReadRecipients(const PstItemRef& ref, ULONG node, std::vector<PropBag>& rows,
                                std::string& error) {
    rows.clear();
    if (impl_->RawTableWhole(node, kRecipientTable, rows)) return S_OK;
    rows.clear();
    Item item;
    if (HRESULT hr = impl_->OpenItem(ref, node, item, error)) {
        // An item libpff refuses (its own records damaged) may still have a readable table.
        std::string why;
        return impl_->RawTable(node, kRecipientTable, rows, why) ? S_OK : hr;
    }
    Error e;
    Item recipients;
    int rc = libpff_message_get_recipients(item.get(), &recipients, &e);
    if (rc == 0) return S_OK;
    std::string why = rc < 0 ? e.Text() : "";
    if (rc < 0 || !ReadSets(recipients.get(), ItemCodePage(item.get()), false, rows, why)) {
        rows.clear();
        std::string rawWhy;
        if (impl_->RawTable(node, kRecipientTable, rows, rawWhy)) return S_OK;
        error = impl_->Where() + "item " + NodeText(node) + ": its recipients cannot be read (" + why + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    return S_OK;
}

HRESULT PstFile::ReadAttachmentRows(const PstItemRef& ref, ULONG node, std::vector<PropBag>& rows,
                                    std::string& error) {
    rows.clear();
    if (impl_->RawTableWhole(node, kAttachmentTable, rows)) return S_OK;
    rows.clear();
    Item item;
    if (HRESULT hr = impl_->OpenItem(ref, node, item, error)) {
        std::string why;
        return impl_->RawTable(node, kAttachmentTable, rows, why) ? S_OK : hr;
    }
    Error e;
    std::string why;
    int count = 0;
    if (libpff_message_get_number_of_attachments(item.get(), &count, &e) != 1 || count < 0) {
        std::string rawWhy;
        if (impl_->RawTable(node, kAttachmentTable, rows, rawWhy)) return S_OK;
        error =
            impl_->Where() + "item " + NodeText(node) + ": its attachments cannot be read (" + e.Text() + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    if (count == 0) return S_OK;
    const UINT cp = ItemCodePage(item.get());
    // The file's attachment table holds a row per attachment; without it, each attachment's own
    // properties stand in, less the data.
    Item table;
    int rc = libpff_message_get_attachments(item.get(), &table, &e);
    if (rc == 1 && ReadSets(table.get(), cp, false, rows, why) && rows.size() == static_cast<size_t>(count)) {
        CompleteAttachmentRows(item.get(), cp, rows);
        return S_OK;
    }
    rows.clear();
    for (int k = 0; k < count; ++k) {
        Item attachment;
        std::vector<PropBag> sets;
        if (libpff_message_get_attachment(item.get(), k, &attachment, &e) != 1) {
            why = e.Text();
        } else if (ReadSets(attachment.get(), cp, true, sets, why)) {
            PropBag row;
            if (!sets.empty())
                for (const StoredProp& p : sets.front().All())
                    if (PROP_ID(p.tag) != PROP_ID(PR_ATTACH_DATA_BIN)) row.Set(p.tag, p.value);
            rows.push_back(std::move(row));
            continue;
        }
        rows.clear();
        std::string rawWhy;
        if (impl_->RawTable(node, kAttachmentTable, rows, rawWhy)) return S_OK;
        error = impl_->Where() + "item " + NodeText(node) + ": attachment number " + std::to_string(k + 1) +
                " cannot be read (" + why + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    CompleteAttachmentRows(item.get(), cp, rows); // an attached item's subject as its name
    return S_OK;
}

HRESULT PstFile::ReadAttachment(const PstItemRef& ref, ULONG node, ULONG number, PropBag& props,
                                std::string& error) {
    if (HRESULT hr = impl_->RawAttachment(node, number, props); hr != S_FALSE) return hr;
    props = PropBag();
    Item item;
    if (HRESULT hr = impl_->OpenItem(ref, node, item, error)) return hr;
    Error e;
    int count = 0;
    if (libpff_message_get_number_of_attachments(item.get(), &count, &e) != 1 || count < 0) {
        error =
            impl_->Where() + "item " + NodeText(node) + ": its attachments cannot be read (" + e.Text() + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    if (number >= static_cast<ULONG>(count)) return MAPI_E_NOT_FOUND;
    Item attachment;
    std::vector<PropBag> sets;
    std::string why;
    if (libpff_message_get_attachment(item.get(), static_cast<int>(number), &attachment, &e) != 1)
        why = e.Text();
    if (!attachment || !ReadSets(attachment.get(), ItemCodePage(item.get()), true, sets, why)) {
        error = impl_->Where() + "item " + NodeText(node) + ": attachment number " +
                std::to_string(number + 1) + " cannot be read (" + why + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    if (!sets.empty()) props = std::move(sets.front());
    return S_OK;
}

} // namespace qnmapi
