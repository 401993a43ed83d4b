// The names of an item's attachments as Outlook's store answers them in the attachment table.
// The file's table holds the short (8.3) file name of each attachment; the long file name, the
// display name and the other names live on the attachment itself, and an attached item is named
// by its subject.
#include "platform/mapi/PstInternal.h"
#include "platform/mapi/PstRaw.h"

namespace qnmapi::pst {

namespace {

// What each attachment keeps on itself that the table answers.
constexpr ULONG kOwnColumns[] = {
    PR_DISPLAY_NAME,        PR_ATTACH_LONG_FILENAME, PR_ATTACH_LONG_PATHNAME, PR_ATTACH_PATHNAME,
    PR_ATTACH_EXTENSION,    PR_ATTACH_MIME_TAG,      PR_ATTACH_CONTENT_ID,    PR_ATTACH_CONTENT_LOCATION,
    PR_ATTACH_CONTENT_BASE, PR_ATTACHMENT_HIDDEN,    PR_ATTACH_FLAGS,
};

// The entries of `ids` in the first record set of `item`, whatever their types; those that
// cannot be read are left out.
std::vector<RawEntry> ChosenEntries(libpff_item_t* item, const std::vector<ULONG>& ids) {
    std::vector<RawEntry> out;
    Error e;
    RecordSet set;
    if (libpff_item_get_record_set_by_index(item, 0, &set, &e) != 1) return out;
    for (ULONG id : ids) {
        RecordEntry entry;
        uint32_t type = 0;
        size_t size = 0;
        if (libpff_record_set_get_entry_by_type(set.get(), id, 0, &entry,
                                                LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE, &e) != 1 ||
            libpff_record_entry_get_value_type(entry.get(), &type, &e) != 1 ||
            libpff_record_entry_get_data_size(entry.get(), &size, &e) != 1 || size > 0x10000)
            continue;
        RawEntry raw{id, type, std::string(size, '\0')};
        if (size && libpff_record_entry_get_data(entry.get(), reinterpret_cast<uint8_t*>(raw.data.data()),
                                                 size, &e) != 1)
            continue;
        out.push_back(std::move(raw));
    }
    return out;
}

bool IsEmptyText(const StoredProp* p) {
    if (!p) return true;
    if (PROP_TYPE(p->tag) == PT_UNICODE) return p->value.wide.empty();
    if (PROP_TYPE(p->tag) == PT_STRING8) return p->value.bytes.empty();
    return true;
}

} // namespace

bool OwnColumn(ULONG propId) {
    for (ULONG tag : kOwnColumns)
        if (PROP_ID(tag) == propId) return true;
    return false;
}

void CompleteAttachmentRows(libpff_item_t* message, UINT codePage, std::vector<PropBag>& rows) {
    for (size_t k = 0; k < rows.size(); ++k) {
        Error e;
        Item attachment;
        if (libpff_message_get_attachment(message, static_cast<int>(k), &attachment, &e) != 1) continue;
        std::vector<ULONG> ids;
        for (ULONG tag : kOwnColumns)
            ids.push_back(PROP_ID(tag));
        PropBag own;
        EntriesToBag(ChosenEntries(attachment.get(), ids), codePage, own);
        for (const StoredProp& p : own.All())
            rows[k].Set(p.tag, p.value);

        // An attached item without a name of its own is shown by its subject.
        const StoredProp* method = rows[k].Find(PROP_ID(PR_ATTACH_METHOD));
        if (!method || PROP_TYPE(method->tag) != PT_LONG || method->value.integer != ATTACH_EMBEDDED_MSG)
            continue;
        if (!IsEmptyText(rows[k].Find(PROP_ID(PR_DISPLAY_NAME)))) continue;
        Item attached;
        if (libpff_attachment_get_item(attachment.get(), &attached, &e) != 1) continue;
        PropBag item;
        EntriesToBag(ChosenEntries(attached.get(), {PROP_ID(PR_SUBJECT)}), ItemCodePage(attached.get()),
                     item);
        const StoredProp* subject = item.Find(PROP_ID(PR_SUBJECT));
        if (!IsEmptyText(subject))
            rows[k].Set(PROP_TAG(PROP_TYPE(subject->tag), PROP_ID(PR_DISPLAY_NAME)), subject->value);
    }
}

void CompleteRawAttachmentRows(const RawIndex& index, ULONG node, UINT codePage, std::vector<PropBag>& rows) {
    constexpr ULONG kRowId = 0x67F2; // PR_LTP_ROW_ID: the attachment's subnode
    for (PropBag& row : rows) {
        const StoredProp* id = row.Find(kRowId);
        if (!id || PROP_TYPE(id->tag) != PT_LONG) continue;
        std::vector<RawEntry> entries, chosen;
        std::vector<ULONG> damaged, chosenDamaged;
        std::string why;
        if (!index.ReadSubnodeProperties(node, static_cast<ULONG>(id->value.integer), entries, damaged, why))
            continue;
        auto own = [](ULONG propId) {
            for (ULONG tag : kOwnColumns)
                if (PROP_ID(tag) == propId) return true;
            return false;
        };
        for (RawEntry& e : entries)
            if (own(e.id)) chosen.push_back(std::move(e));
        for (ULONG d : damaged)
            if (own(d)) chosenDamaged.push_back(d);
        PropBag bag;
        EntriesToBag(chosen, chosenDamaged, codePage, bag);
        for (const StoredProp& p : bag.All())
            row.Set(p.tag, p.value);
    }
}

} // namespace qnmapi::pst
