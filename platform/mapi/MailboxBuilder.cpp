#include "platform/mapi/QnMailboxBuilder.h"

#include <cstring>
#include <stdexcept>

#include "platform/mapi/MemoryStore.h"
#include "platform/win/WinNls.h"

using namespace qnmapi;

namespace {

// Text is kept as UTF-16, as Outlook's stores, the .pst and the JSON mailbox keep it, and handed
// out in the ANSI code page to an 8-bit read.
StoredValue Text(const std::string& ansi) {
    return StoredValue::Wide(QnAnsiToWide(ansi));
}

} // namespace

QnMailboxBuilder::QnMailboxBuilder(const std::string& storeName) : store_(std::make_shared<MemStoreData>()) {
    store_->name = storeName;
    store_->uid = HashUid(storeName);
    NewMemFolder(*store_, "", "Top of Information Store", "");
}

QnMailboxBuilder::~QnMailboxBuilder() = default;

void QnMailboxBuilder::AddFolder(const std::string& name, const std::string& containerClass,
                                 const std::string& parent) {
    FinishItem();
    MemFolder* under = store_->folders.front().get();
    for (auto& f : store_->folders)
        if (f->path == parent) under = f.get();
    std::string path = under->path.empty() ? name : under->path + "/" + name;
    MemFolder& f = NewMemFolder(*store_, path, name, containerClass);
    under->children.push_back(&f);
    folder_ = &f;
}

void QnMailboxBuilder::AddItem(const std::string& messageClass) {
    FinishItem();
    if (!folder_) throw std::logic_error("QnMailboxBuilder: AddFolder before AddItem");
    item_ = std::make_shared<MemMessage>();
    item_->node = store_->nextNode++;
    item_->target = folder_->path + "#" + std::to_string(folder_->messages.size() + 1);
    item_->props->Set(PR_MESSAGE_CLASS, Text(messageClass));
}

void QnMailboxBuilder::SetText(ULONG tag, const std::string& ansi) {
    item_->props->Set(tag, Text(ansi));
}
void QnMailboxBuilder::SetLong(ULONG tag, LONG value) {
    item_->props->Set(tag, StoredValue::Long(PROP_TYPE(tag), value));
}
void QnMailboxBuilder::SetDouble(ULONG tag, double value) {
    StoredValue v;
    v.type = PROP_TYPE(tag);
    v.real = value;
    item_->props->Set(tag, v);
}
void QnMailboxBuilder::SetTime(ULONG tag, FILETIME value) {
    item_->props->Set(tag, StoredValue::Time(value));
}
void QnMailboxBuilder::SetBinary(ULONG tag, const std::string& bytes) {
    item_->props->Set(tag, StoredValue::Binary(bytes));
}
void QnMailboxBuilder::SetTexts(ULONG tag, const std::vector<std::string>& ansi) {
    StoredValue v;
    v.type = PT_MV_STRING8;
    for (auto& s : ansi)
        v.values.push_back(Text(s));
    item_->props->Set(CHANGE_PROP_TYPE(tag, PT_MV_STRING8), v);
}
ULONG QnMailboxBuilder::NamedTag(const GUID& set, const QnWideString& name, ULONG type) {
    return PROP_TAG(type, store_->names.Lookup(set, MNID_STRING, 0, name, true));
}
ULONG QnMailboxBuilder::NamedTag(const GUID& set, LONG id, ULONG type) {
    return PROP_TAG(type, store_->names.Lookup(set, MNID_ID, id, QnWideString(), true));
}
void QnMailboxBuilder::AddRecipient(ULONG type, const std::string& name, const std::string& address,
                                    const std::string& addrType) {
    auto bag = std::make_shared<PropBag>();
    bag->Set(PR_ROWID, StoredValue::Long(PT_LONG, static_cast<std::int64_t>(item_->recipients.size())));
    bag->Set(PR_RECIPIENT_TYPE, StoredValue::Long(PT_LONG, type));
    bag->Set(PR_DISPLAY_NAME, Text(name));
    bag->Set(PR_EMAIL_ADDRESS, Text(address));
    bag->Set(PR_ADDRTYPE, Text(addrType));
    item_->recipients.push_back(std::move(bag));
}
void QnMailboxBuilder::AddAttachment(ULONG method, ULONG size, const std::string& longFileName) {
    auto bag = std::make_shared<PropBag>();
    bag->Set(PR_ATTACH_NUM, StoredValue::Long(PT_LONG, static_cast<std::int64_t>(item_->attachments.size())));
    bag->Set(PR_ATTACH_METHOD, StoredValue::Long(PT_LONG, method));
    bag->Set(PR_ATTACH_SIZE, StoredValue::Long(PT_LONG, size));
    if (!longFileName.empty()) bag->Set(PR_ATTACH_LONG_FILENAME, Text(longFileName));
    item_->attachments.push_back(std::move(bag));
}

void QnMailboxBuilder::FinishItem() {
    if (!item_) return;
    const StoredProp* cls = item_->props->Find(PROP_ID(PR_MESSAGE_CLASS));
    FinishMemItem(*store_, *folder_, item_,
                  cls ? QnWideToAnsi(cls->value.wide.view()) : std::string("IPM.Note"));
    item_.reset();
}

IMsgStore* QnMailboxBuilder::Build() {
    FinishItem();
    // Folders are finished children first, so each knows its items and subfolders.
    for (auto it = store_->folders.rbegin(); it != store_->folders.rend(); ++it) {
        MemFolder& f = **it;
        ULONG parent = 0;
        for (auto& p : store_->folders)
            for (MemFolder* c : p->children)
                if (c == &f) parent = p->node;
        if (&f == store_->folders.front().get()) continue;
        FinishMemFolder(f, *store_, parent);
    }
    FinishMemStore(*store_, *store_->folders.front());
    return CreateMemoryStore(store_);
}
